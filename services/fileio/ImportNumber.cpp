#include "ImportNumber.h"

#include <charconv>
#include <string>

namespace moxel {

namespace {

constexpr size_t kMaxSignificantDigits = 15;
// Longest currency text before or after a number ("د.ا." with its direction mark).
constexpr size_t kMaxCurrencyBytes = 12;

constexpr std::string_view kNotANumber = "the amount does not read as a number";
constexpr std::string_view kTooPrecise =
    "the amount has more than 15 significant digits, more than an amount holds exactly";
constexpr std::string_view kBadGrouping = "the digits of the amount are not grouped in threes";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The length of the grouping mark at `at`, 0 when there is none. A mark of the other kind than
// `kind` (once one was seen) is none.
size_t groupMarkAt(std::string_view text, size_t at, char decimalSeparator, std::string_view kind) {
    static constexpr std::string_view kMarks[] = {
        ".", ",", " ", "'", "\xC2\xA0", "\xE2\x80\xAF", "\xE2\x80\x89"};
    for (const std::string_view mark : kMarks) {
        if (mark.size() == 1 && mark[0] == decimalSeparator)
            continue;
        if (text.substr(at, mark.size()) == mark && (kind.empty() || kind == mark))
            return mark.size();
    }
    return 0;
}

size_t digitsAt(std::string_view text, size_t at) {
    size_t n = 0;
    while (at + n < text.size() && isDigit(text[at + n])) ++n;
    return n;
}

// Sign, parentheses and currency text (one word) around the number; false when anything else is
// there.
bool readAffix(std::string_view affix, bool& minus, bool& plus, int& open, int& close) {
    size_t currency = 0;
    bool blankAfterCurrency = false;
    for (const char c : affix) {
        if (!isBlank(c) && blankAfterCurrency && c != '-' && c != '+' && c != '(' && c != ')')
            return false;
        if (isBlank(c) && currency > 0)
            blankAfterCurrency = true;
        if (isDigit(c))
            return false;
        if (c == '-') {
            if (minus || plus)
                return false;
            minus = true;
        } else if (c == '+') {
            if (minus || plus)
                return false;
            plus = true;
        } else if (c == '(') {
            ++open;
        } else if (c == ')') {
            ++close;
        } else if (!isBlank(c)) {
            ++currency;
        }
    }
    return currency <= kMaxCurrencyBytes;
}

ImportNumber valueOf(const std::string& digits, bool negative) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return {0.0, kNotANumber};
    return {negative ? -value : value, {}};
}

// The digits with "." for the decimal point, checked for what an amount holds exactly.
ImportNumber fromParts(std::string_view whole, std::string_view fraction, bool negative) {
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    size_t significant = whole.size() + fraction.size();
    if (whole.empty()) {
        size_t zeros = 0;
        while (zeros < fraction.size() && fraction[zeros] == '0') ++zeros;
        significant -= zeros;
    }
    if (significant > kMaxSignificantDigits)
        return {0.0, kTooPrecise};
    std::string digits = whole.empty() ? std::string("0") : std::string(whole);
    if (!fraction.empty()) {
        digits.push_back('.');
        digits.append(fraction);
    }
    return valueOf(digits, negative);
}

}  // namespace

ImportNumber parseImportNumber(std::string_view text, char decimalSeparator, bool parentheses) {
    // The number begins at its first digit, or at a decimal separator right before it (".5").
    size_t begin = 0;
    while (begin < text.size() && !isDigit(text[begin])) ++begin;
    if (begin == text.size())
        return {0.0, kNotANumber};
    if (begin > 0 && text[begin - 1] == decimalSeparator)
        --begin;
    // ",500" or ".5" under the other separator: a mark no reading explains.
    if (begin > 0 && (text[begin - 1] == '.' || text[begin - 1] == ','))
        return {0.0, kNotANumber};
    // ",500" or ".5" under the other separator: a mark no reading explains.
    if (begin > 0 && (text[begin - 1] == '.' || text[begin - 1] == ','))
        return {0.0, kNotANumber};

    size_t at = begin;
    const size_t lead = digitsAt(text, at);
    std::string whole(text.substr(at, lead));
    at += lead;
    std::string_view kind;
    while (at < text.size()) {
        const size_t mark = groupMarkAt(text, at, decimalSeparator, kind);
        if (mark == 0)
            break;
        const size_t group = digitsAt(text, at + mark);
        if (group == 0)
            break;  // a blank before a currency text ends the number
        if (group != 3 || lead == 0 || lead > 3)
            return {0.0, kBadGrouping};
        kind = text.substr(at, mark);
        whole.append(text.substr(at + mark, 3));
        at += mark + 3;
    }
    std::string_view fraction;
    if (at < text.size() && text[at] == decimalSeparator) {
        const size_t n = digitsAt(text, at + 1);
        fraction = text.substr(at + 1, n);
        at += 1 + n;
    }

    bool minus = false, plus = false;
    int open = 0, close = 0;
    if (!readAffix(text.substr(0, begin), minus, plus, open, close) ||
        !readAffix(text.substr(at), minus, plus, open, close))
        return {0.0, kNotANumber};
    if (open != close || open > 1 || (open == 1 && !parentheses))
        return {0.0, kNotANumber};
    return fromParts(whole, fraction, minus || open == 1);
}

ImportNumber parseOfxAmount(std::string_view text, char decimalSeparator) {
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    const size_t lead = digitsAt(text, at);
    const std::string_view whole = text.substr(at, lead);
    at += lead;
    std::string_view fraction;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        const char mark = text[at];
        const size_t n = digitsAt(text, at + 1);
        // "-250,00" and "12.5" say which mark they use; "1,234" does not.
        if (n >= 3 && mark != decimalSeparator)
            return {0.0, kNotANumber};
        fraction = text.substr(at + 1, n);
        at += 1 + n;
    }
    if (at != text.size() || whole.size() + fraction.size() == 0)
        return {0.0, kNotANumber};
    return fromParts(whole, fraction, negative);
}

}  // namespace moxel
