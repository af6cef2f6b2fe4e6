/*
 * Builds and adjusts file names as text only, without looking at the disk.
 */
#include "kit/FileNames.h"

#include <QFileInfo>
#include <QStringList>

namespace kit {

QString fileNameComponent(const QString& name, const QString& fallback) {
    QString component;
    component.reserve(name.size());
    for (const QChar c : name)
        component += (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) ? u'_' : c;
    // Trimmed after the replacement, so a tab or newline at an end stays as "_": " a/b" followed
    // by a tab gives "a_b_".
    component = component.trimmed();
    if (component.isEmpty() || component == u"." || component == u"..")
        return fallback;
    return component;
}

QString databaseFileFilter() {
    QStringList patterns;
    for (const char* suffix : kDatabaseSuffixes)
        patterns << QStringLiteral("*.") + QLatin1String(suffix);
    return QStringLiteral("Moxel Finance database (") + patterns.join(u' ') + u')';
}

QString withDatabaseSuffix(const QString& path) {
    // Any extension counts, not only the listed ones: "book.txt" stays, "book" becomes "book.mfd".
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + u'.' + QLatin1String(kNewDatabaseSuffix);
}

}  // namespace kit
