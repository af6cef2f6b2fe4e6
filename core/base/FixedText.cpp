#include "base/FixedText.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace moxel {

namespace {

// "00" to "99": two digits per division halves the divisions, which cost most of a text.
constexpr struct DigitPairs {
    char text[200];
    constexpr DigitPairs() : text() {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
} kDigitPairs;

}  // namespace

char* writeDigits(uint64_t number, size_t least, char* end) {
    char* at = end;
    // Eight digits at a time while the number is past 32 bits: below, the divisions are cheaper.
    while (number > UINT32_MAX) {
        auto low = static_cast<uint32_t>(number % 100'000'000);
        number /= 100'000'000;
        for (int i = 0; i < 4; ++i) {
            at -= 2;
            std::memcpy(at, kDigitPairs.text + 2 * (low % 100), 2);
            low /= 100;
        }
    }
    auto rest = static_cast<uint32_t>(number);
    while (rest >= 100) {
        at -= 2;
        std::memcpy(at, kDigitPairs.text + 2 * (rest % 100), 2);
        rest /= 100;
    }
    if (rest >= 10) {
        at -= 2;
        std::memcpy(at, kDigitPairs.text + 2 * rest, 2);
    } else {
        *--at = static_cast<char>('0' + rest);
    }
    while (static_cast<size_t>(end - at) < least) *--at = '0';
    return at;
}

char* writeFixed(double value, int precision, char* end) {
    constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    constexpr uint64_t kWholeTens[] = {1, 10, 100, 1000, 10'000, 100'000, 1'000'000};
    if (precision < 0 || precision > 6)
        return nullptr;
    const double magnitude = std::fabs(value);
    if (!(magnitude < 1e18))
        return nullptr;
    // Both parts are exact: the bits of a double below its units are a double of their own.
    // (Conversions truncate; below 10^18 they stand in for trunc and floor, which cost more.)
    const auto wholeSigned = static_cast<int64_t>(magnitude);
    const double fraction = magnitude - static_cast<double>(wholeSigned);
    auto whole = static_cast<uint64_t>(wholeSigned);
    // Below 10^6 the product is within 2^-34 of the exact one, and its distance to the whole
    // number below it is exact; so away from a half it rounds as the exact product would.
    const double scaled = fraction * kTens[precision];
    const auto below = static_cast<uint32_t>(scaled);
    const double rest = scaled - below;
    if (std::fabs(rest - 0.5) < 1e-9)
        return nullptr;
    uint64_t decimals = below + (rest > 0.5 ? 1u : 0u);
    if (decimals == kWholeTens[precision]) {
        decimals = 0;
        ++whole;
    }
    char* at = end;
    if (precision > 0) {
        at = writeDigits(decimals, static_cast<size_t>(precision), at);
        *--at = '.';
    }
    at = writeDigits(whole, 1, at);
    if (std::signbit(value))
        *--at = '-';
    return at;
}

}  // namespace moxel
