#pragma once

// Numbers as export files write them: fixed notation, no digit grouping, a leading "-" for
// negative values, never scientific notation, so that no digit is lost.

#include <string>

namespace moxel {

// Exactly `decimals` decimals, rounded half away from zero.
std::string formatFixed(double value, int decimals, char decimalSeparator);
// The value's 15 significant digits, trailing zeros dropped down to `minDecimals` decimals; no
// separator when no decimal is left. 1234 is "1234", 2.5 is "2.5", 0.1 + 0.2 is "0.3".
std::string formatDecimal(double value, int minDecimals, char decimalSeparator);

}  // namespace moxel
