#include <gtest/gtest.h>

#include <vector>

#include "SchedulerStore.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

class SchedulerPostTest : public ::testing::Test {
  protected:
    SchedulerPostTest() { id = m.add(m.rent(kScheduleDaily, 1, today + 1)); }

    std::vector<int32_t> futureDays(int32_t upTo) {
        std::vector<int32_t> days;
        for (const auto& t : m.scheduler->generateTransactions(upTo, Scheduler::Templates::kAll))
            days.push_back(t->date.days);
        return days;
    }

    void passDays(int days) { m.clock->advanceSeconds(int64_t{days} * 86'400); }

    int64_t occurrence(int32_t day) const { return Scheduler::occurrenceId(id, day); }

    // A new user whose rights on transactions are the row given.
    void logInWithTransactionRights(AccessRow rights) {
        m.logIn(m.storedUser(++lastUserId, Permission::kTransactions, rights));
    }

    test::SchedulerStore m;
    const int32_t today = m.today;
    int64_t id = 0;
    int64_t lastUserId = 10;
};

TEST_F(SchedulerPostTest, PostedDayIsNeitherGeneratedNorStoredAgain) {
    const DayTime when(today + 2, 15 * 3'600'000 + 45 * 60'000);
    EXPECT_EQ(m.scheduler->postOccurrence(id, when), occurrence(today + 2));
    auto posted = m.transaction(occurrence(today + 2));
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->date, when);
    EXPECT_EQ(posted->templateId(), 0);
    EXPECT_EQ(m.stored(id)->handledDates, (std::set<int32_t>{today + 2}));

    EXPECT_EQ(futureDays(today + 3), (std::vector<int32_t>{today + 1, today + 3}));

    passDays(3);
    const size_t versions = posted->versions().size();
    m.scheduler->generateTransactions(DayTime::today(), Scheduler::Templates::kAll);
    EXPECT_TRUE(m.transaction(occurrence(today + 1)));
    EXPECT_TRUE(m.transaction(occurrence(today + 3)));
    EXPECT_EQ(posted->date, when);
    EXPECT_EQ(posted->versions().size(), versions);
    EXPECT_EQ(m.transactionCount(), 3u);
}

TEST_F(SchedulerPostTest, PostIsRefusedWithoutChangingAnything) {
    EXPECT_EQ(m.scheduler->postOccurrence(0, DayTime(today + 1, 0)), 0);
    EXPECT_EQ(m.scheduler->postOccurrence(m.cash, DayTime(today + 1, 0)), 0);

    // Posting one occurrence twice stores it once.
    ASSERT_NE(m.scheduler->postOccurrence(id, DayTime(today + 1, 0)), 0);
    size_t versions = m.versionCount();
    EXPECT_EQ(m.scheduler->postOccurrence(id, DayTime(today + 1, 0)), 0);
    EXPECT_EQ(m.versionCount(), versions);

    logInWithTransactionRights(test::row(1, 0, 1, 1, 0));
    versions = m.versionCount();
    EXPECT_EQ(m.scheduler->postOccurrence(id, DayTime(today + 2, 0)), 0);
    EXPECT_EQ(m.versionCount(), versions);
    EXPECT_EQ(m.stored(id)->handledDates, (std::set<int32_t>{today + 1}));
}

// Storing a removed template would bring it back with all its occurrences.
TEST_F(SchedulerPostTest, RemovedTemplateCannotBePostedOrSkipped) {
    ASSERT_TRUE(m.store->removeEntry(EntryType::kTemplateTransaction, id));
    const size_t versions = m.versionCount();
    EXPECT_EQ(m.scheduler->postOccurrence(id, DayTime(today + 1, 0)), 0);
    EXPECT_FALSE(m.scheduler->skipOccurrence(id, today + 1));
    EXPECT_EQ(m.versionCount(), versions);
    EXPECT_EQ(m.stored(id)->status(), Status::kRemoved);
}

TEST_F(SchedulerPostTest, SkippedDayIsNeitherGeneratedNorStored) {
    EXPECT_TRUE(m.scheduler->skipOccurrence(id, today + 1));
    EXPECT_EQ(futureDays(today + 2), (std::vector<int32_t>{today + 2}));
    passDays(2);
    m.scheduler->generateTransactions(DayTime::today(), Scheduler::Templates::kAll);
    EXPECT_FALSE(m.transaction(occurrence(today + 1)));
    EXPECT_TRUE(m.transaction(occurrence(today + 2)));
}

// A handled day that has passed must outlive any write of its template until the start moves
// beyond it, or it would come due after all.
TEST_F(SchedulerPostTest, PassedSkippedDaySurvivesAnotherWriteOfItsTemplate) {
    ASSERT_TRUE(m.scheduler->skipOccurrence(id, today + 1));
    passDays(2);
    ASSERT_TRUE(m.scheduler->skipOccurrence(id, today + 5));
    EXPECT_EQ(m.stored(id)->handledDates, (std::set<int32_t>{today + 1, today + 5}));

    m.scheduler->generateTransactions(DayTime::today(), Scheduler::Templates::kAll);
    EXPECT_FALSE(m.transaction(occurrence(today + 1)));
    EXPECT_TRUE(m.transaction(occurrence(today + 2)));
    // Days before the new start are no longer kept.
    EXPECT_EQ(m.stored(id)->handledDates, (std::set<int32_t>{today + 5}));
}

TEST_F(SchedulerPostTest, SkipNeedsTheDeleteRightOnTransactions) {
    EXPECT_FALSE(m.scheduler->skipOccurrence(0, today + 1));
    logInWithTransactionRights(test::row(1, 1, 1, 0, 0));
    EXPECT_FALSE(m.scheduler->skipOccurrence(id, today + 1));
    EXPECT_TRUE(m.stored(id)->handledDates.empty());

    logInWithTransactionRights(test::row(1, 1, 1, 1, 0));
    EXPECT_TRUE(m.scheduler->skipOccurrence(id, today + 1));
}

}  // namespace
}  // namespace moxel
