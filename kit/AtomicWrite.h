#pragma once

#include <QByteArray>
#include <QString>

#include "format/AtomicFile.h"

namespace kit {

// Replaces the file at `path` with `data` so that a reader sees either the old or the new
// contents: a new temporary file of a unique name in the same folder (created exclusively),
// flushed and synced, renamed over the target, then the folder synced. A target that is a
// symbolic link is resolved and the file it names replaced. The new file keeps the mode of the
// file it replaces, or gets 0600 when there was none; OwnerOnly access forces 0600 (files
// holding secrets). On failure the old file is left as it was, the temporary file is removed
// and false is returned.
// REQUIRES: the target's folder exists.
bool writeFileAtomic(const QString& path, const QByteArray& data,
                     moxel::format::FileAccess access = moxel::format::FileAccess::KeepOld);

// Writes `data` under `path` only where no file holds that name yet, in one step: two writers of
// one name never replace each other's file (see moxel::format::writeNewFileAtomically).
enum class NewFile { kPlaced, kTaken, kFailed };
NewFile writeNewFileAtomic(const QString& path, const QByteArray& data);

}  // namespace kit
