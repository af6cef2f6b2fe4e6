#pragma once

// What a list view shows, as a ";"-separated UTF-8 file: a header line of the visible columns'
// captions (in the order the columns were made, not the order the user dragged them into), then
// one line per row of the tree, depth first, every row whether expanded or not.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "FileStatus.h"
#include "rows/Node.h"

namespace moxel {

struct TreeExportColumn {
    int32_t tag = 0;  // the field id the column shows
    std::string caption;
    bool visible = true;
};

struct TreeExportTexts {
    // The full path of a category, names joined by ":".
    std::function<std::string(int64_t)> categoryPath;
    // The caption of rows that gather what belongs to no sub-category (text 21006).
    std::string other = "Other";
};

// Appends the row's line and then, depth first, the lines of every row below it.
void ExportTreeNodeToCsv(const Node& row, const std::vector<TreeExportColumn>& columns,
                         const TreeExportTexts& texts, std::vector<std::string>& lines,
                         char delimiter);

// The header and the lines of the root's children and everything below them.
std::vector<std::string> TreeCsvLines(const Node& root,
                                      const std::vector<TreeExportColumn>& columns,
                                      const TreeExportTexts& texts);

// Writes the tree to the path as UTF-8 with a byte-order mark, every line ended by CR LF,
// replacing the file. A name whose extension is not ".csv" (in any letter case) gets ".csv"
// appended; `written` receives the name used.
FileStatus ExportTreeToCsv(const Node& root, const std::vector<TreeExportColumn>& columns,
                           const TreeExportTexts& texts, const std::string& path,
                           std::string& written);

}  // namespace moxel
