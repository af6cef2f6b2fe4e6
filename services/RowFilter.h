#pragma once

// Matching the rows of a list against the text typed into its search box.

#include <string>

namespace Utils {

// Whether a row's text cell (UTF-8) holds the search text, which the caller upper-cased with the
// user's locale; the cell is upper-cased the same way.
bool RowTextContains(const std::string& upperSearch, const std::string& cellText);

}  // namespace Utils
