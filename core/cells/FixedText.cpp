#include "cells/FixedText.h"

#include <cmath>
#include <cstdint>

namespace moxel::RowCells {

char* writeFixed(double value, int precision, char* end) {
    constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    constexpr uint64_t kWholeTens[] = {1, 10, 100, 1000, 10'000, 100'000, 1'000'000};
    if (precision < 0 || precision > 6)
        return nullptr;
    const double magnitude = std::fabs(value);
    if (!(magnitude < 1e18))
        return nullptr;
    // Both parts are exact: the bits of a double below its units are a double of their own.
    const double wholePart = std::trunc(magnitude);
    const double fraction = magnitude - wholePart;
    // Below 10^6 the product is within 2^-34 of the exact one, and its distance to the whole
    // number below it is exact; so away from a half it rounds as the exact product would.
    const double scaled = fraction * kTens[precision];
    const double below = std::floor(scaled);
    const double rest = scaled - below;
    if (std::fabs(rest - 0.5) < 1e-9)
        return nullptr;
    uint64_t decimals = static_cast<uint64_t>(below) + (rest > 0.5 ? 1 : 0);
    uint64_t whole = static_cast<uint64_t>(wholePart);
    if (decimals == kWholeTens[precision]) {
        decimals = 0;
        ++whole;
    }
    char* at = end;
    for (int i = 0; i < precision; ++i) {
        *--at = static_cast<char>('0' + decimals % 10);
        decimals /= 10;
    }
    if (precision > 0)
        *--at = '.';
    do {
        *--at = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    if (std::signbit(value))
        *--at = '-';
    return at;
}

}  // namespace moxel::RowCells
