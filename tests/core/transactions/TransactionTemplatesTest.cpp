// Template transactions through the transactions collection.

#include <gtest/gtest.h>

#include "ModelStore.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

// The one account has a currency without decimals, so half amounts show the rounding, and it is
// reconciled until 100 days from now, so a transaction dated today falls in the closed period.
class TransactionTemplatesTest : public ::testing::Test {
  protected:
    TransactionTemplatesTest() {
        Account a = test::ModelStore::account("Whole units");
        a.currencyId = m.currency(0);
        a.lastReconciled = DayTime(today + 100, 0);
        wholeUnits = m.accounts->add(a);
    }

    Transaction rent(double amount) {
        Transaction t;
        t.description = "Rent";
        t.sourceAccountId = wholeUnits;
        t.sourceAmount = amount;
        t.destinationAmount = amount;  // no destination account: left as it is
        t.setAccessRow(77, test::row(1, 0, 0, 0, 0));
        return t;
    }
    static Schedule monthly(uint16_t day) {
        Schedule s;
        s.kind = kScheduleMonthly;
        s.dayNumber = day;
        return s;
    }

    test::ModelStore m;
    // Set by its initializer before the constructor's body runs, which already reads it for the
    // reconciled date.
    const int32_t today = DayTime::today();
    int64_t wholeUnits = 0;
};

TEST_F(TransactionTemplatesTest, AddCopiesRoundsAndIsNeverLocked) {
    // Dated inside the reconciled period, for a protected user: templates know no lock.
    m.logIn(m.storedUser(501, Permission::kReconciliation, test::row(1, 0, 0, 0, 0)));
    // A half is rounded away from zero: 2.5 becomes 3, where rounding to even would give 2. The
    // destination side has no account, thus no currency to round to, and keeps 2.5.
    const int64_t id = m.transactions->addTemplate(rent(2.5), monthly(3));
    ASSERT_NE(id, 0);
    const TemplateTransaction stored = m.transactions->getTemplate(id);
    EXPECT_EQ(stored.id(), id);
    EXPECT_EQ(stored.transaction.description, "Rent");
    EXPECT_EQ(stored.transaction.sourceAmount, 3.0);
    EXPECT_EQ(stored.transaction.destinationAmount, 2.5);
    EXPECT_EQ(stored.schedule.kind, kScheduleMonthly);
    EXPECT_EQ(stored.schedule.dayNumber, 3);
    EXPECT_EQ(stored.access().count(77), 1u);
    EXPECT_EQ(stored.scheduleId, 0);
    EXPECT_TRUE(stored.handledDates.empty());
    EXPECT_EQ(m.transactions->findTemplate(id)->transaction.sourceAmount, 3.0);
}

TEST_F(TransactionTemplatesTest, UpdateKeepsScheduleIdAndHandledDays) {
    TemplateTransaction t;
    t.scheduleId = 4242;
    t.handledDates = {today + 3};
    t.transaction = rent(10.0);
    // Stored directly, because a template made by addTemplate starts with schedule id 0 and no
    // handled days, and there would be nothing to keep.
    const int64_t id = m.store->addEntry(t);
    ASSERT_NE(id, 0);

    // The transaction and the schedule are replaced. -7.5 becomes -8, so negative halves also go
    // away from zero, and day 32 is stored as given.
    ASSERT_TRUE(m.transactions->updateTemplate(id, rent(-7.5), monthly(32)));
    const TemplateTransaction stored = m.transactions->getTemplate(id);
    EXPECT_EQ(stored.transaction.sourceAmount, -8.0);
    EXPECT_EQ(stored.schedule.dayNumber, 32);
    EXPECT_EQ(stored.scheduleId, 4242);
    EXPECT_EQ(stored.handledDates, std::set<int32_t>{today + 3});
    // An unknown id fails and creates nothing.
    EXPECT_FALSE(m.transactions->updateTemplate(424242, rent(1.0), monthly(1)));
    EXPECT_FALSE(m.transactions->findTemplate(424242));
}

TEST_F(TransactionTemplatesTest, GetStoreAndRemove) {
    // An unknown id gives a fresh template with id 0, so callers have to look at the id.
    const TemplateTransaction missing = m.transactions->getTemplate(424242);
    EXPECT_EQ(missing.id(), 0);
    EXPECT_EQ(missing.transaction.quantity(), 1.0);

    const int64_t id = m.transactions->addTemplate(rent(4.0), monthly(1));
    TemplateTransaction edited = m.transactions->getTemplate(id);
    edited.transaction.sourceAmount = 4.5;
    ASSERT_TRUE(m.transactions->storeTemplate(edited));
    EXPECT_EQ(edited.transaction.sourceAmount, 5.0);  // rounded in the caller's template too
    EXPECT_EQ(m.transactions->findTemplate(id)->transaction.sourceAmount, 5.0);

    // The id of an account exists in the store but is no template, so the result is null.
    EXPECT_FALSE(m.transactions->findTemplate(m.accounts->list().front()->id()));
    ASSERT_TRUE(m.transactions->removeTemplate(id));
    // A removed template can still be fetched and is told by its status; removing it again fails.
    EXPECT_EQ(m.transactions->getTemplate(id).status(), Status::kRemoved);
    EXPECT_FALSE(m.transactions->removeTemplate(id));
}

}  // namespace
}  // namespace moxel
