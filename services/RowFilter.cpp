#include "RowFilter.h"

#include <QLocale>
#include <QString>

namespace Utils {

bool RowTextContains(const std::string& upperSearch, const std::string& cellText) {
    const QString cell = QLocale().toUpper(QString::fromStdString(cellText));
    return cell.contains(QString::fromStdString(upperSearch));
}

}  // namespace Utils
