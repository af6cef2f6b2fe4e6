// Split groups through the transactions collection: making a group, and a changed member passing
// its day and status on to the whole group.

#include <gtest/gtest.h>

#include "GroupStore.h"

namespace moxel {
namespace {

// The tests store headers and members through the fixture's GroupStore, act through makeGroup or
// update, and then read dates, statuses and headers back from the store to see what was really
// written. A DayTime here is a day number and the milliseconds into that day; grouping is meant to
// align the days while members keep their own times. Rights follow the user of the latest logIn,
// which stays in force until the next one, so the order of storing, logging in and acting matters.
constexpr int32_t kDay = 19000;

class TransactionsGroupTest : public ::testing::Test {
  protected:
    // A transaction outside any group, stored as the built-in user.
    int64_t loose(DayTime date, uint8_t status = kStatusCleared) {
        return m.member(0, date, status);
    }

    // GoogleTest builds a new fixture for each test, so entries, logins and an armed switcher do
    // not carry over from one test to the next.
    test::GroupStore m;
};

TEST_F(TransactionsGroupTest, GroupOfOneTakesItsTexts) {
    Transaction t;
    t.description = "Market";
    t.setComment("Saturday");
    t.destinationAccountId = m.cash;  // an income: the group takes the destination account
    t.date = DayTime(kDay, 4000);
    t.state.status = kStatusUncleared;
    const int64_t id = m.store->addEntry(t);

    // With a single member the title "Split" goes unused: the header copies the member's
    // description and comment instead.
    const int64_t group = m.transactions->makeGroup({id}, "Split");
    ASSERT_NE(group, 0);
    const Split header = m.splits->get(group);
    EXPECT_EQ(header.description, "Market");
    EXPECT_EQ(header.comment, "Saturday");
    EXPECT_EQ(header.accountId, m.cash);
    EXPECT_EQ(header.date, DayTime(kDay, 4000));
    EXPECT_EQ(m.transactions->get(id).splitId(), group);
    EXPECT_EQ(m.statusOf(id), kStatusUncleared);
}

TEST_F(TransactionsGroupTest, GroupOfSeveralTakesTheFirstOnesDayAndStatus) {
    const int64_t first = loose(DayTime(kDay, 500), kStatusUncleared);
    // Three days later and reconciled, so both its day and its status have to change to match the
    // first member.
    const int64_t second = loose(DayTime(kDay + 3, 200), kStatusReconciled);
    // The third member already belongs to another group, which makes grouping a move: the old
    // header must end up with no transactions.
    const int64_t oldGroup = m.header(DayTime(kDay - 9, 0));
    const int64_t third = m.member(oldGroup, DayTime(kDay - 9, 100));

    const int64_t group = m.transactions->makeGroup({first, second, third}, "Split");
    ASSERT_NE(group, 0);
    const Split header = m.splits->get(group);
    EXPECT_EQ(header.description, "Split");
    EXPECT_TRUE(header.comment.empty());
    EXPECT_EQ(header.accountId, m.cash);
    // The header takes the first member's full moment, 500 ms, although the third member has an
    // earlier time of day.
    EXPECT_EQ(header.date, DayTime(kDay, 500));
    // Only the day is taken over. The second member goes from day 19003 at 200 ms to day 19000,
    // still at 200 ms.
    const std::vector<std::pair<int64_t, uint32_t>> times{
        {first, 500}, {second, 200}, {third, 100}};
    for (const auto& [id, ms] : times) {
        EXPECT_EQ(m.transactions->get(id).splitId(), group);
        EXPECT_EQ(m.dateOf(id), DayTime(kDay, ms));
        EXPECT_EQ(m.statusOf(id), kStatusUncleared);
    }
    EXPECT_TRUE(m.splits->listTransactions(oldGroup).empty());
}

TEST_F(TransactionsGroupTest, NothingIsGroupedWhenAnyPartIsRefused) {
    const int64_t a = loose(DayTime(kDay, 1));
    const int64_t b = loose(DayTime(kDay, 2));
    const int64_t gone = loose(DayTime(kDay, 3));
    ASSERT_TRUE(m.transactions->remove(gone));
    const User noSplits = m.userWithout(500, EntryType::kSplit, kAccessCreate);
    const User noEdits = m.userWithout(501, Permission::kTransactions, kAccessEdit);
    const User protectedUser =
        m.storedUser(502, Permission::kReconciliation, test::row(1, 0, 0, 0, 0));
    const int64_t reconciled = loose(DayTime(kDay, 4), kStatusReconciled);

    // Counted after all the setup, so a difference at the end can only come from a refused call
    // that stored something.
    const size_t before = m.versionCount();
    EXPECT_EQ(m.transactions->makeGroup({}, "Split"), 0);
    EXPECT_EQ(m.transactions->makeGroup({a, 424242}, "Split"), 0);
    EXPECT_EQ(m.transactions->makeGroup({a, gone}, "Split"), 0);
    m.logIn(noSplits);
    EXPECT_EQ(m.transactions->makeGroup({a, b}, "Split"), 0);
    m.logIn(noEdits);
    EXPECT_EQ(m.transactions->makeGroup({a, b}, "Split"), 0);
    m.logIn(protectedUser);
    // The group would take the cleared status of its first member, which would change a reconciled
    // one, and this user may not do that.
    EXPECT_EQ(m.transactions->makeGroup({a, reconciled}, "Split"), 0);
    EXPECT_EQ(m.versionCount(), before);

    // Asked before anything is stored: rights that change once the header is stored do not
    // split the change.
    m.logIn(test::ModelStore::admin());
    // This user was refused the same pair above. Success now shows that the edit right was checked
    // before the header was stored; a later check would leave a header without its members.
    m.switcher->arm(EntryType::kSplit, noEdits);
    const int64_t group = m.transactions->makeGroup({a, b}, "Split");
    ASSERT_NE(group, 0);
    for (int64_t id : {a, b}) EXPECT_EQ(m.transactions->get(id).splitId(), group);
}

TEST_F(TransactionsGroupTest, AChangedMemberCarriesTheGroupAlong) {
    const int64_t group = m.header(DayTime(kDay, 600));
    const int64_t a = m.member(group, DayTime(kDay, 10), kStatusReconciled);
    const int64_t b = m.member(group, DayTime(kDay, 20), kStatusUncleared);

    Transaction changed = m.transactions->get(b);
    changed.date = DayTime(kDay + 2, 10);  // the time of a: moved on by a millisecond
    changed.state.status = kStatusCleared;
    ASSERT_TRUE(m.transactions->update(changed));
    // The header moves to the new day but keeps its own time, 600 ms.
    EXPECT_EQ(m.splits->get(group).date, DayTime(kDay + 2, 600));
    EXPECT_EQ(m.dateOf(a), DayTime(kDay + 2, 10));
    EXPECT_EQ(m.dateOf(b), DayTime(kDay + 2, 11));
    // The status travels from the changed member too: a was reconciled and becomes cleared without
    // being edited itself.
    EXPECT_EQ(m.statusOf(a), kStatusCleared);
    EXPECT_EQ(m.statusOf(b), kStatusCleared);
}

TEST_F(TransactionsGroupTest, AProtectedUserCannotMoveAReconciledMemberThroughAnother) {
    const int64_t group = m.header(DayTime(kDay, 0));
    const int64_t a = m.member(group, DayTime(kDay, 10), kStatusReconciled);
    const int64_t b = m.member(group, DayTime(kDay, 20));
    m.logIn(m.storedUser(500, Permission::kReconciliation, test::row(1, 0, 0, 0, 0)));

    Transaction changed = m.transactions->get(b);
    // A new day for b would move the reconciled a as well, so the whole update has to be refused.
    changed.date = DayTime(kDay + 1, 20);
    // Changed along with the day so that a half-stored update would show: b must still have the
    // amount 1.0 afterwards.
    changed.sourceAmount = 2.0;
    EXPECT_FALSE(m.transactions->update(changed));
    EXPECT_EQ(m.dateOf(b), DayTime(kDay, 20));
    EXPECT_EQ(m.transactions->get(b).sourceAmount, 1.0);
    EXPECT_EQ(m.dateOf(a), DayTime(kDay, 10));
    EXPECT_EQ(m.statusOf(a), kStatusReconciled);
}

TEST_F(TransactionsGroupTest, RefusedGroupChangeLeavesTheMemberAsItWas) {
    Account a = test::ModelStore::account("Cents");
    a.currencyId = m.currency(2);
    const int64_t cents = m.accounts->add(a);
    Account b = test::ModelStore::account("Shared");
    const int64_t shared = m.accounts->add(b);
    // Full rights on accounts in general; the row set on the one account below is what holds this
    // user back.
    const User user = m.storedUser(500, Permission::kAccounts, test::row(1, 1, 1, 1, 1));
    Account restricted = m.accounts->GetAccount(shared);
    restricted.setAccessRow(user.id(), test::row(1, 0, 0, 0, 0));  // seen, not changed
    ASSERT_TRUE(m.accounts->update(restricted));
    const int64_t group = m.header(DayTime(kDay, 0));
    const int64_t first = m.member(group, DayTime(kDay, 10), kStatusCleared, cents);
    const int64_t second = m.member(group, DayTime(kDay, 20), kStatusCleared, shared);

    m.logIn(user);
    Transaction changed = m.transactions->get(first);
    // The new day has to reach the second member too, whose account this user may only see, so the
    // change to the first fails with it.
    changed.date = DayTime(kDay + 1, 10);
    // A successful update would round this to 0.13 and turn the reconciled status below into
    // cleared. Finding both untouched after the refusal shows that the caller's object is adjusted
    // only on success.
    changed.sourceAmount = 0.125;
    changed.state.status = kStatusReconciled;
    EXPECT_FALSE(m.transactions->update(changed));
    // The caller's transaction is as it was given.
    EXPECT_EQ(changed.sourceAmount, 0.125);
    EXPECT_EQ(changed.state.status, kStatusReconciled);
    EXPECT_EQ(m.dateOf(first), DayTime(kDay, 10));
    EXPECT_EQ(m.transactions->get(first).sourceAmount, 1.0);
    EXPECT_EQ(m.dateOf(second), DayTime(kDay, 20));
    EXPECT_EQ(m.splits->get(group).date, DayTime(kDay, 0));

    // A change that leaves the day alone touches the member alone.
    changed.date = DayTime(kDay, 10);
    EXPECT_TRUE(m.transactions->update(changed));
    // Two decimals, with halves rounded away from zero: 0.125 becomes 0.13, and the stored values
    // are written back to the caller's object.
    EXPECT_EQ(changed.sourceAmount, 0.13);
    EXPECT_EQ(changed.state.status, kStatusCleared);
}

TEST_F(TransactionsGroupTest, AMemberOfARemovedGroupStaysOnItsOwn) {
    const int64_t group = m.header(DayTime(kDay, 0));
    const int64_t orphan = m.member(group, DayTime(kDay, 10));
    // Only the header is removed, directly through the store; the member stays and must remain
    // editable.
    ASSERT_TRUE(m.store->removeEntry(EntryType::kSplit, group));
    Transaction changed = m.transactions->get(orphan);
    changed.date = DayTime(kDay + 1, 10);
    ASSERT_TRUE(m.transactions->update(changed));
    EXPECT_EQ(m.dateOf(orphan), DayTime(kDay + 1, 10));
    // Moving the member must not store its header again, which would bring the removed group back.
    EXPECT_EQ(m.splits->get(group).status(), Status::kRemoved);
}

}  // namespace
}  // namespace moxel
