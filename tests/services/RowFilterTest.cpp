#include <gtest/gtest.h>

#include "RowFilter.h"

namespace {

TEST(RowFilterTest, TheCellIsUpperCasedLikeTheSearchText) {
    const struct {
        const char* search;
        const char* cell;
        bool contains;
    } cases[] = {
        {"BANK", "Savings bank", true},
        {"ÄPFEL", "Äpfel und Birnen", true},
        {"ÄPFEL", "äpfel", true},
        {"", "anything", true},
        {"BANK", "Savings", false},
        {"bank", "Savings bank", false},  // the search text comes upper-cased
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utils::RowTextContains(c.search, c.cell), c.contains)
            << c.search << " / " << c.cell;
    }
}

}  // namespace
