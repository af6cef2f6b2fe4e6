/*
 * Checks how templates with a schedule turn into transactions through generateTransactions.
 * Occurrences dated up to today are written to the store under an id computed from template and
 * day, and the template's stored start moves on; later ones, up to the given end day, are only
 * handed back to the caller. The tests add templates, run the generator and then compare the
 * returned list, the stored transactions and the template's start. Days are counted relative to
 * the store's own today.
 */
#include <gtest/gtest.h>

#include <vector>

#include "SchedulerStore.h"

namespace moxel {
namespace {

class SchedulerTest : public ::testing::Test {
  protected:
    int64_t occurrence(int64_t templateId, int32_t day) const {
        return Scheduler::occurrenceId(templateId, day);
    }

    // Must stay declared before today, which is initialised from it.
    test::SchedulerStore m;
    const int32_t today = m.today;
};

TEST_F(SchedulerTest, CollectionMakesOldScheduleEntries) {
    EXPECT_EQ(m.scheduler->entryTypes(), (std::vector<EntryTypeCode>{EntryType::kSchedule}));
    // Blocks of both types come back as a Schedule, although the collection lists only kSchedule
    // as its entry type.
    for (EntryTypeCode type : {EntryType::kSchedule, EntryType::kTransaction}) {
        auto block = std::make_shared<Storage::Block>();
        block->entryType = type;
        EXPECT_TRUE(std::dynamic_pointer_cast<Schedule>(m.scheduler->createEntry(block)));
    }
    EXPECT_EQ(GetSchedulerInterface(*m.store), m.scheduler);
    EXPECT_FALSE(m.store->getSchedule(m.cash));
}

struct IdCase {
    int64_t templateId;
    int32_t day;
    int64_t expected;
};

TEST_F(SchedulerTest, OccurrenceIdDependsOnlyOnTemplateAndDay) {
    // The expected value is day x 8,640,000,000,000 - 4,320,000,000,000 plus the shortened
    // template id, so day 0 gives a negative id. Neighbouring days lie 8,640,000,000,000 apart,
    // far more than the 100,000,000,000 a shortened id can reach, which keeps the ids of different
    // days apart. The cases around the limit show that 100,000,000,000 stays whole while
    // 100,000,000,001 loses one digit.
    const std::vector<IdCase> cases = {
        {123, 20000, 172'795'680'000'000'123},
        // Long ids are shortened to at most 100,000,000,000 by dropping their last digits.
        {1'234'567'890'123'456'789, 20000, 172'795'680'000'000'000 + 12'345'678'901},
        {100'000'000'000, 1, 4'320'000'000'000 + 100'000'000'000},
        {100'000'000'001, 1, 4'320'000'000'000 + 10'000'000'000},
        {7, 0, -4'320'000'000'000 + 7},
    };
    for (const IdCase& c : cases) {
        EXPECT_EQ(Scheduler::occurrenceId(c.templateId, c.day), c.expected) << c.templateId;
    }
}

TEST_F(SchedulerTest, DueOccurrencesAreStoredOnceAndStartMovesPastThem) {
    // A daily interval of 1 from today - 3 is due on four days, today included.
    const int64_t id = m.add(m.rent(kScheduleDaily, 1, today - 3));
    ASSERT_EQ(m.transactionCount(), 0u);

    EXPECT_TRUE(m.scheduler->generateTransactions(today, false).empty());
    EXPECT_EQ(m.transactionCount(), 4u);
    for (int32_t day = today - 3; day <= today; ++day) {
        const int64_t occurrenceId = occurrence(id, day);
        auto stored = m.transaction(occurrenceId);
        ASSERT_TRUE(stored) << day;
        // 09:30 as milliseconds of the day: 32,400,000 + 1,800,000 = 34,200,000.
        EXPECT_EQ(stored->date, DayTime(day, 9 * 3'600'000 + 30 * 60'000));
        EXPECT_EQ(stored->description, "Rent");
        EXPECT_EQ(stored->sourceAccountId, m.cash);
        EXPECT_EQ(stored->sourceAmount, 25.0);
        EXPECT_EQ(stored->state.status, kStatusUncleared);
        EXPECT_EQ(stored->splitId, 0);
        // The stamp derives from the occurrence id and not from the time of the run, so separate
        // copies of the store can produce equal versions.
        EXPECT_EQ(m.store->versions.at(occurrenceId)->stamp, occurrenceId * 10);
    }
    EXPECT_EQ(m.stored(id)->schedule.start, today + 1);

    // A second run on the same day must add no version at all: no transaction and no further move
    // of the start.
    const size_t versions = m.versionCount();
    EXPECT_TRUE(m.scheduler->generateTransactions(today, false).empty());
    EXPECT_EQ(m.versionCount(), versions);
}

TEST_F(SchedulerTest, FutureOccurrencesAreReturnedNotStored) {
    const int64_t id = m.add(m.rent(kScheduleDaily, 1, today - 3));
    const auto future = m.scheduler->generateTransactions(today + 2, false);
    ASSERT_EQ(future.size(), 2u);
    int32_t day = today + 1;
    for (const auto& t : future) {
        EXPECT_EQ(t->date.days, day);
        EXPECT_EQ(t->id, occurrence(id, day));
        // A returned occurrence names its template, while the stored one checked after the loop
        // has templateId 0.
        EXPECT_EQ(t->templateId, id);
        EXPECT_FALSE(m.transaction(t->id));
        ++day;
    }
    EXPECT_EQ(m.transactionCount(), 4u);
    EXPECT_EQ(m.transaction(occurrence(id, today))->templateId, 0);
}

// The first template is due every second day, so its third occurrence, today + 5, falls past the
// end. The list is not sorted by date: the first template's today + 3 comes before the second's
// today + 2.
TEST_F(SchedulerTest, FutureOccurrencesComeTemplateByTemplate) {
    const int64_t first = m.add(m.rent(kScheduleDaily, 2, today + 1));
    const int64_t second = m.add(m.rent(kScheduleDaily, 1, today + 2));
    std::vector<std::pair<int64_t, int32_t>> got;
    for (const auto& t : m.scheduler->generateTransactions(today + 4, false))
        got.push_back({t->templateId, t->date.days});
    EXPECT_EQ(got, (std::vector<std::pair<int64_t, int32_t>>{{first, today + 1},
                                                             {first, today + 3},
                                                             {second, today + 2},
                                                             {second, today + 3},
                                                             {second, today + 4}}));
}

// A daily schedule keeps its rhythm: from yesterday - 14 with an interval of 7 it is due on that
// day, on yesterday - 7 and yesterday, so the start becomes yesterday + 7. In the weekly and
// monthly cases the start moves just one day past the last occurrence, here to today, and not to
// the next matching day.
TEST_F(SchedulerTest, StartMovesByTheIntervalOrToTheNextDay) {
    struct Case {
        uint8_t kind;
        uint16_t dayNumber;
        int32_t start;
        int32_t expectedStart;
    };
    const int32_t yesterday = today - 1;
    const Case cases[] = {
        {kScheduleDaily, 7, yesterday - 14, yesterday + 7},
        {kScheduleWeekly, 1, yesterday, yesterday + 1},
        {kScheduleMonthly, static_cast<uint16_t>(DayTime::day(DayTime(yesterday, 0))), yesterday,
         yesterday + 1},
    };
    for (const Case& c : cases) {
        TemplateTransaction t = m.rent(c.kind, c.dayNumber, c.start);
        // Sets the bit of yesterday's weekday, so the weekly case is due yesterday and not today.
        t.schedule.weekdays = static_cast<uint8_t>(1 << DayTime::weekday(DayTime(yesterday, 0)));
        const int64_t id = m.add(t);
        m.scheduler->generateTransactions(today, false);
        EXPECT_EQ(m.stored(id)->schedule.start, c.expectedStart) << int{c.kind};
        EXPECT_TRUE(m.transaction(occurrence(id, yesterday))) << int{c.kind};
    }
}

TEST_F(SchedulerTest, VirtualTemplateStoresNothingAndKeepsItsStart) {
    TemplateTransaction t = m.rent(kScheduleDaily, 1, today - 3);
    t.schedule.isVirtual = true;
    const int64_t id = m.add(t);
    // Of the five days from today - 3 to today + 1 only the last is returned; the four due ones
    // are neither stored nor handed back.
    EXPECT_EQ(m.scheduler->generateTransactions(today + 1, false).size(), 1u);
    EXPECT_EQ(m.transactionCount(), 0u);
    EXPECT_EQ(m.stored(id)->schedule.start, today - 3);
}

TEST_F(SchedulerTest, MissingAccountsAreLeftOut) {
    TemplateTransaction transfer = m.rent(kScheduleDaily, 1, today - 1);
    transfer.transaction.destinationAccountId = m.bank;
    transfer.transaction.destinationAmount = 25.0;
    const int64_t both = m.add(transfer);
    // The template keeps the id of the removed account. Its occurrence is still stored because the
    // other side exists, with 0 in place of the lost account.
    ASSERT_TRUE(m.accounts->remove(m.cash));

    m.scheduler->generateTransactions(today + 1, false);
    auto stored = m.transaction(occurrence(both, today));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->sourceAccountId, 0);
    EXPECT_EQ(stored->destinationAccountId, m.bank);

    // Now neither template has an account left, so the empty result covers the transfer as well as
    // the new one. The start still moves to today + 1, which means the skipped days are not made
    // up for later.
    ASSERT_TRUE(m.accounts->remove(m.bank));
    const size_t count = m.transactionCount();
    const int64_t none = m.add(m.rent(kScheduleDaily, 1, today - 2));
    EXPECT_TRUE(m.scheduler->generateTransactions(today + 3, false).empty());
    EXPECT_EQ(m.transactionCount(), count);
    EXPECT_EQ(m.stored(none)->schedule.start, today + 1);
}

TEST_F(SchedulerTest, LoansOnlyLeavesTemplatesWithoutLoanAlone) {
    const int64_t plain = m.add(m.rent(kScheduleDaily, 1, today - 1));
    TemplateTransaction repayment = m.rent(kScheduleDaily, 1, today - 1);
    repayment.transaction.loanId = 4242;
    const int64_t loan = m.add(repayment);

    const auto future = m.scheduler->generateTransactions(today + 1, true);
    ASSERT_EQ(future.size(), 1u);
    EXPECT_EQ(future.front()->templateId, loan);
    // The template without a loan is passed over entirely: its start stays at today - 1, so its
    // due days remain open for a run that is not limited to loans.
    EXPECT_EQ(m.stored(plain)->schedule.start, today - 1);
    EXPECT_FALSE(m.transaction(occurrence(plain, today)));
    EXPECT_EQ(m.stored(loan)->schedule.start, today + 1);
    EXPECT_TRUE(m.transaction(occurrence(loan, today)));
}

TEST_F(SchedulerTest, SameOccurrenceHasTheSameIdInEveryCopy) {
    const TemplateTransaction t = m.rent(kScheduleDaily, 1, today - 1);
    const int64_t id = m.add(t);
    // Saved before the run, so the file carries the template but no occurrence, and each store
    // then has to generate its own.
    std::string file;
    m.store->save(file);
    m.scheduler->generateTransactions(today, false);

    test::SchedulerStore other;
    ASSERT_TRUE(other.store->load(file, true));
    other.scheduler->generateTransactions(today, false);
    for (int32_t day : {today - 1, today}) {
        auto here = m.transaction(occurrence(id, day));
        auto there = other.transaction(occurrence(id, day));
        ASSERT_TRUE(here && there);
        EXPECT_EQ(m.store->versions.at(here->id)->stamp,
                  other.store->versions.at(there->id)->stamp);
    }
}

// Two templates made within a tenth of a second share their shortened id, and so their
// occurrence ids: what is stored under an id first is never written over.
TEST_F(SchedulerTest, AnEntryUnderTheOccurrenceIdIsNeverWrittenOver) {
    TemplateTransaction first = m.rent(kScheduleDaily, 1, today - 1);
    first.transaction.description = "first";
    TemplateTransaction second = first;
    second.transaction.description = "second";
    // Both ids lose their last eight digits and shorten to 16,000,000,000, so their occurrence ids
    // match on every day.
    const int64_t a =
        m.store->addEntryAs(first, m.store->currentUser, 1'600'000'000'000'000'001, 0, false);
    const int64_t b =
        m.store->addEntryAs(second, m.store->currentUser, 1'600'000'000'000'000'002, 0, false);
    ASSERT_EQ(occurrence(a, today), occurrence(b, today));

    m.scheduler->generateTransactions(today, false);
    // Four occurrences are due but they share two ids. Those of the second template are dropped,
    // yet its start moves on as if they had been stored.
    EXPECT_EQ(m.transactionCount(), 2u);
    EXPECT_EQ(m.transaction(occurrence(a, today))->description, "first");
    EXPECT_EQ(m.transaction(occurrence(a, today))->versions.size(), 1u);
    EXPECT_EQ(m.stored(b)->schedule.start, today + 1);
}

TEST_F(SchedulerTest, TemplateWithoutStartBeginsToday) {
    // A content version alone: the period lives in the header version.
    auto block = std::make_shared<Storage::Block>();
    TemplateTransaction t = m.rent(kScheduleDaily, 1, 0);
    t.id = 5'000;
    t.write(*block);
    block->key = block->entryId = t.id;
    block->stamp = m.store->newId();
    ASSERT_TRUE(m.store->storeBlock(block, false));
    ASSERT_EQ(m.stored(t.id)->schedule.start, 0);

    // A start of 0 is taken as today and not as day 0, which would make an occurrence for each day
    // since 1970. One is stored for today and one returned for tomorrow.
    EXPECT_EQ(m.scheduler->generateTransactions(today + 1, false).size(), 1u);
    EXPECT_EQ(m.transactionCount(), 1u);
    EXPECT_TRUE(m.transaction(occurrence(t.id, today)));
    EXPECT_EQ(m.stored(t.id)->schedule.start, today + 1);
}

}  // namespace
}  // namespace moxel
