#pragma once

// The one field rule of every CSV text the program writes or reads (RFC 4180, whatever the
// delimiter): a field holding the delimiter, a double quote, a CR or an LF is enclosed in double
// quotes, with every double quote inside doubled.

#include <string>
#include <string_view>

namespace moxel {

// REQUIRES: the delimiter is an ASCII character.
std::string QuoteCsvField(std::string_view field, char delimiter);
// Undoes QuoteCsvField: a field that starts with a double quote loses its enclosing quotes and
// gives one double quote for each doubled one (text after the closing quote is kept); any other
// field comes back as it is.
std::string UnquoteCsvField(std::string_view field);
// A text cell of an export that a spreadsheet would run as a formula (it starts with =, +, -,
// @, a tab or a CR) gets a single quote in front. Amounts are written without it.
std::string ProtectCsvFormula(std::string_view text);

}  // namespace moxel
