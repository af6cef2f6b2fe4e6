/*
 * Judges the extension from the last path component alone, so a dot in a folder name never counts.
 */
#include "ui/common/CsvFileName.h"

#include <QFileInfo>

QString CompleteCsvName(const QString& chosen) {
    const QString last = QFileInfo(chosen).fileName();
    const int point = last.lastIndexOf(u'.');
    const QString extension = point < 0 ? QString() : last.mid(point);
    return extension.toUpper() == QStringLiteral(".CSV") ? chosen : chosen + QStringLiteral(".csv");
}
