/*
 * Writes and reads single CSV fields and defuses cells that a spreadsheet would take for formulas.
 * Each function returns a new string and keeps no state.
 */
#include "CsvField.h"

namespace moxel {

std::string QuoteCsvField(std::string_view field, char delimiter) {
    bool quote = false;
    for (const char c : field) {
        if (c == delimiter || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    // Most of the work is spared for a plain field, which is copied unchanged.
    if (!quote)
        return std::string(field);
    std::string out;
    out.reserve(field.size() + 8);
    out.push_back('"');
    for (const char c : field) {
        out.push_back(c);
        if (c == '"')
            out.push_back('"');
    }
    out.push_back('"');
    return out;
}

std::string UnquoteCsvField(std::string_view field) {
    if (field.empty() || field.front() != '"')
        return std::string(field);
    std::string out;
    out.reserve(field.size());
    size_t i = 1;
    for (; i < field.size(); ++i) {
        if (field[i] != '"') {
            out.push_back(field[i]);
        } else if (i + 1 < field.size() && field[i + 1] == '"') {
            out.push_back('"');
            // Steps over the second quote of a pair, so a""b inside the quotes gives a"b.
            ++i;
        } else {
            // Leaves `i` just past the closing quote, where the kept text begins; without a
            // closing quote `i` is the field's size and nothing is added.
            ++i;
            break;
        }
    }
    // Text after the closing quote is no part of a proper field; keep it rather than lose it.
    out.append(field.substr(i < field.size() ? i : field.size()));
    return out;
}

std::string ProtectCsvFormula(std::string_view text) {
    if (!text.empty()) {
        // Only the first character decides: -5 becomes '-5, while 3-5 stays.
        switch (text.front()) {
            case '=':
            case '+':
            case '-':
            case '@':
            case '\t':
            case '\r': {
                std::string out;
                out.reserve(text.size() + 1);
                out.push_back('\'');
                out.append(text);
                return out;
            }
            default:
                break;
        }
    }
    return std::string(text);
}

}  // namespace moxel
