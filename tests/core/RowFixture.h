#pragma once

// A model store with a formatter whose texts show which value and limits the row model asked
// for, a currency "$" with two decimals, and helpers that make rows and read their cells.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "ModelStore.h"
#include "rows/RowCells.h"

namespace moxel::test {

// Numbers with '.' and no grouping, trailing zeros dropped down to the least decimals; dates,
// times and seconds as "D<day>", "T<ms>" and "U<seconds>".
class RowFormatter : public Settings::IFormatter {
  public:
    std::string formatNumber(double value, int32_t least, int32_t greatest) const override {
        char text[512];
        std::snprintf(text, sizeof text, "%.*f", greatest, value);
        std::string s = text;
        for (int i = least; i < greatest && s.back() == '0'; ++i) s.pop_back();
        if (s.back() == '.')
            s.pop_back();
        return s;
    }
    std::string formatDate(int32_t day) const override { return "D" + std::to_string(day); }
    std::string formatTime(uint32_t ms) const override { return "T" + std::to_string(ms); }
    std::string formatDateTime(DayTime value) const override {
        return formatDate(value.days) + " " + formatTime(value.ms);
    }
    std::string formatUnixTime(int32_t seconds) const override {
        return "U" + std::to_string(seconds);
    }
};

// Case-insensitive ASCII order, as the views' collator orders plain letters.
inline int compareFolded(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

class RowFixture : public ::testing::Test {
  protected:
    RowFixture() {
        m.settings->formatter = std::make_shared<RowFormatter>();
        Currency dollar;
        dollar.displayName = "Dollar";
        dollar.symbol = "$";
        dollar.options.decimals = 2;
        usd = m.currencies->add(dollar);
        Currency euro;
        euro.displayName = "Euro";
        euro.symbol = " EUR";
        euro.options.decimals = 2;
        euro.options.rightAlign = true;
        eur = m.currencies->add(euro);
    }

    int64_t addAccount(const std::string& name, int64_t currency, int64_t icon = 0) {
        Account a = ModelStore::account(name);
        a.currencyId = currency;
        a.iconValue = icon;
        const int64_t id = m.accounts->add(a);
        EXPECT_NE(id, 0);
        return id;
    }
    int64_t addCategory(const std::string& name, int64_t icon = 0,
                        int64_t parent = CategoryDirectory::kCategories) {
        Category c;
        c.categoryName = name;
        c.iconValue = icon;
        c.setParentId(parent);
        const int64_t id = m.categories->add(c);
        EXPECT_NE(id, 0);
        return id;
    }

    // A row for the entry, as a builder makes it.
    static Node::Ptr rowOf(std::shared_ptr<Storage::Entry> entry) {
        return std::make_shared<Node>(std::move(entry));
    }
    // A root holding the row, filled with the tags.
    Node::Ptr fill(const Node::Ptr& row, const std::set<int>& tags, int64_t currency = 0) {
        auto root = std::make_shared<Node>(RowKind::kRoot, 0);
        root->children.push_back(row);
        RowCells::Fill(*root, tags, m.store, m.rowCollections(), currency);
        return root;
    }

    static bool has(const Node& row, int tag) { return row.textCells.count(tag) != 0; }
    static std::string text(const Node& row, int tag) {
        auto it = row.textCells.find(tag);
        return it == row.textCells.end() ? "<none>" : it->second.text.str();
    }

    ModelStore m;
    int64_t usd = 0;
    int64_t eur = 0;
};

}  // namespace moxel::test
