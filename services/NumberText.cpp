#include "NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace Utils {

namespace {

constexpr int kSignificantDigits = 15;  // what the user's number format shows at most
constexpr int kMostDecimals = 18;

// Adds one unit in the last place of a run of ASCII digits; true when it carried out of the run.
bool incrementDigits(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return false;
        }
        *it = '0';
    }
    return true;
}

// Rounds a run of digits to its first `keep`, half away from zero; true when it carried.
bool roundDigits(std::string& digits, size_t keep) {
    if (digits.size() <= keep)
        return false;
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    return up && incrementDigits(digits);
}

// The whole and fraction digits of a finite, non-negative value: its shortest decimal text cut to
// 15 significant digits.
void decimalDigits(double magnitude, std::string& whole, std::string& fraction) {
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    const std::string text(buffer, written.ptr);
    const size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.')
            digits += c;
    int exponent = std::stoi(text.substr(e + 1));
    if (roundDigits(digits, kSignificantDigits)) {
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++exponent;
    }
    const int wholeCount = exponent + 1;
    const int count = static_cast<int>(digits.size());
    if (wholeCount <= 0) {
        whole = "0";
        fraction = std::string(static_cast<size_t>(-wholeCount), '0') + digits;
    } else if (wholeCount >= count) {
        whole = digits + std::string(static_cast<size_t>(wholeCount - count), '0');
        fraction.clear();
    } else {
        whole = digits.substr(0, static_cast<size_t>(wholeCount));
        fraction = digits.substr(static_cast<size_t>(wholeCount));
    }
}

QString grouped(const std::string& whole, const QString& separator) {
    QString out;
    const size_t n = whole.size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += separator;
        out += QLatin1Char(whole[i]);
    }
    return out;
}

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

QString FormatDecimal(double value, int decimals, const QLocale& locale) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    const size_t places = static_cast<size_t>(std::clamp(decimals, 0, kMostDecimals));
    std::string whole, fraction;
    decimalDigits(std::fabs(value), whole, fraction);
    fraction.resize(std::max(fraction.size(), places), '0');
    std::string all = whole + fraction;
    if (roundDigits(all, whole.size() + places)) {
        all.insert(all.begin(), '1');
        whole.insert(whole.begin(), '0');  // one more whole digit
    }
    whole = all.substr(0, whole.size());
    fraction = all.substr(whole.size());

    const bool zero = std::all_of(all.begin(), all.end(), [](char c) { return c == '0'; });
    QString text = value < 0 && !zero ? QStringLiteral("-") : QString();
    text += grouped(whole, locale.groupSeparator());
    if (places > 0)
        text += locale.decimalPoint() + QString::fromLatin1(fraction);
    return text;
}

QString FormatNumberText(double value, int leastDecimals, int greatestDecimals,
                         const QLocale& locale) {
    const int greatest = std::clamp(greatestDecimals, 0, kMostDecimals);
    const int least = std::clamp(leastDecimals, 0, greatest);
    QString text = FormatDecimal(value, greatest, locale);
    if (!std::isfinite(value))
        return text;
    for (int i = 0; i < greatest - least && text.endsWith(QLatin1Char('0')); ++i) text.chop(1);
    if (!text.isEmpty() && !text.back().isDigit())
        text.chop(locale.decimalPoint().size());
    return text;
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
