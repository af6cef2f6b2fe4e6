/*
 * Checks the built-in currency table first as plain data, then through the entries made from its
 * rows. The data tests cover row order, unique codes and name limits. The conversion test turns a
 * row into a Currency whose id is 100000 plus the row number. The store test saves a currency for
 * every row and shows that the table's order carries over to the listing and that removal is
 * refused.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "CurrencyFixture.h"
#include "accounts/CurrencyTable.h"

namespace moxel {
namespace {

TEST(CurrencyTable, HoldsUniqueCodesWithFavouritesFirstThenCodeOrder) {
    ASSERT_EQ(CurrencyCodeTable.size(), 186u);
    std::set<std::string_view> codes;
    for (const auto& row : CurrencyCodeTable) {
        // insert() reports false in second when the code is already in the set, so a duplicate row
        // fails here and prints its code.
        EXPECT_TRUE(codes.insert(row.code).second) << row.code;
        ASSERT_EQ(row.code.size(), 3u);
        for (char ch : row.code) EXPECT_TRUE(ch >= 'A' && ch <= 'Z') << row.code;
        EXPECT_FALSE(row.name.empty()) << row.code;
        EXPECT_LE(row.name.size(), 35u) << row.code;
        // Plain ASCII only. A byte of 128 or more is negative where char is signed and above 126
        // where it is unsigned, so both bounds are needed to reject it on every platform.
        for (char ch : row.name) EXPECT_TRUE(ch > 0 && ch < 127) << row.code;
    }
    EXPECT_EQ(CurrencyCodeTable[0].code, "USD");
    EXPECT_EQ(CurrencyCodeTable[0].name, "United States Dollar");
    EXPECT_EQ(CurrencyCodeTable[1].code, "EUR");
    EXPECT_EQ(CurrencyCodeTable[1].name, "Euro");
    EXPECT_EQ(CurrencyCodeTable[2].code, "GBP");
    EXPECT_EQ(CurrencyCodeTable[2].name, "British Pound Sterling");
    // Rows 0 to 2 are the favourites and stand outside the alphabetical order. Starting at 4 makes
    // rows 3 and 4 the first pair compared; starting at 3 would compare GBP with AED and fail.
    for (size_t i = 4; i < CurrencyCodeTable.size(); ++i) {
        EXPECT_LT(CurrencyCodeTable[i - 1].code, CurrencyCodeTable[i].code) << i;
    }
    EXPECT_EQ(CurrencyCodeTable[3].code, "AED");
    EXPECT_EQ(CurrencyCodeTable[185].code, "ZWL");
}

TEST(CurrencyTable, NamesOfTheSpecialRows) {
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"BTC", "Bitcoin"},
        {"CLF", "Chilean Unit of Account (UF)"},
        {"CNH", "Chinese Yuan (Offshore)"},
        {"ETH", "Etherium"},
        {"IMP", "Manx pound"},
        {"XAU", "Gold Ounce"},
        {"XDR", "Special Drawing Rights"},
        {"AFN", "Afghan Afghani"},
        {"ZAR", "South African Rand"},
        {"ZWL", "Zimbabwean Dollar"},
    };
    for (const auto& [code, name] : rows) {
        // Without this flag a code missing from the table would pass unnoticed, because the name
        // check runs only on a match.
        bool found = false;
        for (const auto& row : CurrencyCodeTable) {
            if (row.code == code) {
                EXPECT_EQ(row.name, name);
                found = true;
            }
        }
        EXPECT_TRUE(found) << code;
    }
}

TEST(CurrencyTable, BuiltInCurrencyOfARow) {
    const Currency silver = builtInCurrency(171);
    EXPECT_EQ(silver.id(), 100171);
    EXPECT_EQ(silver.code, "XAG");
    EXPECT_EQ(silver.displayName, "Silver Ounce");
    // The symbol is the code followed by a space, so code and symbol differ by that one trailing
    // character.
    EXPECT_EQ(silver.symbol, "XAG ");
    EXPECT_EQ(silver.options.type, 0);
    EXPECT_EQ(silver.options.decimals, 2);
    EXPECT_FALSE(silver.options.favorite);
    EXPECT_FALSE(silver.options.rightAlign);
    EXPECT_TRUE(silver.options.notRemovable);

    for (size_t row = 0; row < 3; ++row) EXPECT_TRUE(builtInCurrency(row).options.favorite);
    EXPECT_EQ(builtInCurrency(0).id(), 100000);
    EXPECT_EQ(builtInCurrency(185).id(), 100185);
}

class CurrencyTableStoreTest : public CurrencyFixture {};

TEST_F(CurrencyTableStoreTest, BuiltInCurrenciesCannotBeRemoved) {
    for (size_t row = 0; row < kCurrencyCodeCount; ++row) {
        ASSERT_TRUE(storage->updateEntry(builtInCurrency(row))) << row;
    }
    const auto all = currencies->list();
    ASSERT_EQ(all.size(), 186u);
    // The listing comes in id order, so front and back are table rows 0 and 185.
    EXPECT_EQ(all.front()->id(), 100000);
    EXPECT_EQ(all.back()->id(), 100185);
    for (const auto& c : all) {
        EXPECT_TRUE(c->options.notRemovable);
        EXPECT_EQ(c->options.decimals, 2);
    }
    EXPECT_FALSE(currencies->remove(100000));
    EXPECT_FALSE(currencies->remove(100185));
    EXPECT_EQ(currencies->list().size(), 186u);
    // No entry has id 99, so this refusal is for an unknown id, not for a protected currency.
    EXPECT_FALSE(currencies->remove(99));
}

}  // namespace
}  // namespace moxel
