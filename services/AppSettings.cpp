#include "AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace AppSettings {

namespace {

const QString kProductFolder = QStringLiteral("Moxel Finance/");
const QString kPortableMark = QStringLiteral("portable");

QString& programFolderOverride() {
    static QString folder;
    return folder;
}

QString withSlash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString created(const QString& folder) {
    QDir().mkpath(folder);
    return folder;
}

QString programFile() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString userFolder(QStandardPaths::StandardLocation location) {
    return withSlash(QStandardPaths::writableLocation(location)) + kProductFolder;
}

// Sync folders hold changes not yet sent anywhere: data, not a cache that may be thrown away.
QString sharedDataFolder() {
    return IsPortable() ? GetSettingsFolder() : created(userFolder(QStandardPaths::GenericDataLocation));
}

}  // namespace

QString GetProgramFolder() {
    if (!programFolderOverride().isEmpty()) return programFolderOverride();
    return withSlash(QFileInfo(programFile()).absolutePath());
}

void SetProgramFolder(const QString& folder) {
    programFolderOverride() = folder.isEmpty() ? QString() : withSlash(folder);
}

bool IsPortable() { return QFileInfo::exists(GetProgramFolder() + kPortableMark); }

QString GetSettingsFolder() {
    if (IsPortable()) return GetProgramFolder();
    return created(userFolder(QStandardPaths::GenericConfigLocation));
}

QString GetDataFolder() {
    if (IsPortable()) return created(GetProgramFolder() + QStringLiteral("Data/"));
    return created(userFolder(QStandardPaths::DocumentsLocation));
}

QString GetCacheFolder() { return created(sharedDataFolder() + QStringLiteral("Cache/")); }

QString GetLocalizationFolder() {
    return created(sharedDataFolder() + QStringLiteral("Localization/"));
}

}  // namespace AppSettings
