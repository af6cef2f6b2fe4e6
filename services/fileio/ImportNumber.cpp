#include "ImportNumber.h"

#include <charconv>
#include <string>

namespace moxel {

double parseImportNumber(std::string_view text, char decimalSeparator) {
    std::string kept;
    kept.reserve(text.size() < 64 ? text.size() : 64);
    bool negative = false;
    bool openParenthesis = false;
    bool closeParenthesis = false;
    bool point = false;
    bool digits = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            kept.push_back(c);
            digits = true;
        } else if (c == decimalSeparator && i + 1 < text.size() && text[i + 1] >= '0' &&
                   text[i + 1] <= '9') {
            // Only a separator with a digit after it is the decimal point: the dots of a currency
            // sign written with dots are not.
            if (point)
                return 0.0;
            point = true;
            kept.push_back('.');
        } else if (c == '-' && kept.empty()) {
            negative = true;
        } else if (c == '(' && kept.empty()) {
            openParenthesis = true;
        } else if (c == ')' && digits) {
            closeParenthesis = true;
        }
    }
    if (!digits)
        return 0.0;
    double value = 0.0;
    const auto [end, error] = std::from_chars(kept.data(), kept.data() + kept.size(), value);
    if (error != std::errc() || end != kept.data() + kept.size())
        return 0.0;
    return negative || (openParenthesis && closeParenthesis) ? -value : value;
}

}  // namespace moxel
