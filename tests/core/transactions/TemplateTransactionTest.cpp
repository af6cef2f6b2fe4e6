/*
 * Checks that a template transaction and its recurrence rule survive being stored, read and
 * copied, and pins the byte layout of the rule. The storing test goes through the fixture's store,
 * which hands back a live entry to compare with the values set beforehand. The layout tests work
 * on a bare Storage::Block instead, writing to it or filling its fields by hand before calling
 * read. Reading is held to masking stray bits, ignoring a cut-off trailing date and overwriting
 * what the object held before.
 */
#include <gtest/gtest.h>

#include "ModelStore.h"
#include "transactions/TemplateTransaction.h"

namespace moxel {
namespace {

namespace T = TemplateField;

class TemplateTransactionTest : public ::testing::Test {
  protected:
    test::ModelStore m;
    // Read once per test, so the handled dates a test stores and the set it expects count from the
    // same day.
    const int32_t today = DayTime::today();
};

TEST_F(TemplateTransactionTest, NewTemplateDefaults) {
    TemplateTransaction t;
    EXPECT_EQ(t.typeCode(), EntryType::kTemplateTransaction);
    EXPECT_EQ(t.schedule.kind, kScheduleNone);
    EXPECT_EQ(t.schedule.dayNumber, 1);
    EXPECT_EQ(t.schedule.weekdays, 0x7F);
    EXPECT_EQ(t.schedule.months, 0x0FFF);
    EXPECT_EQ(t.schedule.start, today);
    EXPECT_EQ(t.schedule.end, today + 30);
    EXPECT_EQ(t.scheduleId, 0);
    EXPECT_TRUE(t.handledDates.empty());
    EXPECT_EQ(t.transaction.quantity(), 1.0);
}

TEST_F(TemplateTransactionTest, StoredTemplateKeepsRuleAndTransaction) {
    TemplateTransaction t;
    t.scheduleId = 4242;
    t.schedule.kind = kScheduleMonthly;
    t.schedule.dayNumber = 33;
    t.schedule.weekParity = 2;
    t.schedule.hasEnd = true;
    t.schedule.isVirtual = true;
    // Both masks lie inside the bits that reading keeps, 0x7F and 0x0FFF, so they must come back
    // unchanged.
    t.schedule.weekdays = 0x15;
    t.schedule.months = 0x0A0A;
    t.schedule.start = -5;
    t.schedule.end = 20000;
    t.transaction.description = "Rent";
    t.transaction.sourceAccountId = 7;
    t.transaction.sourceAmount = 800.0;
    // The start is -5, so -6 is the nearest day to be dropped and -5 the first to stay.
    t.handledDates = {-6, -5, today - 1, today, today + 1};

    const int64_t id = m.store->addEntry(t);
    ASSERT_NE(id, 0);
    auto live = std::dynamic_pointer_cast<TemplateTransaction>(
        m.store->getEntry(EntryType::kTemplateTransaction, id));
    ASSERT_TRUE(live);
    EXPECT_EQ(live->name(), "Rent");
    EXPECT_EQ(live->id(), id);
    EXPECT_EQ(live->transaction.id(), id);  // the embedded transaction carries the template's id
    EXPECT_EQ(live->transaction.sourceAmount, 800.0);
    EXPECT_EQ(live->scheduleId, 4242);
    EXPECT_EQ(live->schedule.kind, kScheduleMonthly);
    EXPECT_EQ(live->schedule.dayNumber, 33);
    EXPECT_EQ(live->schedule.weekParity, 2);
    EXPECT_TRUE(live->schedule.hasEnd);
    EXPECT_TRUE(live->schedule.isVirtual);
    EXPECT_EQ(live->schedule.weekdays, 0x15);
    EXPECT_EQ(live->schedule.months, 0x0A0A);
    EXPECT_EQ(live->schedule.start, -5);
    EXPECT_EQ(live->schedule.end, 20000);
    // Only days before the start are dropped from storage; passed days from the start on stay
    // until the scheduler moves the start beyond them.
    EXPECT_EQ(live->handledDates, (std::set<int32_t>{-5, today - 1, today, today + 1}));
    EXPECT_EQ(live->references(kAccessEdit), t.transaction.references(kAccessEdit));

    const TemplateTransaction copy = *live;
    EXPECT_EQ(copy.transaction.description, "Rent");
    EXPECT_EQ(copy.versions(), live->versions());
}

TEST_F(TemplateTransactionTest, RuleWritesItsLayoutAndMasksStrayBits) {
    TemplateTransaction t;
    // Two different bytes show the order: 0x0102 is written as 02 01, low byte first.
    t.schedule.dayNumber = 0x0102;
    t.schedule.months = 0x0FFF;
    t.schedule.kind = kScheduleDaily;
    t.schedule.weekParity = 1;
    t.schedule.weekdays = 0x7F;
    t.schedule.hasEnd = false;
    t.schedule.isVirtual = true;
    Storage::Block b;
    t.write(b);
    EXPECT_EQ(b.fields.at(T::kRule), std::string("\x02\x01\xFF\x0F\x02\x01\x7F\x02", 8));
    EXPECT_EQ(b.entryType(), EntryType::kTemplateTransaction);

    // The explicit length keeps the zero bytes; without it the string would end after its first
    // byte. Both masks arrive with all bits set and are cut to 0x0FFF and 0x7F.
    b.fields[T::kRule] = std::string("\x01\x00\xFF\xFF\x04\x00\xFF\x01", 8);
    // A date takes four bytes, so the two left over after the 5 make no date.
    b.fields[T::kHandledDates] = std::string("\x05\x00\x00\x00\x06\x00", 6);
    TemplateTransaction read;
    read.read(b);
    EXPECT_EQ(read.schedule.months, 0x0FFF);
    EXPECT_EQ(read.schedule.weekdays, 0x7F);
    EXPECT_TRUE(read.schedule.hasEnd);
    EXPECT_FALSE(read.schedule.isVirtual);
    EXPECT_EQ(read.handledDates, (std::set<int32_t>{5}));
}

TEST_F(TemplateTransactionTest, MissingRuleRecursNever) {
    Storage::Block b;
    TemplateTransaction t;
    // The read replaces the constructor's defaults: the day number of 1 and the start of today
    // both become 0.
    t.read(b);
    EXPECT_EQ(t.schedule.kind, 0);
    EXPECT_EQ(t.schedule.dayNumber, 0);
    EXPECT_EQ(t.schedule.start, 0);
    EXPECT_EQ(t.schedule.end, 0);
}

TEST(ScheduleEntryTest, OldEntryReadsItsRuleAndExclusions) {
    Storage::Block b;
    b.fields[ScheduleField::kOldRule] = std::string("\x04\x00\x0F\x00\x01\x01\x01\x00\x00\x00", 10);
    // Exclusions switch days and months off: bits 0 and 6 leave the full weekday mask, bits 0 and
    // 11 the full month mask.
    b.fields[ScheduleField::kOldExclusions] = std::string("\x00\x06\x0A\x15\x07\x09\x16", 7);
    b.fields[ScheduleField::kPeriod] = std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8);
    Schedule s;
    s.read(b);
    EXPECT_EQ(s.typeCode(), EntryType::kSchedule);
    EXPECT_EQ(s.kind, kScheduleMonthly);
    EXPECT_EQ(s.dayNumber, 15);
    EXPECT_EQ(s.weekParity, 1);
    EXPECT_TRUE(s.hasEnd);
    EXPECT_TRUE(s.isVirtual);
    EXPECT_EQ(s.weekdays, 0x7F & ~0x01 & ~0x40);    // no Monday, no Sunday
    EXPECT_EQ(s.months, 0x0FFF & ~0x001 & ~0x800);  // no January, no December
    EXPECT_EQ(s.start, 1);
    EXPECT_EQ(s.end, 2);

    // Two bytes short of the ten above, the rule no longer counts, and the monthly kind from the
    // first read must not linger in s.
    b.fields[ScheduleField::kOldRule] = std::string("\x04\x00\x0F\x00\x01\x01\x01\x00", 8);
    s.read(b);
    EXPECT_EQ(s.kind, kScheduleNone);
}

}  // namespace
}  // namespace moxel
