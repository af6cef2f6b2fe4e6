#include "NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/DecimalRounding.h"
#include "base/FixedText.h"

namespace Utils {

namespace {

constexpr int kSignificantDigits = 15;  // what the user's number format shows at most
constexpr int kMostDecimals = 18;

// Adds one unit in the last place of a run of ASCII digits; true when it carried out of the run.
bool incrementDigits(char* digits, size_t count) {
    for (size_t i = count; i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    return true;
}

// The digits of a finite, non-negative value rounded half away from zero to `places` decimals,
// from its shortest decimal text cut to 15 significant digits.
struct RoundedDigits {
    // The whole digits (at least one), then exactly `places` fraction digits. A double has at
    // most 309 whole digits; one more for a carry.
    char digits[310 + 1 + kMostDecimals + 1];
    size_t whole = 0;
    size_t count = 0;
    // Where the digits begin: at the start of the room, or where fromScaled wrote them.
    const char* text = digits;

    // `text` points into the object itself.
    RoundedDigits(const RoundedDigits&) = delete;
    RoundedDigits& operator=(const RoundedDigits&) = delete;

    RoundedDigits(double magnitude, size_t places, bool byText = false) {
        unsigned long long scaled = 0;
        if (!byText &&
            moxel::roundScaledHalfAwayFromZero(magnitude, static_cast<int>(places), scaled)) {
            fromScaled(scaled, places);
            return;
        }
        char text[64];
        const char* end =
            std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific).ptr;
        const char* e = std::find(static_cast<const char*>(text), end, 'e');
        char significant[32];
        size_t n = 0;
        for (const char* c = text; c != e; ++c)
            if (*c != '.')
                significant[n++] = *c;
        const char* exponentText = e + 1;
        const bool negativeExponent = *exponentText == '-';
        if (*exponentText == '-' || *exponentText == '+')
            ++exponentText;
        int exponent = 0;
        std::from_chars(exponentText, end, exponent);
        if (negativeExponent)
            exponent = -exponent;
        if (n > kSignificantDigits) {
            const bool up = significant[kSignificantDigits] >= '5';
            n = kSignificantDigits;
            if (up && incrementDigits(significant, n)) {
                significant[0] = '1';  // the others are all zeros now
                ++exponent;
            }
        }
        // Whole and fraction digits; of the fraction only the digit after the last place kept
        // counts for the rounding.
        const int wholeCount = exponent + 1;
        const size_t fractionRoom = places + 1;
        size_t fraction = 0;
        if (wholeCount <= 0) {
            digits[0] = '0';
            whole = 1;
            const size_t zeros = std::min(static_cast<size_t>(-wholeCount), fractionRoom);
            std::fill_n(digits + 1, zeros, '0');
            fraction = zeros + std::min(n, fractionRoom - zeros);
            std::copy_n(significant, fraction - zeros, digits + 1 + zeros);
        } else if (static_cast<size_t>(wholeCount) >= n) {
            std::copy_n(significant, n, digits);
            std::fill_n(digits + n, static_cast<size_t>(wholeCount) - n, '0');
            whole = static_cast<size_t>(wholeCount);
        } else {
            whole = static_cast<size_t>(wholeCount);
            fraction = std::min(n - whole, fractionRoom);
            std::copy_n(significant, whole + fraction, digits);
        }
        if (fraction < places)
            std::fill_n(digits + whole + fraction, places - fraction, '0');
        count = whole + places;
        const bool up = fraction > places && digits[count] >= '5';
        if (up && incrementDigits(digits, count)) {
            std::memmove(digits + 1, digits, count);
            digits[0] = '1';
            ++whole;
            ++count;
        }
    }

    // The digits of scaled / 10^places, at least one whole digit, written at the end of the
    // room.
    void fromScaled(unsigned long long scaled, size_t places) {
        char* end = digits + sizeof digits;
        text = moxel::writeDigits(scaled, places + 1, end);
        count = static_cast<size_t>(end - text);
        whole = count - places;
    }

    bool zero() const {
        return std::all_of(text, text + count, [](char c) { return c == '0'; });
    }
};

// The plain form "-123.45" of a number made of kept characters; false when it is none.
bool toDouble(const std::string& plain, double& value) {
    size_t digits = 0, points = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        const char c = plain[i];
        if (c == '-' && i == 0)
            continue;
        if (c == '.') {
            ++points;
        } else if (c >= '0' && c <= '9') {
            ++digits;
        } else {
            return false;
        }
    }
    if (digits == 0 || points > 1)
        return false;
    std::string text = plain;
    if (!text.empty() && text.front() == '-')
        text.erase(text.begin());
    if (text.front() == '.')
        text.insert(text.begin(), '0');
    double magnitude = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size())
        return false;
    value = plain.front() == '-' ? -magnitude : magnitude;
    return true;
}

int digitRunAt(const QString& text, qsizetype from) {
    int run = 0;
    while (from + run < text.size() && text[from + run].isDigit()) ++run;
    return run;
}

}  // namespace

DecimalFormat::DecimalFormat(const QLocale& locale)
    : group_(locale.groupSeparator().toStdString()), point_(locale.decimalPoint().toStdString()) {}

void DecimalFormat::write(double value, int places, int drop, std::string& out) const {
    write(value, places, drop, out, false);
}

void DecimalFormat::writeByText(double value, int places, int drop, std::string& out) const {
    write(value, places, drop, out, true);
}

void DecimalFormat::write(double value, int places, int drop, std::string& out,
                          bool byText) const {
    if (std::isnan(value)) {
        out = "NAN";
        return;
    }
    if (std::isinf(value)) {
        out = value < 0 ? "-INF" : "INF";
        return;
    }
    unsigned long long scaled = 0;
    if (!byText && scaledFor(value, places, scaled)) {
        char text[kScaledRoom];
        out.assign(writeScaled(value, scaled, places, drop, text + sizeof text), text + sizeof text);
        return;
    }
    const RoundedDigits rounded(std::fabs(value), static_cast<size_t>(places), byText);
    size_t fraction = static_cast<size_t>(places);
    while (drop > 0 && fraction > 0 && rounded.text[rounded.whole + fraction - 1] == '0') {
        --fraction;
        --drop;
    }
    // Sized once and written in place: a long list formats a number per cell, and appending
    // a character at a time cost more than the digits.
    const bool minus = value < 0 && !rounded.zero();
    const size_t groups = (rounded.whole - 1) / 3;
    out.resize((minus ? 1 : 0) + rounded.whole + groups * group_.size() +
               (fraction > 0 ? point_.size() + fraction : 0));
    char* at = out.data();
    if (minus)
        *at++ = '-';
    // Digits until the next separator: the leading group holds one to three.
    size_t untilGroup = rounded.whole - groups * 3;
    for (size_t i = 0; i < rounded.whole; ++i) {
        if (untilGroup == 0) {
            at = std::copy(group_.begin(), group_.end(), at);
            untilGroup = 3;
        }
        *at++ = rounded.text[i];
        --untilGroup;
    }
    if (fraction > 0) {
        at = std::copy(point_.begin(), point_.end(), at);
        std::copy_n(rounded.text + rounded.whole, fraction, at);
    }
}

bool DecimalFormat::scaledFor(double value, int places, unsigned long long& scaled) const {
    return group_.size() <= kMostSeparatorBytes && point_.size() <= kMostSeparatorBytes &&
           moxel::roundScaledHalfAwayFromZero(std::fabs(value), places, scaled);
}

namespace {

// The whole digits from the last, a separator before every third but the leading one, so that
// they end at `at`; where they begin. Separators of one byte are the common case.
template <class Number>
char* writeGrouped(Number whole, const std::string& group, char* at) {
    const char oneByte = group.size() == 1 ? group.front() : '\0';
    for (int inGroup = 0;; ++inGroup) {
        if (inGroup == 3) {
            if (oneByte != '\0') {
                *--at = oneByte;
            } else {
                at -= group.size();
                std::copy(group.begin(), group.end(), at);
            }
            inGroup = 0;
        }
        *--at = static_cast<char>('0' + whole % 10);
        whole /= 10;
        if (whole == 0)
            return at;
    }
}

}  // namespace

char* DecimalFormat::writeScaled(double value, unsigned long long scaled, int places, int drop,
                                 char* end) const {
    const bool minus = value < 0 && scaled != 0;
    char* at = end;
    while (drop > 0 && places > 0 && scaled % 10 == 0) {
        scaled /= 10;
        --places;
        --drop;
    }
    if (places > 0) {
        unsigned long long unit = 1;
        for (int i = 0; i < places; ++i) unit *= 10;
        at = moxel::writeDigits(scaled % unit, static_cast<size_t>(places), at);
        scaled /= unit;
        if (point_.size() == 1) {
            *--at = point_.front();
        } else {
            at -= point_.size();
            std::copy(point_.begin(), point_.end(), at);
        }
    }
    // Divisions in 32 bits where the whole part fits: they cost less.
    if (scaled <= UINT32_MAX)
        at = writeGrouped(static_cast<uint32_t>(scaled), group_, at);
    else
        at = writeGrouped(scaled, group_, at);
    if (minus)
        *--at = '-';
    return at;
}

std::string DecimalFormat::decimal(double value, int decimals) const {
    std::string text;
    write(value, std::clamp(decimals, 0, kMostDecimals), 0, text);
    return text;
}

std::string DecimalFormat::number(double value, int leastDecimals, int greatestDecimals) const {
    const int greatest = std::clamp(greatestDecimals, 0, kMostDecimals);
    const int least = std::clamp(leastDecimals, 0, greatest);
    std::string text;
    write(value, greatest, greatest - least, text);
    return text;
}

QString FormatDecimal(double value, int decimals, const QLocale& locale) {
    return QString::fromStdString(DecimalFormat(locale).decimal(value, decimals));
}

QString FormatNumberText(double value, int leastDecimals, int greatestDecimals,
                         const QLocale& locale) {
    return QString::fromStdString(
        DecimalFormat(locale).number(value, leastDecimals, greatestDecimals));
}

double ParseNumber(const QString& text, double defaultValue, const QLocale& locale) {
    const QString decimal = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    std::string plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isDigit()) {
            plain += static_cast<char>('0' + c.digitValue());
        } else if (c == QLatin1Char('-')) {
            plain += '-';
        } else if (!decimal.isEmpty() && QStringView(text).sliced(i).startsWith(decimal)) {
            plain += '.';
            i += decimal.size() - 1;
        } else if (c == QLatin1Char(',') || c == QLatin1Char('.')) {
            // A group separator only where a group of three digits follows: "12.5" typed in a
            // locale that groups with "." is twelve and a half, not 125.
            const bool groups = group == QString(c) && digitRunAt(text, i + 1) == 3;
            if (!groups)
                plain += '.';
        }
    }
    double value = 0;
    return toDouble(plain, value) ? value : defaultValue;
}

double ParseImportNumber(const QString& text, QChar decimal) {
    std::string plain;
    for (const QChar c : text) {
        if (c.isDigit()) {
            plain += static_cast<char>('0' + c.digitValue());
        } else if (c == QLatin1Char('-')) {
            if (plain.empty())
                plain += '-';
        } else if (c == decimal) {
            plain += '.';
        }
    }
    double value = 0;
    return toDouble(plain, value) ? value : 0.0;
}

}  // namespace Utils
