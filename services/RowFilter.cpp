#include "RowFilter.h"

#include <QLocale>

#include "RowCells.h"

namespace Utils {

bool RowTextContains(const std::string& upperSearch, const std::string& cellText) {
    const QString cell = QLocale().toUpper(QString::fromStdString(cellText));
    return cell.contains(QString::fromStdString(upperSearch));
}

void FilterRowsByText(moxel::Node& root, const QString& searchText, int64_t entryType,
                      bool favouritesOnly) {
    const std::string upperSearch = QLocale().toUpper(searchText).toStdString();
    moxel::RowCells::ApplyFilter(root, entryType, favouritesOnly, upperSearch, RowTextContains);
}

}  // namespace Utils
