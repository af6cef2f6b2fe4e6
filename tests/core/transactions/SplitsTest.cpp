/*
 * Checks the collection of splits, in which a header groups member transactions: listing members
 * in time order, passing the header's date and status on to them, and removing them with it.
 * GroupStore builds the groups, and the tests read the members back after each change. Changes
 * follow one path: get the header, alter it, hand it to update. A header from get asks for the
 * members' status to be kept, so status only spreads when it is set on purpose. Members that the
 * current user can't see stay out of all this.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "GroupStore.h"
#include "transactions/Splits.h"

namespace moxel {
namespace {

constexpr int32_t kDay = 19000;
// Times count from 0, so this is the last millisecond that still belongs to the day.
constexpr uint32_t kLastMs = DayTime::kMsPerDay - 1;

class SplitsTest : public ::testing::Test {
  protected:
    std::vector<int64_t> idsOf(const std::vector<Transaction>& list) {
        std::vector<int64_t> ids;
        for (const auto& t : list) ids.push_back(t.id());
        return ids;
    }

    test::GroupStore m;
};

TEST_F(SplitsTest, CollectionBasics) {
    EXPECT_EQ(m.splits->entryTypes(), std::vector<EntryTypeCode>{EntryType::kSplit});
    auto block = std::make_shared<Storage::Block>();
    block->setEntryType(4711);  // a split whatever the type
    auto made = std::dynamic_pointer_cast<Split>(m.splits->createEntry(block));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->versions().size(), 1u);
    EXPECT_EQ(GetSplitsInterface(*m.store), m.splits);
    // A storage without this collection gives a null pointer.
    EXPECT_FALSE(GetSplitsInterface(Storage()));

    const Split unknown = m.splits->get(424242);
    // An unknown id gives an empty split with id 0 instead of an error, and update then refuses
    // it, so callers can tell by the id.
    EXPECT_EQ(unknown.id(), 0);
    EXPECT_TRUE(unknown.description.empty());
    EXPECT_EQ(unknown.date, DayTime(DayTime::today(), 0));
    EXPECT_EQ(unknown.accountId, 0);
    EXPECT_EQ(unknown.memberStatus, Split::kKeepMemberStatus);
    EXPECT_FALSE(m.splits->update(unknown));

    const int64_t id = m.header(DayTime(kDay, 5));
    const Split stored = m.splits->get(id);
    EXPECT_EQ(stored.id(), id);
    EXPECT_EQ(stored.description, "Group");
    EXPECT_EQ(stored.memberStatus, Split::kKeepMemberStatus);
}

TEST_F(SplitsTest, MembersInChronologicalOrder) {
    const int64_t group = m.header(DayTime(kDay, 0));
    const int64_t other = m.header(DayTime(kDay, 0));
    const int64_t late = m.member(group, DayTime(kDay, 900));
    // The day is compared before the time: 80,000,000 ms on the day before still comes ahead of
    // 300 ms on kDay.
    const int64_t early = m.member(group, DayTime(kDay - 1, 80'000'000));
    const int64_t tieFirst = m.member(group, DayTime(kDay, 300));
    // Same day and time as the one before; such ties are listed in the order they were stored.
    const int64_t tieSecond = m.member(group, DayTime(kDay, 300));
    m.member(other, DayTime(kDay, 1));
    // Belongs to no group. It must not turn up in this group, nor when group 0 is listed below.
    m.member(0, DayTime(kDay, 2));
    const int64_t removed = m.member(group, DayTime(kDay, 400));
    ASSERT_TRUE(m.transactions->remove(removed));

    EXPECT_EQ(idsOf(m.splits->listTransactions(group)),
              (std::vector<int64_t>{early, tieFirst, tieSecond, late}));
    EXPECT_TRUE(m.splits->listTransactions(0).empty());
}

// Members given as (day, ms) in the order they are stored; their times after an update of a
// header dated kDay, in member order (as they were listed before the update).
struct TimesCase {
    const char* what;
    std::vector<DayTime> members;
    std::vector<uint32_t> times;
};

// gtest finds this by argument-dependent lookup to name a failing case, so it has to stay in the
// same namespace as TimesCase.
void PrintTo(const TimesCase& c, std::ostream* os) {
    *os << c.what;
}

class SplitTimesTest : public SplitsTest, public ::testing::WithParamInterface<TimesCase> {};

TEST_P(SplitTimesTest, MembersGoToTheHeadersDayAtDistinctTimes) {
    const auto& c = GetParam();
    const int64_t group = m.header(DayTime(kDay - 3, 0));
    for (const DayTime& date : c.members) m.member(group, date);
    // Taken before the update, because the expected times are given in this order and the update
    // changes the dates it rests on.
    const std::vector<int64_t> order = idsOf(m.splits->listTransactions(group));

    Split header = m.splits->get(group);
    // Only the day is passed on to the members; the header's own 777 ms appears in none of the
    // expected times.
    header.date = DayTime(kDay, 777);
    ASSERT_TRUE(m.splits->update(header));
    EXPECT_EQ(m.splits->get(group).date, DayTime(kDay, 777));
    ASSERT_EQ(order.size(), c.times.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(m.dateOf(order[i]), DayTime(kDay, c.times[i])) << "member " << i;
    }
    // A second update finds nothing left to change.
    const size_t versions = m.versionCount();
    ASSERT_TRUE(m.splits->update(m.splits->get(group)));
    EXPECT_EQ(m.versionCount(), versions);
}

// Members are taken in listed order and keep their time unless it is already used; then they move
// on by 1 ms. With 5, 5, 6 the second becomes 6, which pushes the third to 7. Listing goes by the
// old day first, so 500, 40, 100 is right although the times don't ascend. At the end of the day
// there is no room ahead, so the earlier member moves back instead, and a time beyond the day is
// cut to its last millisecond.
INSTANTIATE_TEST_SUITE_P(
    Times, SplitTimesTest,
    ::testing::Values(
        TimesCase{"other days, distinct times kept",
                  {{kDay - 2, 500}, {kDay + 1, 100}, {kDay, 40}},
                  {500, 40, 100}},
        TimesCase{"two at the same time", {{kDay, 700}, {kDay, 700}}, {700, 701}},
        TimesCase{
            "three at the same time", {{kDay, 700}, {kDay, 700}, {kDay, 700}}, {700, 701, 702}},
        TimesCase{"two at midnight", {{kDay, 0}, {kDay, 0}}, {0, 1}},
        TimesCase{"one at midnight stays", {{kDay, 0}}, {0}},
        TimesCase{"a clash pushes the next time on", {{kDay, 5}, {kDay, 5}, {kDay, 6}}, {5, 6, 7}},
        TimesCase{"same time on different days", {{kDay - 1, 300}, {kDay, 300}}, {300, 301}},
        TimesCase{
            "at the end of the day", {{kDay, kLastMs}, {kDay, kLastMs}}, {kLastMs - 1, kLastMs}},
        TimesCase{"past the end of the day",
                  {{kDay, kLastMs + 1}, {kDay, kLastMs - 5}},
                  {kLastMs - 5, kLastMs}}));

TEST_F(SplitsTest, HeaderStatusReachesEveryMember) {
    const int64_t group = m.header(DayTime(kDay, 0));
    const int64_t a = m.member(group, DayTime(kDay, 10), kStatusUncleared);
    const int64_t b = m.member(group, DayTime(kDay, 20), kStatusCleared);

    // From get: each member keeps its own.
    Split header = m.splits->get(group);
    header.description = "renamed";
    ASSERT_TRUE(m.splits->update(header));
    EXPECT_EQ(m.splits->get(group).description, "renamed");
    EXPECT_EQ(m.statusOf(a), kStatusUncleared);
    EXPECT_EQ(m.statusOf(b), kStatusCleared);

    // Reconciled is given as it is, not turned into cleared as an edit of a transaction would.
    header.memberStatus = kStatusReconciled;
    // The same header is used again; with a real status in place of the keep value, both members
    // now receive it.
    ASSERT_TRUE(m.splits->update(header));
    EXPECT_EQ(m.statusOf(a), kStatusReconciled);
    EXPECT_EQ(m.statusOf(b), kStatusReconciled);
    EXPECT_EQ(m.dateOf(a), DayTime(kDay, 10));
}

TEST_F(SplitsTest, RemoveTakesTheMembersAlong) {
    const int64_t group = m.header(DayTime(kDay, 0));
    const int64_t other = m.header(DayTime(kDay, 0));
    const int64_t a = m.member(group, DayTime(kDay, 10));
    const int64_t b = m.member(group, DayTime(kDay, 20));
    const int64_t elsewhere = m.member(other, DayTime(kDay, 30));
    ASSERT_TRUE(m.splits->remove(group));
    // A removed header can still be fetched and says so in its status, unlike an unknown id, which
    // gives an empty split.
    EXPECT_EQ(m.splits->get(group).status(), Status::kRemoved);
    EXPECT_EQ(m.transactions->get(a).status(), Status::kRemoved);
    EXPECT_EQ(m.transactions->get(b).status(), Status::kRemoved);
    EXPECT_NE(m.transactions->get(elsewhere).status(), Status::kRemoved);
    // Removing is not repeatable: the second call reports failure, as does one for id 0.
    EXPECT_FALSE(m.splits->remove(group));
    EXPECT_FALSE(m.splits->remove(0));

    // Removing a member leaves the header.
    ASSERT_TRUE(m.transactions->remove(elsewhere));
    EXPECT_NE(m.splits->get(other).status(), Status::kRemoved);
}

TEST_F(SplitsTest, MembersTheUserCannotSeeAreLeftAlone) {
    Account hidden = test::ModelStore::account("Hidden");
    const int64_t hiddenAccount = m.accounts->add(hidden);
    const User viewer = m.storedUser(500, Permission::kAccounts, test::row(1, 1, 1, 1, 1));
    Account restricted = m.accounts->GetAccount(hiddenAccount);
    // Overrides the viewer's general row of ones for this account alone. It has to be stored
    // before logIn, while the user who may change the account is still the current one.
    restricted.setAccessRow(viewer.id(), test::row(0, 0, 0, 0, 0));
    ASSERT_TRUE(m.accounts->update(restricted));

    const int64_t group = m.header(DayTime(kDay, 0));
    const int64_t seen = m.member(group, DayTime(kDay, 10));
    // Dated four days earlier, so it would visibly move if the update below touched it.
    const int64_t unseen = m.member(group, DayTime(kDay - 4, 20), kStatusCleared, hiddenAccount);
    m.logIn(viewer);
    EXPECT_EQ(idsOf(m.splits->listTransactions(group)), std::vector<int64_t>{seen});

    Split header = m.splits->get(group);
    header.date = DayTime(kDay + 1, 0);
    // Succeeds although one member was passed over; the result doesn't tell the caller that a
    // hidden member stayed on its old day.
    ASSERT_TRUE(m.splits->update(header));
    EXPECT_EQ(m.dateOf(seen), DayTime(kDay + 1, 10));
    EXPECT_EQ(m.dateOf(unseen), DayTime(kDay - 4, 20));

    // The header goes even though a member the viewer can't see remains stored.
    ASSERT_TRUE(m.splits->remove(group));
    EXPECT_EQ(m.transactions->get(seen).status(), Status::kRemoved);
    EXPECT_NE(m.transactions->get(unseen).status(), Status::kRemoved);
}

}  // namespace
}  // namespace moxel
