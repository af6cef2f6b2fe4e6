#include "RowFilter.h"

#include <QLocale>
#include <algorithm>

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

char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// RowTextContains in a locale; asciiSearch: the search text is ASCII and the locale's upper
// case of ASCII letters is ASCII's.
bool containsUpper(const QLocale& locale, bool asciiSearch, const std::string& upperSearch,
                   const std::string& cellText) {
    // Most cells are ASCII: compared in place, without upper-cased copies of every cell of a
    // long list.
    if (asciiSearch && isAscii(cellText)) {
        return std::search(cellText.begin(), cellText.end(), upperSearch.begin(), upperSearch.end(),
                           [](char cell, char search) { return asciiUpper(cell) == search; }) !=
               cellText.end();
    }
    const QString cell = locale.toUpper(QString::fromStdString(cellText));
    return cell.contains(QString::fromStdString(upperSearch));
}

bool asciiFolds(const QLocale& locale, const std::string& search) {
    return isAscii(search) && !dottedI(locale.language());
}

}  // namespace

bool RowTextContains(const std::string& upperSearch, const std::string& cellText) {
    const QLocale locale;
    return containsUpper(locale, asciiFolds(locale, upperSearch), upperSearch, cellText);
}

void FilterRowsByText(moxel::Node& root, const QString& searchText, int64_t entryType,
                      moxel::Favourites favouritesOnly) {
    const QLocale locale;
    const std::string upperSearch = locale.toUpper(searchText).toStdString();
    const bool ascii = asciiFolds(locale, upperSearch);
    moxel::RowCells::ApplyFilter(
        root, entryType, favouritesOnly, upperSearch,
        [&locale, ascii](const std::string& search, const std::string& cell) {
            return containsUpper(locale, ascii, search, cell);
        });
}

}  // namespace Utils
