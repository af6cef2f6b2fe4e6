#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/OutOfLine.h"

namespace moxel {
namespace {

// An empty holder reads as an empty value; a value that is set or edited to empty is dropped,
// and holders compare by what they hold.
TEST(OutOfLineTest, EmptyValuesAreNotHeld) {
    OutOfLine<std::vector<int64_t>> ids;
    EXPECT_TRUE(ids.empty());
    EXPECT_TRUE(ids.get().empty());
    ids.set({});
    EXPECT_TRUE(ids.empty());
    ids.edit([](std::vector<int64_t>& v) { v.push_back(7); });
    EXPECT_FALSE(ids.empty());
    EXPECT_EQ(ids.get(), (std::vector<int64_t>{7}));
    ids.edit([](std::vector<int64_t>& v) { v.clear(); });
    EXPECT_TRUE(ids.empty());
    ids.edit([](std::vector<int64_t>&) {});  // an edit that leaves it empty holds nothing
    EXPECT_TRUE(ids.empty());
    ids.set({1, 2});
    ids.set({3});
    EXPECT_EQ(ids.get(), (std::vector<int64_t>{3}));
    ids.clear();
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(ids, OutOfLine<std::vector<int64_t>>());
}

// A copy owns its own value: changing either side leaves the other as it was.
TEST(OutOfLineTest, CopiesAreDeepAndCompareByValue) {
    OutOfLine<std::map<int64_t, std::string>> a;
    a.edit([](auto& rows) { rows[1] = "one"; });
    OutOfLine<std::map<int64_t, std::string>> b = a;
    EXPECT_EQ(a, b);
    EXPECT_NE(&a.get(), &b.get());
    b.edit([](auto& rows) { rows[2] = "two"; });
    EXPECT_EQ(a.get().size(), 1u);
    EXPECT_NE(a, b);
    a = b;
    EXPECT_EQ(a, b);
    b.edit([](auto& rows) { rows.erase(1); });
    EXPECT_EQ(a.get().size(), 2u);
    EXPECT_EQ(b.get().size(), 1u);
    a = OutOfLine<std::map<int64_t, std::string>>();  // copying an empty one empties the holder
    EXPECT_TRUE(a.empty());
    OutOfLine<std::map<int64_t, std::string>> moved = std::move(b);
    EXPECT_EQ(moved.get().at(2), "two");
}

}  // namespace
}  // namespace moxel
