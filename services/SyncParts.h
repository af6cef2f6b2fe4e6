#pragma once

// The names of a sync folder's files, which the document and the cloud client both read. A part
// is named exactly <database stamp>.<time>, both signed decimal; anything else there (a file of
// another database, the temporary file of a write that was killed) is no part of this one.

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <optional>

namespace SyncParts {

// The time of a part of the database `databaseId`; nothing for a name that is no such part.
inline std::optional<int64_t> PartTime(const QString& name, int64_t databaseId) {
    const QString prefix = QString::number(databaseId) + u'.';
    if (!name.startsWith(prefix))
        return std::nullopt;
    static const QRegularExpression number(QStringLiteral("^-?[0-9]{1,19}$"));
    const QString time = name.mid(prefix.size());
    if (!number.match(time).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int64_t value = time.toLongLong(&ok);
    return ok ? std::optional<int64_t>(value) : std::nullopt;
}

// The temporary file of a whole-file write (<target>.<12 hex digits>.tmp) left by a write that
// was killed before it renamed it: one older than a day belongs to no write still running.
inline bool IsStaleTemporary(const QFileInfo& file, const QDateTime& now) {
    static const QRegularExpression temporary(QStringLiteral("\\.[0-9a-f]{12}\\.tmp$"));
    return temporary.match(file.fileName()).hasMatch() && file.lastModified().addDays(1) < now;
}

}  // namespace SyncParts
