#pragma once

// What the program keeps outside a database file: the settings file, the folders of settings,
// documents, sync folders and user translations, the portable-mode switch and the program's
// version. The settings file is named after the program with ".ini" and lies in the settings
// folder; it holds the cloud account and its token (mode 0600) and never a password.
//
// Folders follow XDG: the settings file in the user's configuration folder, sync folders and
// translations in the user's data folder, documents in the Documents folder, each under
// "Moxel Finance". A file named "portable" beside the program keeps everything beside it instead.
// Every path returned ends with "/" and exists (created when missing, failures left to the file
// operations that follow). Main thread only; nothing is cached.

#include <QString>
#include <QStringView>
#include <cstdint>

#include "SettingsKeys.h"
#include "kit/IniFile.h"

namespace AppSettings {

// The settings file, opened on first use and kept until the process ends.
kit::IniFile& GetIniFile();
// Closes it, so that the next GetIniFile opens the file of the settings folder as it is then
// (tests, which give each case folders of its own).
void ReleaseIniFile();

// Missing keys and values that are no number give the default. A write is false when the file
// refused it (it keeps its old contents).
int ReadInteger(const kit::IniFile& ini, QStringView section, QStringView key, int def);
bool WriteInteger(kit::IniFile& ini, QStringView section, QStringView key, int value);
QString ReadString(const kit::IniFile& ini, QStringView section, QStringView key,
                   const QString& def);
bool WriteString(kit::IniFile& ini, QStringView section, QStringView key, QStringView value);
int64_t ReadInt64(const kit::IniFile& ini, QStringView section, QStringView key, int64_t def);
bool WriteInt64(kit::IniFile& ini, QStringView section, QStringView key, int64_t value);
// The same in section "Main".
int ReadMainInteger(const kit::IniFile& ini, QStringView key, int def);
bool WriteMainInteger(kit::IniFile& ini, QStringView key, int value);
QString ReadMainString(const kit::IniFile& ini, QStringView key, const QString& def);
bool WriteMainString(kit::IniFile& ini, QStringView key, QStringView value);

// The font size of every window, 9 to 11 (default 10).
int GetFontSize(const kit::IniFile& ini);
void SetFontSize(kit::IniFile& ini, int size);
// The chosen language; without a choice the user's interface language.
QString GetLanguageName(const kit::IniFile& ini);
void SetLanguageName(kit::IniFile& ini, const QString& name);
// "major.minor.patch" of this build.
QString GetVersion();

// The program's own folder, ending with "/".
QString GetProgramFolder();
// Puts the program's folder elsewhere (an empty text restores it); for tests, which cannot place
// files beside their own executable without disturbing each other.
void SetProgramFolder(const QString& folder);

bool IsPortable();
QString GetSettingsFolder();
QString GetDataFolder();
// The parent of the documents' sync folders.
QString GetCacheFolder();
QString GetLocalizationFolder();

}  // namespace AppSettings
