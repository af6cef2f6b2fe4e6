#pragma once

// printf's fixed texts ("%.6f" and fewer decimals) without printf: every money cell of a register
// carries its raw value as one, and the general route costs some six hundred instructions.

#include <cstddef>
#include <cstdint>

namespace moxel {

// Room for the longest text writeFixed makes: a sign, 19 whole digits, a point and 6 decimals.
constexpr size_t kFixedTextRoom = 32;

// Writes the number's digits, at least `least` of them (zeros in front), so that they end at
// `end`, and returns where they begin. REQUIRES: max(20, least) bytes before `end` are writable.
char* writeDigits(uint64_t number, size_t least, char* end);

// Writes the "%.<precision>f" text of the value (the exact binary value rounded, halves to even)
// so that it ends at `end`, and returns where it begins. Null where the caller must take the
// general route: a precision past 0..6, a magnitude of 10^18 or more, NaN, and values whose scaled
// fraction lies within a hair of a half, where the exact value decides.
// REQUIRES: end - kFixedTextRoom is writable.
char* writeFixed(double value, int precision, char* end);

}  // namespace moxel
