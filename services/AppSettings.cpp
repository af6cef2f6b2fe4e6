/*
 * Works out where the program's files live and reads and writes its settings there. The folders
 * depend on the program folder and the portable mark, both looked up again at each call, while the
 * settings file is opened once, at the path valid at that moment, and then shared. After
 * SetProgramFolder an open settings file therefore stays where it was until ReleaseIniFile is
 * called.
 */
#include "AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <memory>

#include "Localization.h"

namespace AppSettings {

namespace {

const QString kProductFolder = QStringLiteral("Moxel Finance/");
const QString kPortableMark = QStringLiteral("portable");

constexpr int kDefaultFontSize = 10;
constexpr int kSmallestFontSize = 9;
constexpr int kLargestFontSize = 11;

// Built on the first call, so no other static object has to exist before it. It is null until
// GetIniFile fills it, and resetting it leaves references handed out earlier dangling.
std::unique_ptr<kit::IniFile>& iniHolder() {
    static std::unique_ptr<kit::IniFile> holder;
    return holder;
}

QString& programFolderOverride() {
    static QString folder;
    return folder;
}

// An empty text would become "/", the root folder, which is why SetProgramFolder tests for empty
// first.
QString withSlash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString created(const QString& folder) {
    QDir().mkpath(folder);
    return folder;
}

QString programFile() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // Qt knows the executable's path only once an application object exists; before that the
    // kernel's link to the running program is read.
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString userFolder(QStandardPaths::StandardLocation location) {
    return withSlash(QStandardPaths::writableLocation(location)) + kProductFolder;
}

// Sync folders hold changes not yet sent anywhere: data, not a cache that may be thrown away.
QString sharedDataFolder() {
    return IsPortable() ? GetSettingsFolder()
                        : created(userFolder(QStandardPaths::GenericDataLocation));
}

}  // namespace

QString GetProgramFolder() {
    if (!programFolderOverride().isEmpty())
        return programFolderOverride();
    return withSlash(QFileInfo(programFile()).absolutePath());
}

void SetProgramFolder(const QString& folder) {
    programFolderOverride() = folder.isEmpty() ? QString() : withSlash(folder);
}

bool IsPortable() {
    // Asked of the disk each time, so adding or removing the mark changes the folders of a running
    // program.
    return QFileInfo::exists(GetProgramFolder() + kPortableMark);
}

QString GetSettingsFolder() {
    if (IsPortable())
        return GetProgramFolder();
    return created(userFolder(QStandardPaths::GenericConfigLocation));
}

QString GetDataFolder() {
    if (IsPortable())
        return created(GetProgramFolder() + QStringLiteral("Data/"));
    return created(userFolder(QStandardPaths::DocumentsLocation));
}

QString GetCacheFolder() {
    return created(sharedDataFolder() + QStringLiteral("Cache/"));
}

QString GetLocalizationFolder() {
    return created(sharedDataFolder() + QStringLiteral("Localization/"));
}

kit::IniFile& GetIniFile() {
    auto& holder = iniHolder();
    if (!holder) {
        // Cuts just the last suffix: "moxel.bin" gives "moxel.ini", and "moxel-2.1" gives
        // "moxel-2.ini". The name comes from the real executable even when SetProgramFolder has
        // moved the folder.
        const QString name = QFileInfo(programFile()).completeBaseName() + QStringLiteral(".ini");
        holder = std::make_unique<kit::IniFile>(GetSettingsFolder() + name);
    }
    return *holder;
}

void ReleaseIniFile() {
    iniHolder().reset();
}

int ReadInteger(const kit::IniFile& ini, QStringView section, QStringView key, int def) {
    return ini.readInt(section, key, def);
}

bool WriteInteger(kit::IniFile& ini, QStringView section, QStringView key, int value) {
    return ini.writeInt(section, key, value);
}

QString ReadString(const kit::IniFile& ini, QStringView section, QStringView key,
                   const QString& def) {
    return ini.readString(section, key, def);
}

bool WriteString(kit::IniFile& ini, QStringView section, QStringView key, QStringView value) {
    return ini.writeString(section, key, value);
}

int64_t ReadInt64(const kit::IniFile& ini, QStringView section, QStringView key, int64_t def) {
    return ini.readInt64(section, key, def);
}

bool WriteInt64(kit::IniFile& ini, QStringView section, QStringView key, int64_t value) {
    return ini.writeInt64(section, key, value);
}

int ReadMainInteger(const kit::IniFile& ini, QStringView key, int def) {
    return ini.readInt(Keys::kMain, key, def);
}

bool WriteMainInteger(kit::IniFile& ini, QStringView key, int value) {
    return ini.writeInt(Keys::kMain, key, value);
}

QString ReadMainString(const kit::IniFile& ini, QStringView key, const QString& def) {
    return ini.readString(Keys::kMain, key, def);
}

bool WriteMainString(kit::IniFile& ini, QStringView key, QStringView value) {
    return ini.writeString(Keys::kMain, key, value);
}

int GetFontSize(const kit::IniFile& ini) {
    // Clamped on reading too, since the file can be edited by hand: a stored 14 gives 11, a stored
    // 3 gives 9.
    return std::clamp(ReadMainInteger(ini, Keys::kFontSize, kDefaultFontSize), kSmallestFontSize,
                      kLargestFontSize);
}

void SetFontSize(kit::IniFile& ini, int size) {
    WriteMainInteger(ini, Keys::kFontSize, std::clamp(size, kSmallestFontSize, kLargestFontSize));
}

QString GetLanguageName(const kit::IniFile& ini) {
    // The system language is worked out on every call, as it is passed as the default even when a
    // choice is stored.
    return ReadMainString(ini, Keys::kLocalizationFile, Localization::GetSystemLanguage());
}

void SetLanguageName(kit::IniFile& ini, const QString& name) {
    WriteMainString(ini, Keys::kLocalizationFile, name);
}

QString GetVersion() {
    return QStringLiteral(MOXEL_VERSION_TEXT);
}

}  // namespace AppSettings
