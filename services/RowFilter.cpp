#include "RowFilter.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <string_view>

#include "rows/RowCells.h"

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

enum class AsciiMatch { kFound, kNotFound, kNotAscii };

// Whether the cell, its ASCII letters upper-cased, holds the search text; kNotAscii when it does
// not and the cell has other characters. One pass over the cell.
AsciiMatch matchAsciiUpper(std::string_view cell, std::string_view search) {
    const auto first = static_cast<unsigned char>(search.front());
    const size_t starts = cell.size() >= search.size() ? cell.size() - search.size() + 1 : 0;
    unsigned char any = 0;
    for (size_t i = 0; i < cell.size(); ++i) {
        const auto c = static_cast<unsigned char>(cell[i]);
        any |= c;
        if (i >= starts || kAsciiUpper[c] != first)
            continue;
        size_t k = 1;
        while (k < search.size() && kAsciiUpper[static_cast<unsigned char>(cell[i + k])] ==
                                        static_cast<unsigned char>(search[k]))
            ++k;
        if (k == search.size())
            return AsciiMatch::kFound;
    }
    return any < 0x80 ? AsciiMatch::kNotFound : AsciiMatch::kNotAscii;
}

// RowTextContains in a locale, the search text taken once.
class UpperMatch {
  public:
    UpperMatch(QLocale locale, std::string upperSearch)
        : locale_(std::move(locale)),
          search_(std::move(upperSearch)),
          asciiFolds_(isAscii(search_) && !dottedI(locale_.language())) {}

    bool operator()(std::string_view cell) const {
        if (!asciiFolds_)
            return byLocale(cell);
        if (search_.empty())
            return !cell.empty();
        // Most cells are ASCII: compared in place, without an upper-cased copy of every cell of
        // a long list. An ASCII match is one in the locale's upper case too, whose ASCII letters
        // are ASCII's; failing one, only a cell with other letters can still match (ß gives SS).
        switch (matchAsciiUpper(cell, search_)) {
            case AsciiMatch::kFound:
                return true;
            case AsciiMatch::kNotFound:
                return false;
            case AsciiMatch::kNotAscii:
                break;
        }
        return byLocale(cell);
    }

  private:
    bool byLocale(std::string_view cell) const {
        return locale_.toUpper(QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size())))
            .contains(QString::fromStdString(search_));
    }

    QLocale locale_;
    std::string search_;
    bool asciiFolds_;  // the search text is ASCII and so is the locale's upper case of ASCII
};

}  // namespace

bool RowTextContains(const std::string& upperSearch, std::string_view cellText) {
    return UpperMatch(QLocale(), upperSearch)(cellText);
}

void FilterRowsByText(moxel::Node& root, const QString& searchText, int64_t entryType,
                      moxel::Favourites favouritesOnly) {
    const QLocale locale;
    const std::string upperSearch = locale.toUpper(searchText).toStdString();
    const UpperMatch match(locale, upperSearch);
    moxel::RowCells::ApplyFilter(
        root, entryType, favouritesOnly, upperSearch,
        [&match](const std::string&, std::string_view cell) { return match(cell); });
}

}  // namespace Utils
