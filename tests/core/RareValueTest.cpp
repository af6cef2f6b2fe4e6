#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RareList.h"
#include "RareText.h"

namespace moxel {
namespace {

// A copy owns its own text: changing either side leaves the other as it was, and an empty text
// reads as empty however it came to be.
TEST(RareTextTest, CopiesAreIndependentAndEmptyIsEmpty) {
    RareText a = "weekly";
    RareText b = a;
    b = std::string("monthly");
    EXPECT_EQ(a, "weekly");
    EXPECT_EQ(b, "monthly");
    a.assign("");
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(static_cast<const std::string&>(a), "");
    b = a;
    EXPECT_TRUE(b.empty());
    RareText moved = std::move(b);
    moved = std::string_view("x");
    const std::string& read = moved;
    EXPECT_EQ(read, "x");
}

TEST(RareListTest, EditsAndCopies) {
    RareList<int64_t> tags;
    EXPECT_TRUE(tags.empty());
    const std::vector<int64_t> more{7, 8};
    tags.insert(tags.begin(), more.begin(), more.begin());  // nothing inserted: still empty
    EXPECT_TRUE(tags.empty());
    tags.insert(tags.begin(), more.begin(), more.end());
    tags.push_back(9);
    tags.insert(tags.begin(), more.begin(), more.begin() + 1);
    EXPECT_EQ(tags, (std::vector<int64_t>{7, 7, 8, 9}));
    RareList<int64_t> copy = tags;
    tags.clear();
    EXPECT_TRUE(tags.empty());
    EXPECT_EQ(copy.size(), 4u);
    copy = std::vector<int64_t>{};
    EXPECT_TRUE(copy.empty());
    RareList<std::string> links{"a", ""};
    EXPECT_EQ(links.vec(), (std::vector<std::string>{"a", ""}));
}

}  // namespace
}  // namespace moxel
