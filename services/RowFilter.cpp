#include "RowFilter.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <string_view>

#include "RowCells.h"

namespace Utils {

namespace {

bool isAscii(std::string_view text) {
    unsigned char any = 0;
    for (const char c : text) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// Languages whose upper case of the ASCII letter i is not I.
bool dottedI(QLocale::Language language) {
    return language == QLocale::Turkish || language == QLocale::Azerbaijani;
}

// ASCII's upper case of each byte; every other byte stays as it is.
constexpr std::array<unsigned char, 256> kAsciiUpper = [] {
    std::array<unsigned char, 256> upper{};
    for (int c = 0; c < 256; ++c)
        upper[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return upper;
}();

// Whether the cell, its ASCII letters upper-cased, holds the search text.
bool containsAsciiUpper(std::string_view cell, std::string_view search) {
    if (search.size() > cell.size())
        return false;
    const auto first = static_cast<unsigned char>(search.front());
    const size_t last = cell.size() - search.size();
    for (size_t i = 0; i <= last; ++i) {
        if (kAsciiUpper[static_cast<unsigned char>(cell[i])] != first)
            continue;
        size_t k = 1;
        while (k < search.size() && kAsciiUpper[static_cast<unsigned char>(cell[i + k])] ==
                                        static_cast<unsigned char>(search[k]))
            ++k;
        if (k == search.size())
            return true;
    }
    return false;
}

// RowTextContains in a locale, the search text taken once.
class UpperMatch {
  public:
    UpperMatch(QLocale locale, std::string upperSearch)
        : locale_(std::move(locale)),
          search_(std::move(upperSearch)),
          asciiFolds_(isAscii(search_) && !dottedI(locale_.language())) {}

    bool operator()(const std::string& cell) const {
        if (!asciiFolds_)
            return byLocale(cell);
        if (search_.empty())
            return !cell.empty();
        // Most cells are ASCII: compared in place, without an upper-cased copy of every cell of
        // a long list. An ASCII match is one in the locale's upper case too, whose ASCII letters
        // are ASCII's; failing one, only a cell with other letters can still match (ß gives SS).
        return containsAsciiUpper(cell, search_) || (!isAscii(cell) && byLocale(cell));
    }

  private:
    bool byLocale(const std::string& cell) const {
        return locale_.toUpper(QString::fromStdString(cell))
            .contains(QString::fromStdString(search_));
    }

    QLocale locale_;
    std::string search_;
    bool asciiFolds_;  // the search text is ASCII and so is the locale's upper case of ASCII
};

}  // namespace

bool RowTextContains(const std::string& upperSearch, const std::string& cellText) {
    return UpperMatch(QLocale(), upperSearch)(cellText);
}

void FilterRowsByText(moxel::Node& root, const QString& searchText, int64_t entryType,
                      bool favouritesOnly) {
    const QLocale locale;
    const std::string upperSearch = locale.toUpper(searchText).toStdString();
    const UpperMatch match(locale, upperSearch);
    moxel::RowCells::ApplyFilter(
        root, entryType, favouritesOnly, upperSearch,
        [&match](const std::string&, const std::string& cell) { return match(cell); });
}

}  // namespace Utils
