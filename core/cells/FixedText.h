#pragma once

// printf's fixed texts ("%.6f" and fewer decimals) without printf: every money cell of a register
// carries its raw value as one, and the general route costs some six hundred instructions.

#include <cstddef>

namespace moxel::RowCells {

// Room for the longest text writeFixed makes: a sign, 19 whole digits, a point and 6 decimals.
constexpr size_t kFixedTextRoom = 32;

// Writes the "%.<precision>f" text of the value (the exact binary value rounded, halves to even)
// so that it ends at `end`, and returns where it begins. Null where the caller must take the
// general route: a precision past 0..6, a magnitude of 10^18 or more, NaN, and values whose scaled
// fraction lies within a hair of a half, where the exact value decides.
// REQUIRES: end - kFixedTextRoom is writable.
char* writeFixed(double value, int precision, char* end);

}  // namespace moxel::RowCells
