/*
 * Checks the transaction queries (period lists, uncleared list, count and earliest date) against a
 * store that each test fills itself. The fixture creates one cash account, and its helpers add
 * either a stored transaction or a daily template for it. Days are offsets from a fixed today, so
 * the expected results do not depend on the clock. Several tests repeat a query between changes,
 * so an answer kept from before a change would fail them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "QueryStore.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

using test::QueryStore;

const int32_t kToday = QueryStore::kToday;

class TransactionLists : public ::testing::Test {
  protected:
    TransactionLists() { cash = m.addAccount("Cash"); }

    // Account 0 stands for the cash account, because a default argument cannot name a non-static
    // member.
    int64_t put(int32_t day, uint8_t status = kStatusCleared, int64_t account = 0) {
        Transaction t = QueryStore::movement(account != 0 ? account : cash, 0, 1.0, day);
        t.state.status = status;
        return m.put(t);
    }

    // A daily template of the cash account from the given day on.
    void schedule(int32_t start, uint16_t every, uint8_t status = kStatusCleared) {
        TemplateTransaction rule;
        rule.transaction = QueryStore::movement(cash, 0, 2.0, start);
        rule.transaction.state.status = status;
        rule.schedule.kind = kScheduleDaily;
        rule.schedule.dayNumber = every;
        rule.schedule.start = start;
        // A fatal assertion returns only from this helper, so a failed add is reported but the
        // calling test still runs on.
        ASSERT_NE(m.store->addEntry(rule), 0);
    }

    QueryStore m;
    int64_t cash = 0;
};

TEST_F(TransactionLists, PeriodListsStoredThenFutureTransactionsWithinTheDays) {
    const int64_t inside = put(kToday - 10);
    Transaction moved = QueryStore::movement(cash, 0, 1.0, kToday - 5);
    moved.setAlternativeDate(DayTime(kToday + 50, 0));
    const int64_t movedId = m.put(moved);
    // This day and kToday + 16 each lie one day outside the period, which shows that both ends are
    // inclusive.
    put(kToday - 11);
    put(kToday + 16);
    // Occurrences fall on kToday + 3, + 13 and + 23; the last is past the end, so two join the two
    // stored ones.
    schedule(kToday + 3, 10);

    const auto list = m.transactions->listInPeriod(kToday - 10, kToday + 15, Transactions::Placement::kByDate);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]->id(), inside);
    EXPECT_EQ(list[1]->id(), movedId);
    EXPECT_EQ(list[2]->date.days, kToday + 3);
    EXPECT_EQ(list[3]->date.days, kToday + 13);
    EXPECT_NE(list[3]->templateId(), 0);

    // The moved transaction now counts on kToday + 50 and drops out, leaving three of the four.
    const auto placed = m.transactions->listInPeriod(kToday - 10, kToday + 15, Transactions::Placement::kByAlternativeDate);
    EXPECT_EQ(placed.size(), 3u);
    const auto later = m.transactions->listInPeriod(kToday + 50, kToday + 50, Transactions::Placement::kByAlternativeDate);
    EXPECT_EQ(QueryStore::idsOf(later), std::vector<int64_t>{movedId});
}

TEST_F(TransactionLists, UnclearedUntilTodayStoresDueOccurrencesFirst) {
    const int64_t due = put(kToday, kStatusUncleared);
    put(kToday + 1, kStatusUncleared);
    put(kToday, kStatusCleared);
    put(kToday - 1, kStatusReconciled);
    // Starting yesterday with a step of one day gives two due occurrences, which with the one put
    // above make three.
    schedule(kToday - 1, 1, kStatusUncleared);

    const auto list = m.transactions->listUnclearedUntilToday();
    ASSERT_EQ(list.size(), 3u);  // the two occurrences on yesterday and today were stored
    const auto ids = QueryStore::idsOf(list);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), due), 1);
    for (const auto& t : list) {
        EXPECT_EQ(t->state.status, kStatusUncleared);
        EXPECT_LE(t->date.days, kToday);
        // A template id of 0 marks a stored transaction, unlike the future occurrences in a period
        // list, which carry their template's id.
        EXPECT_EQ(t->templateId(), 0);
    }
}

TEST_F(TransactionLists, CountFollowsEveryChange) {
    put(kToday);
    const int64_t second = put(kToday);
    EXPECT_EQ(m.transactions->count(), 2u);
    m.transactions->remove(second);
    EXPECT_EQ(m.transactions->count(), 1u);
    put(kToday);
    EXPECT_EQ(m.transactions->count(), 2u);
}

// What the current user may view decides the count: a change of who is logged in, or of the
// rights on an account, is a change of the answer.
TEST_F(TransactionLists, CountFollowsWhoMayViewWhat) {
    const User user = m.storedUser(700, Permission::kAll, test::row(1, 1, 1, 1, 1));
    const int64_t other = m.addAccount("Other");
    put(kToday);
    put(kToday, kStatusCleared, other);
    m.logIn(user);
    EXPECT_EQ(m.transactions->count(), 2u);

    Account hidden = *m.accounts->FindAccount(other);
    hidden.setAccessRow(700, test::row(0, 0, 0, 0, 0));
    // The change is made as the administrator while the restricted user stays logged in, so only
    // the rights differ between the two counts.
    ASSERT_TRUE(m.store->updateEntryAs(hidden, std::make_shared<User>(QueryStore::admin()), Storage::Rights::kChecked));
    EXPECT_EQ(m.transactions->count(), 1u);
    m.logIn(QueryStore::admin());
    EXPECT_EQ(m.transactions->count(), 2u);
}

TEST_F(TransactionLists, EarliestDateIsTodayAtLatestAndReachesBefore1970) {
    EXPECT_EQ(m.transactions->earliestDate(), kToday);
    put(kToday + 10);
    EXPECT_EQ(m.transactions->earliestDate(), kToday);
    const int64_t old = put(kToday - 100);
    EXPECT_EQ(m.transactions->earliestDate(), kToday - 100);
    // Day numbers before 1970 are negative, so a negative day must be accepted as a real date.
    const int64_t ancient = put(-50);
    EXPECT_EQ(m.transactions->earliestDate(), -50);
    m.transactions->remove(ancient);
    EXPECT_EQ(m.transactions->earliestDate(), kToday - 100);
    m.transactions->remove(old);
    EXPECT_EQ(m.transactions->earliestDate(), kToday);
}

}  // namespace
}  // namespace moxel
