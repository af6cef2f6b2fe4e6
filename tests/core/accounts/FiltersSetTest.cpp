/*
 * Checks that a FiltersSet starts blank, keeps its attributes when stored and read back, and
 * copies by value. The storage tests put a set in the fixture's PlanStore, either whole through
 * addEntry or as hand-made fields through storeRaw, and read it back by id. Raw fields let a test
 * plant shapes that a normal save would not give, such as a short list.
 */
#include <gtest/gtest.h>

#include "PlanStore.h"
#include "accounts/FiltersSet.h"

namespace moxel {
namespace {

using test::bytes;

class FiltersSetTest : public ::testing::Test {
  protected:
    std::shared_ptr<FiltersSet> live(int64_t id) { return t.store->getFiltersSet(id); }

    test::PlanStore t;
};

TEST_F(FiltersSetTest, NewSet) {
    const FiltersSet set;
    EXPECT_EQ(set.id(), 0);
    EXPECT_TRUE(set.title.empty());
    EXPECT_TRUE(set.comment.empty());
    EXPECT_EQ(set.iconValue, 0);
    EXPECT_EQ(set.flags, (std::array<uint8_t, 8>{}));
    EXPECT_TRUE(set.filters.empty());
    EXPECT_EQ(set.typeCode(), EntryType::kFilterSet);
    EXPECT_FALSE(set.hasParent());
    EXPECT_TRUE(set.references(kAccessEdit).empty());
    EXPECT_TRUE(set.references(kAccessView).empty());
}

TEST_F(FiltersSetTest, EveryAttributeRoundTripsThroughTheStore) {
    FiltersSet set;
    set.title = "Groceries, not cash";
    set.comment = "weekly";
    set.iconValue = 31;
    set.flags = {1, 2, 3, 4, 5, 6, 7, 8};  // only byte 0 means something; the rest is kept
    // Kind 42 is given as a bare number and the reserved bytes are not zero, so the list must keep
    // item contents as they are.
    FilterItem odd(99, 42, 0x00000000);
    odd.reserved = {0xAB, 0xCD};
    // The first and last items are equal: duplicates and their order must survive.
    set.filters = {FilterItem(5, FilterKind::kCategory), FilterItem(6, FilterKind::kAccount, 1),
                   odd, FilterItem(5, FilterKind::kCategory)};

    const int64_t id = t.store->addEntry(set);
    ASSERT_NE(id, 0);
    auto stored = live(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id(), id);
    EXPECT_EQ(stored->title, set.title);
    EXPECT_EQ(stored->comment, set.comment);
    EXPECT_EQ(stored->iconValue, 31);
    EXPECT_EQ(stored->flags, set.flags);
    EXPECT_EQ(stored->filters, set.filters);
    EXPECT_EQ(stored->icon(), 31);
    EXPECT_EQ(stored->name(), "Groceries, not cash");

    // Checking the raw fields as well catches a write and a read that are wrong in the same way
    // and cancel out.
    const auto fields = t.fieldsOf(EntryType::kFilterSet, id);
    EXPECT_EQ(fields.at(Field::kName), "Groceries, not cash");
    EXPECT_EQ(fields.at(405), "weekly");
    // The icon takes eight bytes, low byte first.
    EXPECT_EQ(fields.at(Field::kIcon), bytes({31, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(fields.at(-1), bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    // Four items of 16 bytes each.
    EXPECT_EQ(fields.at(59).size(), 64u);
}

TEST_F(FiltersSetTest, MissingOrMisSizedAttributesReadAsDefaults) {
    t.storeRaw(EntryType::kFilterSet, 10, {{Field::kName, "bare"}});
    // Seven flag bytes and four icon bytes, where eight are expected. Both hold nonzero data, so
    // reading zeros shows that a field of the wrong size is dropped whole.
    t.storeRaw(EntryType::kFilterSet, 11,
               {{-1, bytes({1, 1, 1, 1, 1, 1, 1})}, {Field::kIcon, bytes({9, 0, 0, 0})}});
    for (int64_t id : {10, 11}) {
        auto set = live(id);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->flags[FiltersSet::kFavouriteByte], 0);
        EXPECT_EQ(set->iconValue, 0);
        EXPECT_TRUE(set->filters.empty());
    }
}

TEST_F(FiltersSetTest, AListCutShortKeepsItsWholeItems) {
    std::string list;
    FilterItem(7, FilterKind::kTag).appendTo(list);
    FilterItem(7, FilterKind::kTag).appendTo(list);
    // From no stray bytes up to one short of a whole item.
    for (size_t rest = 0; rest < FilterItem::kSize; ++rest) {
        const int64_t id = 20 + static_cast<int64_t>(rest);
        t.storeRaw(EntryType::kFilterSet, id, {{59, list + std::string(rest, '\x01')}});
        auto set = live(id);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->filters, (FilterList{FilterItem(7, FilterKind::kTag),
                                            FilterItem(7, FilterKind::kTag)}))
            << rest;
    }
}

TEST_F(FiltersSetTest, ACopyIsIndependent) {
    FiltersSet set;
    set.filters = {FilterItem(1, FilterKind::kPayee)};
    set.setId(5);
    FiltersSet copy = set;
    // Growing the list and changing an item in place would each show up in the original if the two
    // shared storage.
    copy.filters.push_back(FilterItem(2, FilterKind::kPayee));
    copy.filters[0].exclude = 1;
    EXPECT_EQ(copy.id(), 5);
    ASSERT_EQ(set.filters.size(), 1u);
    EXPECT_EQ(set.filters[0].exclude, 0);
}

}  // namespace
}  // namespace moxel
