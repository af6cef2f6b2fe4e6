/*
 * Checks which rows of a tree a text search leaves visible, first by matching one cell against a
 * search text and then by filtering a small tree and reading back the ids of its visible children.
 * The matcher upper-cases the cell alone, so it needs a search text already in upper case, while
 * the tree filter takes one in any letter case. Upper-casing follows the default locale, which the
 * last test changes and puts back.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "RowFilter.h"
#include "rows/Node.h"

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
        {"K B", "park bench", true},
        {"BANKS", "bank", false},
        {"ÄP", "Äpfel", true},
        {"STRASSE", "straße", true},  // the locale's upper case of ß
        {"BANK", "Café bank", true},  // an ASCII match in a cell with other letters
        {"CAFE", "Café", false},
        {"SSE", "Maße", true},  // a match only through the upper case of ß
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utils::RowTextContains(c.search, c.cell), c.contains)
            << c.search << " / " << c.cell;
    }
}

// A root with the rows Rent (favourite), Food and a group holding Rent share.
std::shared_ptr<moxel::Node> shoppingTree() {
    auto root = std::make_shared<moxel::Node>(moxel::RowKind::kRoot, 0);
    auto row = [](int64_t kind, int64_t id, const char* text, uint8_t favourite) {
        auto r = std::make_shared<moxel::Node>(kind, id);
        r->textCells[9].text = text;
        r->favorite = favourite;
        return r;
    };
    root->children.push_back(row(406, 1, "Rent", 1));
    root->children.push_back(row(406, 2, "Food", 0));
    // The group has id 0 and a kind other than the 406 given to the filter, so it shows as 0 in
    // the expected ids.
    auto group = row(3, 0, "Household", 0);
    group->children.push_back(row(406, 3, "Rent share", 0));
    root->children.push_back(group);
    return root;
}

std::vector<int64_t> visibleIds(const moxel::Node& row) {
    std::vector<int64_t> ids;
    for (const auto& child : row.visibleChildren) ids.push_back(child->id);
    return ids;
}

TEST(RowFilterTest, FiltersRowsByTheSearchTextInAnyLetterCase) {
    auto root = shoppingTree();
    Utils::FilterRowsByText(*root, QString(), 406, moxel::Favourites::kAll);
    EXPECT_EQ(visibleIds(*root), (std::vector<int64_t>{1, 2, 0}));

    Utils::FilterRowsByText(*root, QStringLiteral("rEnT"), 406, moxel::Favourites::kAll);
    // "Household" does not hold the text, yet the group stays, with its matching child 3 as its
    // one visible row.
    EXPECT_EQ(visibleIds(*root), (std::vector<int64_t>{1, 0}));
    EXPECT_EQ(visibleIds(*root->children.back()), (std::vector<int64_t>{3}));

    Utils::FilterRowsByText(*root, QString(), 406, moxel::Favourites::kOnly);
    // The group goes too, as its only child is no favourite.
    EXPECT_EQ(visibleIds(*root), (std::vector<int64_t>{1}));
}

TEST(RowFilterTest, TurkishUpperCaseOfIIsNotI) {
    // The default locale belongs to the whole process, so it must be put back for later tests; the
    // EXPECT checks do not leave the function, so the last line is reached even after a failure.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    EXPECT_FALSE(Utils::RowTextContains("FIL", "fil"));  // "fil" is "FİL" in Turkish
    EXPECT_TRUE(Utils::RowTextContains(QLocale().toUpper("fil").toStdString(), "fil"));
    QLocale::setDefault(previous);
}

}  // namespace
