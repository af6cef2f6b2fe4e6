#pragma once

// What the program keeps outside a database file: the folders of settings, documents, sync
// folders and user translations, and the portable-mode switch.
//
// Folders follow XDG: the settings file in the user's configuration folder, sync folders and
// translations in the user's data folder, documents in the Documents folder, each under
// "Moxel Finance". A file named "portable" beside the program keeps everything beside it instead.
// Every path returned ends with "/" and exists (created when missing, failures left to the file
// operations that follow). Main thread only; nothing is cached.

#include <QString>

namespace AppSettings {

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
