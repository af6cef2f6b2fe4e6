#include "base/DecimalRounding.h"

#include <charconv>
#include <cmath>
#include <string>

namespace moxel {

double roundHalfAwayFromZero(double value, int decimals) {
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
