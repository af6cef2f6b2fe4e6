#pragma once

// The recently opened documents, newest first, in the settings file's section "LastDocuments"
// (keys "0" to "9"), and the last opened one in "LastOpened" of "Main". A document inside the
// data folder is remembered relative to it ("../" and the rest of its path), so that a portable
// installation, or a Documents folder, that moved still finds it. Paths compare exactly, as the
// file system names files.

#include <QString>
#include <QStringList>

#include "kit/IniFile.h"

namespace RecentDocuments {

// At most ten paths; an empty key ends the list.
QStringList List(const kit::IniFile& ini);
// Puts the path first in the list and remembers it as the last opened document.
void Add(kit::IniFile& ini, const QString& path);
// Puts the path first in the list; it is listed once.
void Write(kit::IniFile& ini, const QString& path);
// Empties the list; the last opened document stays.
void Clear(kit::IniFile& ini);
// The full path of the last opened document, or an empty text.
QString GetLastOpened(const kit::IniFile& ini);

}  // namespace RecentDocuments
