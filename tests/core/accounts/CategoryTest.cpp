/*
 * Checks a category record on its own, with no store behind it: its defaults, which parents count
 * as references, and how it passes through a Storage::Block. Some tests write a record and read it
 * back, others put raw bytes into the block first, so both the stored layout and the handling of
 * malformed fields are fixed here.
 */
#include <gtest/gtest.h>

#include "accounts/Category.h"
#include "format/Bytes.h"

namespace moxel {
namespace {

namespace F = CategoryField;

TEST(CategoryTest, NewCategoryIsEmpty) {
    Category c;
    EXPECT_EQ(c.typeCode(), EntryType::kCategory);
    EXPECT_TRUE(c.hasParent());
    EXPECT_EQ(c.id(), 0);
    EXPECT_EQ(c.budgetMode, kBudgetNone);
    EXPECT_EQ(c.favorite, 0);
    EXPECT_EQ(c.budgetAmount, 0.0);
    EXPECT_TRUE(c.periodBudgets.empty());
    EXPECT_TRUE(c.references(kAccessView).empty());
}

TEST(CategoryTest, ParentsAboveTheDirectoryRangeAreReferences) {
    Category c;
    // Ids up to kLastReserved stand for directories and yield no reference.
    c.setParentId(CategoryDirectory::kLastReserved);
    EXPECT_TRUE(c.references(kAccessEdit).empty());
    c.setParentId(CategoryDirectory::kPayees);
    EXPECT_TRUE(c.references(kAccessEdit).empty());
    c.setParentId(1001);
    using Refs = std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>>;
    EXPECT_EQ(c.references(kAccessEdit), (Refs{{{EntryType::kCategory, 1001}}}));
}

TEST(CategoryTest, WriteAndReadKeepEveryField) {
    Category c;
    c.setId(5000);
    c.setParentId(CategoryDirectory::kProjects);
    c.categoryName = "Garden";
    c.comment = "outside";
    c.iconValue = -12;
    c.budgetAmount = 250.5;
    c.budgetMode = kBudgetAmount;
    c.favorite = 1;
    c.periodBudgets = {{-3, 1.5}, {7, -2.0}, {202401, 100.0}};
    Storage::Block b;
    c.write(b);
    Category read;
    read.read(b);
    EXPECT_EQ(read.id(), 5000);
    EXPECT_EQ(read.parentId(), CategoryDirectory::kProjects);
    EXPECT_EQ(read.name(), "Garden");
    EXPECT_EQ(read.comment, "outside");
    EXPECT_EQ(read.icon(), -12);
    EXPECT_EQ(read.budgetAmount, 250.5);
    EXPECT_EQ(read.budgetMode, kBudgetAmount);
    EXPECT_EQ(read.favorite, 1);
    EXPECT_EQ(read.periodBudgets, c.periodBudgets);

    // Both objects are reused on purpose: the block still holds three budgets from the first write
    // and so does the record being read, so neither may keep old ones.
    c.periodBudgets.clear();
    c.write(b);
    read.read(b);
    EXPECT_TRUE(read.periodBudgets.empty());
}

TEST(CategoryTest, FlagsNeedExactlyEightBytes) {
    Storage::Block b;
    // The length is passed because the literal holds zero bytes. Four bytes are ignored whole,
    // even though the first two would give a mode and a favourite.
    b.fields[F::kFlags] = std::string("\x02\x01\x00\x00", 4);
    Category c;
    c.read(b);
    EXPECT_EQ(c.budgetMode, kBudgetNone);
    EXPECT_EQ(c.favorite, 0);
    b.fields[F::kFlags] = std::string("\x02\x01\x00\x00\x00\x00\x00\x00", 8);
    c.read(b);
    EXPECT_EQ(c.budgetMode, kBudgetAuto);
    EXPECT_EQ(c.favorite, 1);
}

TEST(CategoryTest, PeriodBudgetsDropATailAndKeepTheFirstOfAKey) {
    std::string records;
    putI32(records, 5);
    putDouble(records, 1.0);
    putI32(records, 5);
    putDouble(records, 2.0);
    putI32(records, 9);
    putDouble(records, 3.0);
    Storage::Block b;
    // A record is a 4-byte key and an 8-byte double, 12 bytes. The second complete one repeats key
    // 5, so 1.0 stands and 2.0 is dropped.
    b.fields[F::kPeriodBudgets] = records.substr(0, 30);  // two records and 6 stray bytes
    Category c;
    c.read(b);
    EXPECT_EQ(c.periodBudgets, (std::map<int32_t, double>{{5, 1.0}}));

    b.fields[F::kPeriodBudgets] = records;
    c.read(b);
    EXPECT_EQ(c.periodBudgets, (std::map<int32_t, double>{{5, 1.0}, {9, 3.0}}));
    Storage::Block out;
    c.write(out);
    // Two distinct keys at 12 bytes, where the input had 36.
    EXPECT_EQ(out.fields.at(F::kPeriodBudgets).size(), 24u);  // key 5 once
}

}  // namespace
}  // namespace moxel
