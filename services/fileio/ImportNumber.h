#pragma once

#include <string_view>

namespace moxel {

// An amount as a bank file writes it: decimal digits are kept, the given character followed by
// a digit is the decimal point, a minus sign counts only before any kept character, and an
// amount in parentheses, "(12.00)", is negative as accountants write it. Every other character
// (thousands separators, currency signs, blanks, a plus sign) is dropped. 0 when no number is
// left or it has two decimal points.
double parseImportNumber(std::string_view text, char decimalSeparator);

}  // namespace moxel
