#pragma once

// The currencies every new database starts with. Row i becomes the currency with id
// kFirstBuiltInCurrencyId + i, so the order of the rows must never change.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "accounts/Currency.h"

namespace moxel {

struct CurrencyCodeRow {
    std::string_view code;  // three upper-case ASCII letters, unique in the table
    std::string_view name;  // English, ASCII
};

constexpr size_t kCurrencyCodeCount = 186;
// Rows 0 to 2 (USD, EUR, GBP) start as favourites; the rest follow in code order.
constexpr size_t kBuiltInFavoriteCount = 3;

extern const std::array<CurrencyCodeRow, kCurrencyCodeCount> CurrencyCodeTable;

// The currency a new database makes from one row, not yet stored: its id, code, name, the code
// and one space as symbol (before the number), 2 decimals, not removable.
// REQUIRES: row < kCurrencyCodeCount.
Currency builtInCurrency(size_t row);

}  // namespace moxel
