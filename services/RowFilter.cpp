#include "RowFilter.h"

#include <algorithm>

#include <QLocale>

#include "RowCells.h"

namespace Utils {

namespace {

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Languages whose upper case of the ASCII letter i is not I.
bool dottedI(QLocale::Language language) {
    return language == QLocale::Turkish || language == QLocale::Azerbaijani;
}

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool RowTextContains(const std::string& upperSearch, const std::string& cellText) {
    const QLocale locale;
    // Most cells are ASCII, and so is their locale's upper case but in two languages: compared
    // in place, without building upper-cased copies of every cell of a long list.
    if (isAscii(upperSearch) && isAscii(cellText) && !dottedI(locale.language())) {
        return std::search(cellText.begin(), cellText.end(), upperSearch.begin(),
                           upperSearch.end(), [](char cell, char search) {
                               return asciiUpper(cell) == search;
                           }) != cellText.end();
    }
    const QString cell = locale.toUpper(QString::fromStdString(cellText));
    return cell.contains(QString::fromStdString(upperSearch));
}

void FilterRowsByText(moxel::Node& root, const QString& searchText, int64_t entryType,
                      bool favouritesOnly) {
    const std::string upperSearch = QLocale().toUpper(searchText).toStdString();
    moxel::RowCells::ApplyFilter(root, entryType, favouritesOnly, upperSearch, RowTextContains);
}

}  // namespace Utils
