/*
 * Checks the tree that buildTemplateRows makes from the stored templates: the next date, the
 * amount and the price in each row's cells, and which templates are listed for a user. The fixture
 * sets up two currencies, a rate between them and an account in the foreign one. Tests store
 * templates and then call rows(), which builds the tree afresh and indexes it by template id.
 * Building the rows also stores the occurrences that are due, so next dates and transaction counts
 * must be read with that in mind.
 */
#include <gtest/gtest.h>

#include <map>

#include "SchedulerStore.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

namespace Column = TemplateColumn;

class SchedulerRowsTest : public ::testing::Test {
  protected:
    SchedulerRowsTest() {
        home = m.currency(2);
        foreign = m.currency(2);
        std::dynamic_pointer_cast<User>(m.store->currentUser())->defaultCurrency = home;
        EXPECT_TRUE(m.currencies->setRate(foreign, home, 2.0, today));
        Account a = test::ModelStore::account("Abroad");
        a.currencyId = foreign;
        abroad = m.accounts->add(a);
    }

    // The rows by template id.
    std::map<int64_t, Node::Ptr> rows() {
        std::map<int64_t, Node::Ptr> byId;
        auto root = m.scheduler->buildTemplateRows();
        // EXPECT and not ASSERT, because gtest's ASSERT macros only compile in functions that
        // return void.
        EXPECT_EQ(root->kind, RowKind::kRoot);
        EXPECT_EQ(root->id, 0);
        for (const auto& row : root->children) byId[row->id] = row;
        return byId;
    }

    test::SchedulerStore m;
    // Has to follow m: members are initialised in the order they are declared, and this one reads
    // m.today.
    const int32_t today = m.today;
    int64_t home = 0;
    int64_t foreign = 0;
    int64_t abroad = 0;
};

TEST_F(SchedulerRowsTest, RowsShowNextOccurrenceAmountAndPrice) {
    // A plain template: an expense of 10 in a currency worth 2 of the default one.
    TemplateTransaction plain = m.rent(kScheduleNone, 1, today);
    plain.transaction.sourceAccountId = abroad;
    plain.transaction.sourceAmount = 10.0;
    const int64_t plainId = m.add(plain);

    TemplateTransaction transfer = m.rent(kScheduleDaily, 1, today - 1);
    transfer.transaction.destinationAccountId = m.bank;
    // The amount cell nets both sides: 40 arriving less the 25 that rent() takes from cash gives
    // 15.
    transfer.transaction.destinationAmount = 40.0;
    const int64_t transferId = m.add(transfer);

    // No month has a day 32, and the row is expected to show the last day of the month instead.
    TemplateTransaction income = m.rent(kScheduleMonthly, 32, today);
    income.transaction.sourceAccountId = 0;
    income.transaction.destinationAccountId = m.bank;
    income.transaction.destinationAmount = 100.0;
    income.transaction.assignQuantity(4.0);
    const int64_t incomeId = m.add(income);

    auto byId = rows();
    ASSERT_EQ(byId.size(), 3u);

    const Node& p = *byId.at(plainId);
    EXPECT_EQ(p.kind, EntryType::kTransaction);
    EXPECT_EQ(p.numberCells.count(Column::kDate), 0u);
    EXPECT_EQ(p.numberCells.at(Column::kAmount), -20.0);
    // The price stays in the account's own currency, while the amount above is converted: 10 * 2 =
    // 20, negative for an expense.
    EXPECT_EQ(p.numberCells.at(Column::kPrice), 10.0);
    auto shown = std::dynamic_pointer_cast<Transaction>(p.entry);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->id(), plainId);
    EXPECT_EQ(shown->templateId(), plainId);
    EXPECT_EQ(shown->queryAmount(), -20.0);
    EXPECT_EQ(shown->date.days, 0);

    // The due occurrences were stored first, so the next one is tomorrow.
    const Node& t = *byId.at(transferId);
    EXPECT_TRUE(m.transaction(Scheduler::occurrenceId(transferId, today)));
    EXPECT_EQ(t.numberCells.at(Column::kDate),
              DayTime::toDateTime(DayTime(today + 1, 9 * 3'600'000 + 30 * 60'000)));
    EXPECT_EQ(t.numberCells.at(Column::kAmount), 15.0);
    EXPECT_EQ(t.numberCells.count(Column::kPrice), 0u);

    const Node& i = *byId.at(incomeId);
    const DayTime now(today, 0);
    // Going back by the day of the month reaches the last day of the previous month. On the 10th
    // of a 30-day month the result is today - 10 + 30, twenty days ahead.
    const int32_t lastOfMonth =
        today - DayTime::day(now) +
        DayTime::daysInMonth[DayTime::isLeapYear(DayTime::year(now))][DayTime::month(now)];
    EXPECT_EQ(DayTime(i.numberCells.at(Column::kDate)).days, lastOfMonth);
    EXPECT_EQ(i.numberCells.at(Column::kAmount), 100.0);
    EXPECT_EQ(i.numberCells.at(Column::kPrice), 25.0);
}

TEST_F(SchedulerRowsTest, NextOccurrenceLeavesHandledDaysOut) {
    TemplateTransaction t = m.rent(kScheduleDaily, 1, today + 1);
    t.handledDates = {today + 1, today + 2};
    const int64_t id = m.add(t);
    EXPECT_EQ(DayTime(rows().at(id)->numberCells.at(Column::kDate)).days, today + 3);
}

TEST_F(SchedulerRowsTest, OnlyTemplatesTheUserMayViewAreListed) {
    // Starting yesterday makes two occurrences due, yesterday's and today's, which are the two
    // counted at the end.
    m.add(m.rent(kScheduleDaily, 1, today - 1));
    m.logIn(m.storedUser(11, Permission::kScheduler, test::row(0, 0, 0, 0, 0)));
    EXPECT_TRUE(rows().empty());
    // The due occurrences are stored whoever fills the window.
    EXPECT_EQ(m.transactionCount(), 2u);
}

}  // namespace
}  // namespace moxel
