#pragma once

#include <QString>

namespace kit {

// A name from outside (a translated text, a server's file name) made into one harmless file-name
// component: path separators and control characters become "_", blanks at either end are
// trimmed; a result that is empty, "." or ".." gives `fallback` instead.
QString fileNameComponent(const QString& name, const QString& fallback);

// The program's database files have two extensions: "mfd", and "mfo", a second name of the same
// format, opened alike. A book saved under a name without an extension gets "mfd", the one the
// save dialog's file type names.
inline constexpr const char* kDatabaseSuffixes[] = {"mfd", "mfo"};
inline constexpr const char* kNewDatabaseSuffix = "mfd";

// The file dialogs' type of database files, listing every extension above.
QString databaseFileFilter();
// `path` with kNewDatabaseSuffix appended when its file name has no extension.
QString withDatabaseSuffix(const QString& path);

}  // namespace kit
