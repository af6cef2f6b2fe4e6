#include "base/DecimalRounding.h"

#include <charconv>
#include <cmath>
#include <string>

namespace moxel {

namespace {
constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
}  // namespace

bool roundScaledHalfAwayFromZero(double magnitude, int decimals, unsigned long long& scaled) {
    if (decimals < 0 || decimals > 6 || !(magnitude >= 0))
        return false;
    // The text differs from the double by at most 5e-15 of it (a cut to 15 digits), so below
    // 10^12 the scaled text lies within 0.006 of the scaled double: only near a half can the
    // two round apart.
    const double value = magnitude * kTens[decimals];
    if (!(value < 1e12))
        return false;
    const double whole = std::floor(value);
    const double fraction = value - whole;
    if (std::fabs(fraction - 0.5) < 0.01)
        return false;
    scaled = static_cast<unsigned long long>(whole) + (fraction > 0.5 ? 1 : 0);
    return true;
}

double roundHalfAwayFromZero(double value, int decimals) {
    if (!std::isfinite(value) || decimals < 0)
        return value;
    // The quotient of two exact integers is rounded once, to the double nearest the decimal,
    // as reading the rounded text back gives it.
    unsigned long long scaled = 0;
    if (roundScaledHalfAwayFromZero(std::fabs(value), decimals, scaled)) {
        const double magnitude = static_cast<double>(scaled) / kTens[decimals];
        return std::signbit(value) ? -magnitude : magnitude;
    }
    return roundHalfAwayFromZeroByText(value, decimals);
}

double roundHalfAwayFromZeroByText(double value, int decimals) {
    if (!std::isfinite(value) || decimals < 0)
        return value;
    // The longest fixed form of a double (the smallest subnormal) takes 326 characters.
    char buffer[512];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
    if (written.ec != std::errc())
        return value;
    std::string digits(buffer, written.ptr);
    const size_t point = digits.find('.');
    if (point == std::string::npos || digits.size() - point - 1 <= static_cast<size_t>(decimals))
        return value;

    // The decimal text is exact, so a first dropped digit of 5 or more is a half or more.
    const bool up = digits[point + 1 + static_cast<size_t>(decimals)] >= '5';
    digits.resize(decimals == 0 ? point : point + 1 + static_cast<size_t>(decimals));
    if (up) {
        size_t i = digits.size();
        for (; i > 0; --i) {
            char& c = digits[i - 1];
            if (c == '.')
                continue;
            if (c != '9') {
                ++c;
                break;
            }
            c = '0';
        }
        if (i == 0)
            digits.insert(digits.begin(), '1');
    }
    double magnitude = 0.0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), magnitude).ec != std::errc())
        return value;
    return std::signbit(value) ? -magnitude : magnitude;
}

double shownMoney(double value, int decimals) {
    // One unit of the last decimal, divided down in extended precision as the threshold is
    // defined, then held as a double.
    long double unit = 1.0L;
    for (int i = 0; i < decimals; ++i) unit /= 10.0L;
    if (std::fabs(value) < static_cast<double>(unit))
        return 0.0;
    value = roundHalfAwayFromZero(value, decimals);
    return value == 0.0 ? 0.0 : value;
}

}  // namespace moxel
