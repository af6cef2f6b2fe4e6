/*
 * Prints doubles for export through snprintf, then corrects the sign of a zero, the separator and,
 * in formatDecimal, the trailing zeros. Both public functions limit the decimals to 0 through 30
 * before calling printed, whose fixed buffer relies on it.
 */
#include "ExportNumbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace moxel {

namespace {

constexpr int kSignificantDigits = 15;
constexpr int kMostDecimals = 30;

std::string printed(double value, int decimals, char decimalSeparator) {
    if (!std::isfinite(value))
        value = 0.0;
    // The largest double has 309 digits before the point; with sign, point, 30 decimals and
    // terminator that makes 342 bytes.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text(buffer);
    // No "-0.00": a value that rounds to zero has no sign.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    if (decimalSeparator != '.') {
        if (const size_t point = text.find('.'); point != std::string::npos)
            text[point] = decimalSeparator;
    }
    return text;
}

}  // namespace

std::string formatFixed(double value, int decimals, char decimalSeparator) {
    decimals = std::clamp(decimals, 0, kMostDecimals);
    // Half away from zero at the last decimal, as money is rounded in the books.
    const double scale = std::pow(10.0, decimals);
    // 0.125 at two decimals scales to 12.5, rounds to 13 and prints as 0.13.
    const double scaled = value * scale;
    if (std::isfinite(scaled) && std::fabs(scaled) < 1e15)
        value = std::round(scaled) / scale;
    return printed(value, decimals, decimalSeparator);
}

std::string formatDecimal(double value, int minDecimals, char decimalSeparator) {
    minDecimals = std::clamp(minDecimals, 0, kMostDecimals);
    int decimals = minDecimals;
    if (std::isfinite(value) && value != 0.0) {
        const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
        // 1234 has magnitude 3 and gets 11 decimals, 15 digits in all; the zeros among them are
        // cut below.
        decimals = std::clamp(kSignificantDigits - 1 - magnitude, minDecimals, kMostDecimals);
    }
    std::string text = printed(value, decimals, '.');
    if (const size_t point = text.find('.'); point != std::string::npos) {
        size_t keep = text.size();
        while (keep > point + 1 + static_cast<size_t>(minDecimals) && text[keep - 1] == '0') --keep;
        if (keep == point + 1)
            --keep;
        text.resize(keep);
        // When the point was cut too, no separator is left to replace.
        if (decimalSeparator != '.' && keep > point)
            text[point] = decimalSeparator;
    }
    return text;
}

}  // namespace moxel
