/*
 * Checks how a budget is written to the store and read back. Most tests add a Budget to a
 * PlanStore and compare the live entry with what went in, and some also compare the raw bytes of
 * its fields. Others go round the normal path: they plant raw fields with storeRaw to see how odd
 * sizes are read, or call write on a loose block to look at its output. Together they fix the byte
 * layout, so a change that breaks them also changes how existing books are read.
 */
#include <gtest/gtest.h>

#include "PlanStore.h"
#include "plans/Budget.h"

namespace moxel {
namespace {

using test::bytes;

class BudgetTest : public ::testing::Test {
  protected:
    // Returns the store's own shared entry, not a copy, so tests can assert that it exists before
    // they look inside.
    std::shared_ptr<Budget> live(int64_t id) { return t.store->getBudget(id); }
    int64_t today() { return DayTime::today(); }

    test::PlanStore t;
};

TEST_F(BudgetTest, NewBudgetRoundTripsWithItsDefaults) {
    const Budget fresh;
    EXPECT_EQ(fresh.isExpense, 1);
    EXPECT_EQ(fresh.hasBeginDay, 1);
    EXPECT_EQ(fresh.beginDay, today());
    EXPECT_EQ(fresh.endDay, today());
    EXPECT_EQ(fresh.hasEndDay, 0);
    EXPECT_EQ(fresh.isFavourite, 0);
    EXPECT_EQ(fresh.carryRemainder, 0);
    EXPECT_TRUE(fresh.filters.empty());
    EXPECT_TRUE(fresh.periodAmounts.empty());

    auto stored = live(t.store->addEntry(fresh));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->isExpense, 1);
    EXPECT_EQ(stored->hasBeginDay, 1);
    EXPECT_EQ(stored->beginDay, today());
    EXPECT_EQ(stored->endDay, today());
    EXPECT_EQ(stored->hasEndDay, 0);
    EXPECT_EQ(stored->amount, 0.0);
    EXPECT_TRUE(stored->filters.empty());
}

TEST_F(BudgetTest, EveryAttributeRoundTripsThroughTheStore) {
    Budget b;
    b.title = "Food";
    b.comment = "all of it";
    b.iconValue = 12;
    b.currencyId = 100045;
    b.amount = 250.75;
    b.beginDay = -3;  // before 1970
    b.endDay = 20000;
    // The flags that are 1 in a new budget are set to 0 here and those that are 0 are set to 1, so
    // a flag that is lost and falls back to its default shows up.
    b.isExpense = 0;
    b.isFavourite = 1;
    b.carryRemainder = 1;
    b.hasBeginDay = 0;
    b.hasEndDay = 1;
    b.flagsSpare = {7, 8, 9};
    b.filters = {FilterItem(2, FilterKind::kTransactionType, 1), FilterItem(0, 9, 1)};
    b.periodAmounts = {{24290, 300.0}, {-5, -1.5}};

    const int64_t id = t.store->addEntry(b);
    ASSERT_NE(id, 0);
    auto s = live(id);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->title, "Food");
    EXPECT_EQ(s->comment, "all of it");
    EXPECT_EQ(s->iconValue, 12);
    EXPECT_EQ(s->currencyId, 100045);
    EXPECT_EQ(s->amount, 250.75);
    EXPECT_EQ(s->beginDay, -3);
    EXPECT_EQ(s->endDay, 20000);
    EXPECT_EQ(s->isExpense, 0);
    EXPECT_EQ(s->isFavourite, 1);
    EXPECT_EQ(s->carryRemainder, 1);
    EXPECT_EQ(s->hasBeginDay, 0);
    EXPECT_EQ(s->hasEndDay, 1);
    EXPECT_EQ(s->flagsSpare, b.flagsSpare);
    EXPECT_EQ(s->filters, b.filters);
    EXPECT_EQ(s->periodAmounts, b.periodAmounts);

    const auto f = t.fieldsOf(EntryType::kBudget, id);
    // Two little-endian 32-bit days in one field: the begin day -3 is FD FF FF FF, and the end day
    // 20000 is 0x4E20, stored as 20 4E 00 00.
    EXPECT_EQ(f.at(26001), bytes({0xFD, 0xFF, 0xFF, 0xFF, 0x20, 0x4E, 0, 0}));
    // Five flags of one byte, then the three spare bytes, which must come back unchanged.
    EXPECT_EQ(f.at(1068), bytes({0, 1, 1, 0, 1, 7, 8, 9}));
    EXPECT_EQ(f.at(403), bytes({0, 0, 0, 0, 0, 0x58, 0x6F, 0x40}));  // 250.75
    EXPECT_EQ(f.at(1084).size(), 8u);
    // Two filter items, 16 bytes for each.
    EXPECT_EQ(f.at(59).size(), 32u);
}

TEST_F(BudgetTest, PeriodAmountsAreWrittenInAscendingKeyOrder) {
    Budget b;
    b.periodAmounts = {{5, 10.0}, {-3, 2.0}};
    Storage::Block block;
    b.write(block);
    // An element takes 12 bytes: a signed 32-bit key and a double, both little-endian. Keys sort
    // as signed numbers, so -3 comes before 5.
    EXPECT_EQ(block.fields.at(-1),
              bytes({0xFD, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0,    0x40,     // -3
                     5,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0x24, 0x40}));  // 5
}

TEST_F(BudgetTest, PeriodAmountsReadWholeElementsAndTheFirstOfARepeatedKey) {
    auto encoded = [](const std::map<int32_t, double>& map) {
        Storage::Block block;
        Storage::Entry::setIntMap(block, -1, map);
        // Copied into a string of its own, because the block ends with the lambda.
        return std::string(block.fields.at(-1));
    };
    const std::string three = encoded({{1, 1.0}, {2, 2.0}, {3, 3.0}});
    // Three elements are 36 bytes. A cut at 30 leaves two whole ones and 6 bytes over, which are
    // dropped.
    t.storeRaw(EntryType::kBudget, 10, {{-1, three.substr(0, 30)}});
    // Key 2 comes twice, and the earlier value 2.0 wins over 99.0.
    t.storeRaw(EntryType::kBudget, 11, {{-1, three + encoded({{2, 99.0}})}});
    EXPECT_EQ(live(10)->periodAmounts, (std::map<int32_t, double>{{1, 1.0}, {2, 2.0}}));
    EXPECT_EQ(live(11)->periodAmounts, (std::map<int32_t, double>{{1, 1.0}, {2, 2.0}, {3, 3.0}}));
}

// Flags and days are read only from fields of exactly 8 bytes. With any other size tested here
// they become zero, so isExpense and hasBeginDay read 0 although a new budget has 1.
TEST_F(BudgetTest, RecordsOfAnyOtherSizeReadAsZeroBytesNotDefaults) {
    struct Case {
        const char* what;
        std::map<int32_t, std::string> fields;
    };
    const Case cases[] = {
        {"missing", {{Field::kName, "x"}}},
        {"7 bytes", {{1068, bytes({1, 1, 1, 1, 1, 1, 1})}, {26001, bytes({1, 0, 0, 0})}}},
        {"9 bytes", {{1068, bytes({1, 1, 1, 1, 1, 1, 1, 1, 1})}, {26001, std::string(9, '\1')}}},
    };
    int64_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t.storeRaw(EntryType::kBudget, ++id, c.fields);
        auto b = live(id);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->isExpense, 0);
        EXPECT_EQ(b->isFavourite, 0);
        EXPECT_EQ(b->carryRemainder, 0);
        EXPECT_EQ(b->hasBeginDay, 0);
        EXPECT_EQ(b->hasEndDay, 0);
        EXPECT_EQ(b->beginDay, 0);
        EXPECT_EQ(b->endDay, 0);
        EXPECT_EQ(b->amount, 0.0);
        EXPECT_TRUE(b->filters.empty());
    }
}

TEST_F(BudgetTest, WorkingMembersAreCopiedButNeverStored) {
    Budget plain;
    plain.title = "B";
    Budget working = plain;
    working.filterExclusions[1] = {5, 6};
    // An empty set under key 0 is not the same as no key, and the copy must keep that difference.
    working.filterInclusions[0] = {};
    working.accountCurrencies[7] = 100045;
    working.leaveOutUncleared = 1;

    Storage::Block a, b;
    plain.write(a);
    working.write(b);
    EXPECT_EQ(a.fields, b.fields);

    const Budget copy = working;
    EXPECT_EQ(copy.filterExclusions, working.filterExclusions);
    EXPECT_EQ(copy.filterInclusions, working.filterInclusions);
    EXPECT_EQ(copy.accountCurrencies, working.accountCurrencies);
    EXPECT_EQ(copy.leaveOutUncleared, 1);
}

TEST_F(BudgetTest, TypeNameAndIconSlots) {
    Budget b;
    b.title = "Named";
    b.iconValue = 4;
    // Looked at through the base class, as code that handles entries of mixed types sees it.
    const Storage::Entry& entry = b;
    EXPECT_EQ(entry.typeCode(), EntryType::kBudget);
    EXPECT_EQ(entry.name(), "");  // a budget offers neither to the rows
    EXPECT_EQ(entry.icon(), 0);
    EXPECT_FALSE(entry.hasParent());
    EXPECT_TRUE(entry.references(kAccessEdit).empty());
}

}  // namespace
}  // namespace moxel
