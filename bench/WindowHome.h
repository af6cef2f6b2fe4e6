#pragma once

// What a benchmark of the program's windows starts from: offscreen unless QT_QPA_PLATFORM says
// otherwise, and the user's and the program's folders in a temporary folder, so that no real
// settings are read or written.

#include <QDir>
#include <QTemporaryDir>

#include "AppSettings.h"

namespace moxel {

// REQUIRES: called before the application object is made.
inline void prepareWindowHome(const QTemporaryDir& home) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.filePath(QString::fromLatin1(name)).toUtf8());
}

// The program's folder in the temporary folder. REQUIRES: the application object was made.
inline void useProgramFolder(const QTemporaryDir& home) {
    QDir(home.path()).mkpath("program");
    AppSettings::SetProgramFolder(home.filePath("program"));
}

}  // namespace moxel
