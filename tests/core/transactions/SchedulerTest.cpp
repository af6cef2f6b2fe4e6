/*
 * Checks how templates turn into transactions. generateTransactions stores the occurrences due by
 * today, returns the later ones up to the given day without storing them, and moves the template's
 * start past the days it has dealt with. Occurrence ids are computed from template id and day, so
 * the tests look an occurrence up directly instead of searching for it. A typical test adds
 * templates, runs the generator and then compares three things: the stored transactions, the
 * returned ones and the template's new start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "SchedulerStore.h"

namespace moxel {
namespace {

class SchedulerTest : public ::testing::Test {
  protected:
    // Right for a template whose shortened id is its own. Where two templates share one, the newer
    // template's occurrences get other ids and can't be looked up this way.
    int64_t occurrence(int64_t templateId, int32_t day) const {
        return Scheduler::occurrenceId(templateId, day);
    }

    test::SchedulerStore m;
    const int32_t today = m.today;
};

TEST_F(SchedulerTest, CollectionMakesOldScheduleEntries) {
    EXPECT_EQ(m.scheduler->entryTypes(), (std::vector<EntryTypeCode>{EntryType::kSchedule}));
    // The type set on the block plays no part in what is made: a block marked as a transaction
    // gives a Schedule too.
    for (EntryTypeCode type : {EntryType::kSchedule, EntryType::kTransaction}) {
        auto block = std::make_shared<Storage::Block>();
        block->setEntryType(type);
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

// An id is a base for the day plus the shortened template id. One day adds 8,640,000,000,000 and
// half of that is taken off: day 1 gives 4,320,000,000,000 and day 0 the same amount below zero. A
// shortened id is at most 100,000,000,000, far less than the step between days, so occurrences on
// different days can't get the same id.
TEST_F(SchedulerTest, OccurrenceIdDependsOnlyOnTemplateAndDay) {
    // The limit itself is still allowed: 100,000,000,000 is kept whole, while 100,000,000,001
    // loses one digit and becomes 10,000,000,000. The 19-digit id has to lose eight digits, since
    // 123,456,789,012 would still be over the limit.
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
    const int64_t id = m.add(m.rent(kScheduleDaily, 1, today - 3));
    ASSERT_EQ(m.transactionCount(), 0u);

    EXPECT_TRUE(m.scheduler->generateTransactions(today, Scheduler::Templates::kAll).empty());
    // The start day and today both count: today - 3 to today makes four occurrences.
    EXPECT_EQ(m.transactionCount(), 4u);
    for (int32_t day = today - 3; day <= today; ++day) {
        const int64_t occurrenceId = occurrence(id, day);
        auto stored = m.transaction(occurrenceId);
        ASSERT_TRUE(stored) << day;
        EXPECT_EQ(stored->date, DayTime(day, 9 * 3'600'000 + 30 * 60'000));
        EXPECT_EQ(stored->description, "Rent");
        EXPECT_EQ(stored->sourceAccountId, m.cash);
        EXPECT_EQ(stored->sourceAmount, 25.0);
        EXPECT_EQ(stored->state.status, kStatusUncleared);
        EXPECT_EQ(stored->splitId(), 0);
        // The version's stamp comes from the id and not from the clock, so generating the same
        // occurrence elsewhere gives the same stamp.
        EXPECT_EQ(m.store->version(occurrenceId)->stamp(), occurrenceId * 10);
    }
    EXPECT_EQ(m.stored(id)->schedule.start, today + 1);

    // Counting versions and not just transactions also shows that a run with nothing due doesn't
    // write the template again.
    const size_t versions = m.versionCount();
    EXPECT_TRUE(m.scheduler->generateTransactions(today, Scheduler::Templates::kAll).empty());
    EXPECT_EQ(m.versionCount(), versions);
}

TEST_F(SchedulerTest, FutureOccurrencesAreReturnedNotStored) {
    const int64_t id = m.add(m.rent(kScheduleDaily, 1, today - 3));
    // Six days lie between the start and today + 2. The four up to today are stored, and only
    // tomorrow and the day after come back.
    const auto future = m.scheduler->generateTransactions(today + 2, Scheduler::Templates::kAll);
    ASSERT_EQ(future.size(), 2u);
    int32_t day = today + 1;
    for (const auto& t : future) {
        EXPECT_EQ(t->date.days, day);
        EXPECT_EQ(t->id(), occurrence(id, day));
        EXPECT_EQ(t->templateId(), id);
        EXPECT_FALSE(m.transaction(t->id()));
        ++day;
    }
    EXPECT_EQ(m.transactionCount(), 4u);
    // The template id tells the two kinds apart: 0 on a stored occurrence, the template's id on
    // one that is only returned.
    EXPECT_EQ(m.transaction(occurrence(id, today))->templateId(), 0);
}

TEST_F(SchedulerTest, FutureOccurrencesComeTemplateByTemplate) {
    // For a daily schedule the day number is the interval. Every second day from today + 1 gives
    // today + 1 and today + 3; the next, today + 5, lies beyond the last day asked for.
    const int64_t first = m.add(m.rent(kScheduleDaily, 2, today + 1));
    const int64_t second = m.add(m.rent(kScheduleDaily, 1, today + 2));
    std::vector<std::pair<int64_t, int32_t>> got;
    for (const auto& t : m.scheduler->generateTransactions(today + 4, Scheduler::Templates::kAll))
        got.push_back({t->templateId(), t->date.days});
    // The list isn't sorted by date overall: the first template's today + 3 comes before the
    // second one's today + 2.
    EXPECT_EQ(got, (std::vector<std::pair<int64_t, int32_t>>{{first, today + 1},
                                                             {first, today + 3},
                                                             {second, today + 2},
                                                             {second, today + 3},
                                                             {second, today + 4}}));
}

// After the last due occurrence a daily template moves on by its interval, while weekly and
// monthly ones start again on the very next day. Daily with interval 7 from yesterday - 14 occurs
// on that day, on yesterday - 7 and yesterday, so its start becomes yesterday + 7.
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
        // One bit stands for each weekday, so weekday 3 would give 1 << 3 = 8. Setting yesterday's
        // bit makes the weekly case fall due yesterday and not today.
        t.schedule.weekdays = static_cast<uint8_t>(1 << DayTime::weekday(DayTime(yesterday, 0)));
        const int64_t id = m.add(t);
        m.scheduler->generateTransactions(today, Scheduler::Templates::kAll);
        EXPECT_EQ(m.stored(id)->schedule.start, c.expectedStart) << int{c.kind};
        EXPECT_TRUE(m.transaction(occurrence(id, yesterday))) << int{c.kind};
    }
}

TEST_F(SchedulerTest, VirtualTemplateStoresNothingAndKeepsItsStart) {
    TemplateTransaction t = m.rent(kScheduleDaily, 1, today - 3);
    t.schedule.isVirtual = true;
    const int64_t id = m.add(t);
    // Four occurrences are already due, but they are neither stored nor returned; the single
    // result is tomorrow's.
    EXPECT_EQ(m.scheduler->generateTransactions(today + 1, Scheduler::Templates::kAll).size(), 1u);
    EXPECT_EQ(m.transactionCount(), 0u);
    EXPECT_EQ(m.stored(id)->schedule.start, today - 3);
}

TEST_F(SchedulerTest, MissingAccountsAreLeftOut) {
    TemplateTransaction transfer = m.rent(kScheduleDaily, 1, today - 1);
    transfer.transaction.destinationAccountId = m.bank;
    transfer.transaction.destinationAmount = 25.0;
    const int64_t both = m.add(transfer);
    // Removed after the template was stored, so the template still names the account and the
    // generator has to drop it from the occurrences.
    ASSERT_TRUE(m.accounts->remove(m.cash));

    m.scheduler->generateTransactions(today + 1, Scheduler::Templates::kAll);
    auto stored = m.transaction(occurrence(both, today));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->sourceAccountId, 0);
    EXPECT_EQ(stored->destinationAccountId, m.bank);

    ASSERT_TRUE(m.accounts->remove(m.bank));
    const size_t count = m.transactionCount();
    // This template's only account is cash, which is gone by now, so its occurrences would have no
    // account at all.
    const int64_t none = m.add(m.rent(kScheduleDaily, 1, today - 2));
    EXPECT_TRUE(m.scheduler->generateTransactions(today + 3, Scheduler::Templates::kAll).empty());
    EXPECT_EQ(m.transactionCount(), count);
    // The start moves on even though nothing was stored, so later runs begin after these days.
    EXPECT_EQ(m.stored(none)->schedule.start, today + 1);
}

TEST_F(SchedulerTest, LoansOnlyLeavesTemplatesWithoutLoanAlone) {
    const int64_t plain = m.add(m.rent(kScheduleDaily, 1, today - 1));
    TemplateTransaction repayment = m.rent(kScheduleDaily, 1, today - 1);
    // The id alone puts the template among those with a loan; the test stores no loan under 4242.
    repayment.transaction.setLoanId(4242);
    const int64_t loan = m.add(repayment);

    const auto future = m.scheduler->generateTransactions(today + 1, Scheduler::Templates::kWithLoan);
    ASSERT_EQ(future.size(), 1u);
    EXPECT_EQ(future.front()->templateId(), loan);
    // A template that the choice leaves out isn't advanced either, so its due days remain for a
    // later run over all templates.
    EXPECT_EQ(m.stored(plain)->schedule.start, today - 1);
    EXPECT_FALSE(m.transaction(occurrence(plain, today)));
    EXPECT_EQ(m.stored(loan)->schedule.start, today + 1);
    EXPECT_TRUE(m.transaction(occurrence(loan, today)));
}

TEST_F(SchedulerTest, SameOccurrenceHasTheSameIdInEveryCopy) {
    const TemplateTransaction t = m.rent(kScheduleDaily, 1, today - 1);
    const int64_t id = m.add(t);
    std::string file;
    // Saved before generating, so the file holds the template but none of its occurrences, and
    // each store has to make them by itself.
    m.store->save(file);
    m.scheduler->generateTransactions(today, Scheduler::Templates::kAll);

    test::SchedulerStore other;
    ASSERT_TRUE(other.store->load(file, format::Crc::kChecked));
    other.scheduler->generateTransactions(today, Scheduler::Templates::kAll);
    for (int32_t day : {today - 1, today}) {
        auto here = m.transaction(occurrence(id, day));
        auto there = other.transaction(occurrence(id, day));
        ASSERT_TRUE(here && there);
        // Ids alone wouldn't be enough: the stamps must agree as well for both copies to hold the
        // same version of an occurrence.
        EXPECT_EQ(m.store->version(here->id())->stamp(), other.store->version(there->id())->stamp());
    }
}

// Whatever an occurrence id holds already is never written over.
TEST_F(SchedulerTest, AnEntryUnderTheOccurrenceIdIsNeverWrittenOver) {
    const int64_t id = m.add(m.rent(kScheduleDaily, 1, today - 1));
    Transaction other;
    other.description = "other";
    other.sourceAccountId = m.bank;
    other.sourceAmount = 1.0;
    // Takes today's occurrence id before the generator runs, with a transaction that has nothing
    // to do with the template.
    ASSERT_NE(m.store->addEntryAs(other, m.store->currentUser(), occurrence(id, today), 0,
                                  Storage::Rights::kChecked),
              0);

    m.scheduler->generateTransactions(today, Scheduler::Templates::kAll);
    // The two are yesterday's occurrence and the unrelated transaction.
    EXPECT_EQ(m.transactionCount(), 2u);
    EXPECT_TRUE(m.transaction(occurrence(id, today - 1)));
    EXPECT_EQ(m.transaction(occurrence(id, today))->description, "other");
    // One version means that nothing was added on top of the entry, not even a change that would
    // leave its description alone.
    EXPECT_EQ(m.transaction(occurrence(id, today))->versions().size(), 1u);
    // Today counts as dealt with although its occurrence was not written, so the next run doesn't
    // try it again.
    EXPECT_EQ(m.stored(id)->schedule.start, today + 1);
}

// Templates made at one moment (the test clock stands still) get ids whose shortened forms
// differ, so each one's occurrences have ids of their own and all of them are stored.
TEST_F(SchedulerTest, TemplatesMadeAtOneMomentGetOccurrencesOfTheirOwn) {
    std::set<int64_t> shortened;
    std::vector<int64_t> ids;
    for (int i = 0; i < 5; ++i) {
        const TemplateTransaction t = m.rent(kScheduleDaily, 1, today - 2);
        // Goes through addTemplate and not m.add, which would move the clock on by a second and so
        // keep the ids apart by itself.
        ids.push_back(m.transactions->addTemplate(t.transaction, t.schedule));
        ASSERT_NE(ids.back(), 0);
        shortened.insert(Scheduler::shortTemplateId(ids.back()));
    }
    EXPECT_EQ(shortened.size(), ids.size());

    const auto future = m.scheduler->generateTransactions(today + 1, Scheduler::Templates::kAll);
    // Three due days, today - 2 to today, for each of the five templates make 15 transactions.
    EXPECT_EQ(m.transactionCount(), 3 * ids.size());
    std::set<int64_t> futureIds;
    for (const auto& t : future) futureIds.insert(t->id());
    EXPECT_EQ(futureIds.size(), ids.size());
    for (int64_t id : ids) {
        for (int32_t day = today - 2; day <= today; ++day)
            EXPECT_TRUE(m.transaction(occurrence(id, day)));
        EXPECT_TRUE(futureIds.count(occurrence(id, today + 1)));
    }
    // New ids stay ahead of the ones that were moved on.
    EXPECT_GT(m.store->newId(), *std::max_element(ids.begin(), ids.end()));
}

// A book made before template ids were kept apart can hold two templates whose shortened ids
// are the same: the older one keeps its occurrence ids, the newer one's occurrences get ids of
// their own, and both are stored, generated and posted.
TEST_F(SchedulerTest, TemplatesSharingAShortenedIdBothGetTheirOccurrences) {
    TemplateTransaction first = m.rent(kScheduleDaily, 1, today - 1);
    first.transaction.description = "first";
    TemplateTransaction second = first;
    second.transaction.description = "second";
    // addEntryAs stores under exactly the id given, which is how two clashing templates can be set
    // up. Both ids lose their last eight digits and become 16,000,000,000.
    const int64_t a = m.store->addEntryAs(first, m.store->currentUser(), 1'600'000'000'000'000'001,
                                          0, Storage::Rights::kChecked);
    const int64_t b = m.store->addEntryAs(second, m.store->currentUser(), 1'600'000'000'000'000'002,
                                          0, Storage::Rights::kChecked);
    ASSERT_EQ(occurrence(a, today), occurrence(b, today));

    const auto future = m.scheduler->generateTransactions(today + 1, Scheduler::Templates::kAll);
    // Two due days for each of two templates; if the clash were not resolved, the second
    // template's occurrences would find their ids taken.
    EXPECT_EQ(m.transactionCount(), 4u);
    for (int32_t day : {today - 1, today}) {
        EXPECT_EQ(m.transaction(occurrence(a, day))->description, "first");
        EXPECT_EQ(m.transaction(occurrence(a, day))->versions().size(), 1u);
    }
    ASSERT_EQ(future.size(), 2u);
    EXPECT_EQ(future.front()->id(), occurrence(a, today + 1));
    // Kept for the posting below, which must arrive at the same id that was only announced here.
    const int64_t secondsTomorrow = future.back()->id();
    EXPECT_NE(secondsTomorrow, occurrence(a, today + 1));
    EXPECT_EQ(future.back()->description, "second");

    // The same ids on every run, and the newer template's posted occurrence under its own id.
    EXPECT_TRUE(m.scheduler->generateTransactions(today, Scheduler::Templates::kAll).empty());
    EXPECT_EQ(m.transactionCount(), 4u);
    // Posted before the older template's occurrence for the same day, so the newer one must not
    // take the shared id just because it is still free.
    EXPECT_EQ(m.scheduler->postOccurrence(b, DayTime(today + 1, 0)), secondsTomorrow);
    EXPECT_EQ(m.transaction(secondsTomorrow)->description, "second");
    EXPECT_EQ(m.scheduler->postOccurrence(a, DayTime(today + 1, 0)), occurrence(a, today + 1));
}

TEST_F(SchedulerTest, TemplateWithoutStartBeginsToday) {
    // A content version alone: the period lives in the header version.
    auto block = std::make_shared<Storage::Block>();
    // A start of 0 means that none is set. The template is put into the store as a block by hand,
    // so entry id, key and stamp all have to be filled in below before storeBlock is called.
    TemplateTransaction t = m.rent(kScheduleDaily, 1, 0);
    t.setId(5'000);
    t.write(*block);
    block->setEntryId(t.id());
    block->setKey(t.id());
    block->setStamp(m.store->newId());
    ASSERT_TRUE(m.store->storeBlock(block, Storage::Origin::kLocal));
    // Makes sure the store hasn't filled in a start by itself, since the rest of the test depends
    // on it being absent.
    ASSERT_EQ(m.stored(t.id())->schedule.start, 0);

    EXPECT_EQ(m.scheduler->generateTransactions(today + 1, Scheduler::Templates::kAll).size(), 1u);
    // Only today's occurrence is stored: a missing start doesn't lead to entries for earlier days.
    EXPECT_EQ(m.transactionCount(), 1u);
    EXPECT_TRUE(m.transaction(occurrence(t.id(), today)));
    EXPECT_EQ(m.stored(t.id())->schedule.start, today + 1);
}

}  // namespace
}  // namespace moxel
