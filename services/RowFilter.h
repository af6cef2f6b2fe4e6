#pragma once

// Matching the rows of a list against the text typed into its search box.

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "rows/ViewOptions.h"

namespace moxel {
class Node;
}

namespace Utils {

// Whether a row's text cell (UTF-8) holds the search text, which the caller upper-cased with the
// user's locale; the cell is upper-cased the same way.
bool RowTextContains(const std::string& upperSearch, std::string_view cellText);

// Rebuilds the visible rows below the root for a list's search box: the rows of the entry type
// (0: every row) with a text cell holding the search text, whatever its letter case, and the rows
// above them; with favourites only, only favourites of that type and the rows above them.
// REQUIRES: as moxel::RowCells::ApplyFilter.
void FilterRowsByText(moxel::Node& root, const QString& searchText, int64_t entryType,
                      moxel::Favourites favouritesOnly);

}  // namespace Utils
