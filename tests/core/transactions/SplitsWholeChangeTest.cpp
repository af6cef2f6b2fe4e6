// A header and its members are changed or removed together, or not at all.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "GroupStore.h"

namespace moxel {
namespace {

constexpr int32_t kDay = 19000;

class SplitsWholeChangeTest : public ::testing::Test {
  public:
    SplitsWholeChangeTest() {
        group = m.header(DayTime(kDay, 0));
        first = m.member(group, DayTime(kDay, 10));
        second = m.member(group, DayTime(kDay, 20));
    }

    // Moves the group to another day; true when stored.
    bool moveGroup(int32_t day) {
        Split header = m.splits->get(group);
        header.date = DayTime(day, 0);
        return m.splits->update(header);
    }

    void expectUnchanged() {
        EXPECT_EQ(m.splits->get(group).date, DayTime(kDay, 0));
        EXPECT_NE(m.splits->get(group).status(), Status::kRemoved);
        for (int64_t id : {first, second}) {
            EXPECT_EQ(m.dateOf(id).days, kDay);
            EXPECT_NE(m.transactions->get(id).status(), Status::kRemoved);
        }
    }

    test::GroupStore m;
    int64_t group = 0;
    int64_t first = 0;
    int64_t second = 0;
    int64_t locked = 0;
};

TEST_F(SplitsWholeChangeTest, RefusedBeforeAnythingIsWritten) {
    // A member in an account the user may see but not change.
    Account a = test::ModelStore::account("Shared");
    const int64_t shared = m.accounts->add(a);
    const User user = m.storedUser(500, Permission::kAccounts, test::row(1, 1, 1, 1, 1));
    Account restricted = m.accounts->GetAccount(shared);
    restricted.setAccessRow(user.id(), test::row(1, 0, 0, 0, 0));
    ASSERT_TRUE(m.accounts->update(restricted));
    m.member(group, DayTime(kDay, 30), kStatusCleared, shared);

    const User headerUser = m.userWithout(501, EntryType::kSplit, kAccessEdit | kAccessDelete);

    m.logIn(user);
    const size_t before = m.versionCount();
    EXPECT_FALSE(moveGroup(kDay + 1));
    EXPECT_FALSE(m.splits->remove(group));
    EXPECT_EQ(m.versionCount(), before);
    expectUnchanged();

    // A header the user may not change.
    m.logIn(headerUser);
    EXPECT_FALSE(moveGroup(kDay + 1));
    EXPECT_FALSE(m.splits->remove(group));
    EXPECT_EQ(m.versionCount(), before);
    expectUnchanged();
}

// A change refused in any of its parts writes nothing at all: no version that takes a part back
// reaches the next sync file or the undo list.
struct RefusedChange {
    const char* name;
    // Stores what makes the change refused; returns the user to try it as.
    std::function<User(SplitsWholeChangeTest&)> arrange;
    std::function<bool(SplitsWholeChangeTest&)> act;
};

void PrintTo(const RefusedChange& change, std::ostream* out) {
    *out << change.name;
}

class RefusedChangeTest : public SplitsWholeChangeTest,
                          public ::testing::WithParamInterface<RefusedChange> {};

// A member in an account the user may see but not change.
User restrictedMember(SplitsWholeChangeTest& f) {
    Account a = test::ModelStore::account("Shared");
    const int64_t shared = f.m.accounts->add(a);
    const User user = f.m.storedUser(500, Permission::kAccounts, test::row(1, 1, 1, 1, 1));
    Account restricted = f.m.accounts->GetAccount(shared);
    restricted.setAccessRow(user.id(), test::row(1, 0, 0, 0, 0));
    EXPECT_TRUE(f.m.accounts->update(restricted));
    f.m.member(f.group, DayTime(kDay, 30), kStatusCleared, shared);
    return user;
}

// A member dated in a reconciled period, for a user whom reconciliation protects.
User lockedMember(SplitsWholeChangeTest& f) {
    Account a = test::ModelStore::account("Reconciled");
    a.lastReconciled = DayTime(kDay, 15);
    f.locked = f.m.member(f.group, DayTime(kDay, 5), kStatusCleared, f.m.accounts->add(a));
    return f.m.storedUser(500, Permission::kReconciliation, test::row(1, 0, 0, 0, 0));
}

bool moveMember(SplitsWholeChangeTest& f, int64_t id) {
    Transaction changed = f.m.transactions->get(id);
    changed.date = DayTime(kDay + 1, 20);
    changed.sourceAmount = 2.0;
    return f.m.transactions->update(changed);
}

TEST_P(RefusedChangeTest, LeavesNoTrail) {
    const User user = GetParam().arrange(*this);
    const int64_t other = m.header(DayTime(kDay, 0), "Other");
    m.store->beginAction(kActionEdit);
    Split renamed = m.splits->get(other);
    renamed.description = "Renamed";
    ASSERT_TRUE(m.splits->update(renamed));
    m.logIn(user);

    const test::TestStore::Trail before = m.trail();
    EXPECT_FALSE(GetParam().act(*this));
    EXPECT_TRUE(m.trail() == before);
    expectUnchanged();
    EXPECT_EQ(m.transactions->get(second).sourceAmount, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, RefusedChangeTest,
    ::testing::Values(
        RefusedChange{"MemberMovedWithARestrictedMember", restrictedMember,
                      [](SplitsWholeChangeTest& f) { return moveMember(f, f.second); }},
        RefusedChange{"MemberMovedWithALockedMember", lockedMember,
                      [](SplitsWholeChangeTest& f) { return moveMember(f, f.second); }},
        RefusedChange{"HeaderMovedWithARestrictedMember", restrictedMember,
                      [](SplitsWholeChangeTest& f) { return f.moveGroup(kDay + 1); }},
        RefusedChange{"HeaderRemovedWithALockedMember", lockedMember,
                      [](SplitsWholeChangeTest& f) { return f.m.splits->remove(f.group); }},
        RefusedChange{"GroupMadeWithALockedTransaction", lockedMember,
                      [](SplitsWholeChangeTest& f) {
                          return f.m.transactions->makeGroup({f.second, f.locked}, "Split") != 0;
                      }}),
    [](const ::testing::TestParamInfo<RefusedChange>& info) { return info.param.name; });

// Everything is asked before anything is stored, so rights that change while the parts are
// stored cannot split the change; it is undone whole with the rest of its action.
TEST_F(SplitsWholeChangeTest, UpdateIsDecidedBeforeAnythingIsStored) {
    const int64_t other = m.header(DayTime(kDay, 0), "Other");
    m.store->beginAction(kActionEdit);
    Split renamed = m.splits->get(other);
    renamed.description = "Renamed";
    ASSERT_TRUE(m.splits->update(renamed));

    m.switcher->arm(EntryType::kSplit, m.userWithout(500, Permission::kTransactions, kAccessEdit));
    EXPECT_TRUE(moveGroup(kDay + 1));
    for (int64_t id : {first, second}) EXPECT_EQ(m.dateOf(id).days, kDay + 1);

    m.logIn(test::ModelStore::admin());
    EXPECT_EQ(m.store->undo(), 1);
    EXPECT_EQ(m.splits->get(other).description, "Other");
    expectUnchanged();
    EXPECT_EQ(m.store->redo(), 1);
    EXPECT_EQ(m.splits->get(other).description, "Renamed");
    for (int64_t id : {first, second}) EXPECT_EQ(m.dateOf(id).days, kDay + 1);
}

TEST_F(SplitsWholeChangeTest, RemoveIsDecidedBeforeAnythingIsStored) {
    m.store->beginAction(kActionDelete);
    m.switcher->arm(EntryType::kSplit,
                    m.userWithout(500, Permission::kTransactions, kAccessDelete));
    EXPECT_TRUE(m.splits->remove(group));
    for (int64_t id : {first, second})
        EXPECT_EQ(m.transactions->get(id).status(), Status::kRemoved);
    m.logIn(test::ModelStore::admin());
    EXPECT_EQ(m.store->undo(), 1);
    expectUnchanged();
}

TEST_F(SplitsWholeChangeTest, LockedMembersKeepTheGroupAsItIs) {
    Account a = test::ModelStore::account("Reconciled");
    a.lastReconciled = DayTime(kDay, 15);
    const int64_t reconciled = m.accounts->add(a);
    const int64_t locked = m.member(group, DayTime(kDay, 5), kStatusCleared, reconciled);
    const User protectedUser =
        m.storedUser(500, Permission::kReconciliation, test::row(1, 0, 0, 0, 0));
    m.logIn(protectedUser);

    const size_t before = m.versionCount();
    EXPECT_FALSE(moveGroup(kDay + 1));  // would move a member out of the reconciled period
    EXPECT_FALSE(m.splits->remove(group));
    EXPECT_EQ(m.versionCount(), before);
    expectUnchanged();
    EXPECT_EQ(m.dateOf(locked), DayTime(kDay, 5));

    // A change that leaves the locked member as it is goes through.
    Split header = m.splits->get(group);
    header.description = "renamed";
    EXPECT_TRUE(m.splits->update(header));

    // A reconciled member locks the group wherever it is dated.
    m.logIn(test::ModelStore::admin());
    const int64_t other = m.header(DayTime(kDay + 5, 0));
    m.member(other, DayTime(kDay + 5, 0), kStatusReconciled);
    m.logIn(protectedUser);
    Split moved = m.splits->get(other);
    moved.date = DayTime(kDay + 6, 0);
    EXPECT_FALSE(m.splits->update(moved));
    EXPECT_FALSE(m.splits->remove(other));
}

}  // namespace
}  // namespace moxel
