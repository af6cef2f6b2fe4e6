#include <gtest/gtest.h>

#include <string>

#include "BlockMaker.h"
#include "SchedulerStore.h"
#include "format/Bytes.h"

namespace moxel {
namespace {

// Templates of a file of version 519 or older name a separate schedule entry (type 2040) and
// carry no rule of their own.
class SchedulerMergeTest : public ::testing::Test {
  protected:
    static constexpr int64_t kLinked = 1001;   // names schedule kSchedule
    static constexpr int64_t kOrphan = 1002;   // names a schedule entry that is missing
    static constexpr int64_t kCurrent = 1003;  // names none
    static constexpr int64_t kSchedule = 2001;

    Storage::BlockPtr oldTemplate(int64_t id, int64_t scheduleId, uint8_t ownKind) const {
        TemplateTransaction t = m.rent(ownKind, 3, m.today - 10);
        t.setId(id);
        t.scheduleId = scheduleId;
        auto block = std::make_shared<Storage::Block>();
        t.write(*block);
        if (ownKind == kScheduleNone)
            block->fields.erase(TemplateField::kRule);
        Storage::Block::normalize(*block, format::EmptyFields::kDropped);
        block->setKey(id);
        block->setStamp(100 + id);
        return block;
    }

    Storage::BlockPtr oldSchedule() const {
        std::string period;
        putI32(period, m.today - 40);
        putI32(period, m.today + 400);
        // Monthly on the 15th, odd weeks, with an end, virtual.
        const std::string rule("\x04\x00\x0F\x00\x01\x01\x01\x00\x00\x00", 10);
        return test::makeBlock(
            {.key = kSchedule,
             .entryId = kSchedule,
             .stamp = 50,
             .fields = {{ScheduleField::kPeriod, period},
                        {ScheduleField::kOldRule, rule},
                        {ScheduleField::kOldExclusions, std::string("\x00\x0A", 2)}},
             .type = EntryType::kSchedule});
    }

    void loadOldFile() {
        const std::string body =
            test::encode({m.store->version(m.cash), oldTemplate(kLinked, kSchedule, kScheduleNone),
                          oldSchedule(), oldTemplate(kOrphan, 2999, kScheduleDaily),
                          oldTemplate(kCurrent, 0, kScheduleWeekly)});
        ASSERT_TRUE(m.store->load(body, format::Crc::kChecked));
    }

    test::SchedulerStore m;
};

TEST_F(SchedulerMergeTest, OldScheduleEntriesAreReadAsSchedules) {
    loadOldFile();
    auto schedule = m.store->getSchedule(kSchedule);
    ASSERT_TRUE(schedule);
    EXPECT_EQ(schedule->kind, kScheduleMonthly);
    EXPECT_EQ(schedule->dayNumber, 15);
    EXPECT_EQ(m.stored(kLinked)->schedule.kind, kScheduleNone);
    EXPECT_EQ(m.stored(kLinked)->scheduleId, kSchedule);
}

TEST_F(SchedulerMergeTest, TemplatesTakeTheRuleOfTheirScheduleEntry) {
    loadOldFile();
    const size_t currentVersions = m.stored(kCurrent)->versions().size();
    m.scheduler->mergeSchedules();

    auto linked = m.stored(kLinked);
    EXPECT_EQ(linked->scheduleId, 0);
    EXPECT_EQ(linked->schedule.kind, kScheduleMonthly);
    EXPECT_EQ(linked->schedule.dayNumber, 15);
    EXPECT_EQ(linked->schedule.weekParity, 1);
    EXPECT_TRUE(linked->schedule.hasEnd);
    EXPECT_TRUE(linked->schedule.isVirtual);
    EXPECT_EQ(linked->schedule.weekdays, 0x7F & ~0x01);   // no Monday
    EXPECT_EQ(linked->schedule.months, 0x0FFF & ~0x001);  // no January
    EXPECT_EQ(linked->schedule.start, m.today - 40);
    EXPECT_EQ(linked->schedule.end, m.today + 400);
    EXPECT_EQ(linked->transaction.description, "Rent");

    // A missing schedule entry leaves the template's own rule, but the link goes.
    auto orphan = m.stored(kOrphan);
    EXPECT_EQ(orphan->scheduleId, 0);
    EXPECT_EQ(orphan->schedule.kind, kScheduleDaily);
    EXPECT_EQ(orphan->schedule.dayNumber, 3);

    EXPECT_EQ(m.stored(kCurrent)->versions().size(), currentVersions);
    auto schedule = m.store->getSchedule(kSchedule);
    ASSERT_TRUE(schedule);
    EXPECT_NE(schedule->status(), Status::kRemoved);
}

TEST_F(SchedulerMergeTest, MergedRuleSurvivesASaveAndDrivesTheScheduler) {
    loadOldFile();
    m.scheduler->mergeSchedules();
    std::string file;
    m.store->save(file);

    test::SchedulerStore reopened;
    ASSERT_TRUE(reopened.store->load(file, format::Crc::kChecked));
    auto linked = reopened.stored(kLinked);
    EXPECT_EQ(linked->scheduleId, 0);
    EXPECT_EQ(linked->schedule.kind, kScheduleMonthly);
    EXPECT_EQ(linked->schedule.start, m.today - 40);

    // Virtual: nothing is stored, the 15th of the coming months is offered.
    const auto future = reopened.scheduler->generateTransactions(m.today + 62, Scheduler::Templates::kAll);
    ASSERT_FALSE(future.empty());
    EXPECT_EQ(DayTime::day(future.front()->date), 15);
    EXPECT_EQ(future.front()->templateId(), kLinked);
}

}  // namespace
}  // namespace moxel
