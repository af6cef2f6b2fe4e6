#pragma once

// What the two export dialogs do around the write: refuse ANSI when a text cannot be written in
// it (instead of writing "?"), report a failed write, and offer to show the written file.

#include <QString>
#include <string>
#include <vector>

#include "services/fileio/FileStatus.h"
#include "services/fileio/TextCodec.h"

class QWidget;

namespace ExportDone {

// True when the lines can be written in the encoding; in ANSI, a character Windows-1252 does not
// hold is named to the user and the answer is false (nothing is written).
bool AcceptCharacterNotHeld(QWidget* owner, const QString& context,
                            const std::vector<std::string>& lines, moxel::TextEncoding encoding);
// "Export successful. Show file location?"; Yes opens the folder.
void AskShowLocation(QWidget* owner, const QString& context, const QString& path);
// "Can't open file:" with the path and what went wrong.
void ShowWriteError(QWidget* owner, const QString& context, const QString& path,
                    const moxel::FileStatus& status);

}  // namespace ExportDone
