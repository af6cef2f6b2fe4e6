/*
 * Flattens a tree of rows into delimited lines and writes them as a UTF-8 file. TreeCsvLines makes
 * the header and then has ExportTreeNodeToCsv append the lines below each child of the root; the
 * root itself gets no line. Header and rows skip hidden columns by the same test, which keeps
 * their cells aligned.
 */
#include "TreeExport.h"

#include <set>

#include "CsvField.h"
#include "TextCodec.h"
#include "format/Codes.h"

namespace moxel {

namespace {

constexpr char kDelimiter = ';';

// The name column of a category row: its full path; a row of id 0 gathers what belongs to no
// sub-category of the category it is linked to.
std::string categoryCell(const Node& row, const TreeExportTexts& texts) {
    if (row.id != 0)
        return texts.categoryPath ? texts.categoryPath(row.id) : std::string();
    // Under a parent whose path is "Food" the row becomes "Food:Other"; without a parent of id 1
    // or more it is just "Other".
    if (row.parent && row.parent->id >= 1 && texts.categoryPath)
        return texts.categoryPath(row.parent->id) + ":" + texts.other;
    return texts.other;
}

std::string rowLine(const Node& row, const std::vector<TreeExportColumn>& columns,
                    const TreeExportTexts& texts, char delimiter) {
    std::string line;
    bool first = true;
    for (const auto& column : columns) {
        if (!column.visible)
            continue;
        std::string cell;
        // A category's name cell is replaced by its full path. Any other column without a stored
        // cell stays empty but keeps its place in the line.
        if (row.kind == EntryType::kCategory && column.tag == Field::kName) {
            cell = categoryCell(row, texts);
        } else if (const auto it = row.textCells.find(column.tag); it != row.textCells.end()) {
            cell = it->second.text;
        }
        // Cells that show a number are written as they are; text could be taken for a formula.
        if (!row.numberCells.count(column.tag))
            cell = ProtectCsvFormula(cell);
        if (!first)
            line.push_back(delimiter);
        first = false;
        line += QuoteCsvField(cell, delimiter);
    }
    return line;
}

// A dot before the last slash belongs to a folder: "/a.csv/list" has no extension. Only the last
// dot counts, so "a.csv.txt" is not a CSV name.
bool hasCsvExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string extension = path.substr(dot);
    for (char& c : extension) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return extension == ".CSV";
}

}  // namespace

void ExportTreeNodeToCsv(const Node& row, const std::vector<TreeExportColumn>& columns,
                         const TreeExportTexts& texts, std::vector<std::string>& lines,
                         char delimiter) {
    // Depth first without recursion; a row met before (a loop) is not written twice.
    std::set<const Node*> visited;
    std::vector<const Node*> stack{&row};
    while (!stack.empty()) {
        const Node* current = stack.back();
        stack.pop_back();
        // The set lives for one call, so a loop ends here, but a row reachable from two children
        // of the root is written under both.
        if (!visited.insert(current).second)
            continue;
        lines.push_back(rowLine(*current, columns, texts, delimiter));
        // Pushed in reverse because the stack hands back the last one first: for children A and B,
        // A is popped next, and everything below A is written before B.
        for (auto child = current->children.rbegin(); child != current->children.rend(); ++child)
            stack.push_back(child->get());
    }
}

std::vector<std::string> TreeCsvLines(const Node& root,
                                      const std::vector<TreeExportColumn>& columns,
                                      const TreeExportTexts& texts) {
    std::vector<std::string> lines;
    std::string header;
    bool first = true;
    for (const auto& column : columns) {
        if (!column.visible)
            continue;
        if (!first)
            header.push_back(kDelimiter);
        first = false;
        header += QuoteCsvField(ProtectCsvFormula(column.caption), kDelimiter);
    }
    lines.push_back(std::move(header));
    for (const auto& child : root.children)
        ExportTreeNodeToCsv(*child, columns, texts, lines, kDelimiter);
    return lines;
}

FileStatus ExportTreeToCsv(const Node& root, const std::vector<TreeExportColumn>& columns,
                           const TreeExportTexts& texts, const std::string& path,
                           std::string& written) {
    // Set before the write, so the caller has the name even when writing fails. "list" becomes
    // "list.csv" and "list.txt" becomes "list.txt.csv".
    written = hasCsvExtension(path) ? path : path + ".csv";
    return writeTextLines(written, TreeCsvLines(root, columns, texts), TextEncoding::kUtf8);
}

}  // namespace moxel
