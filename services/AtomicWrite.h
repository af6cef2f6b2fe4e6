#pragma once

// Replacing a file so that a reader, or a crash, only ever sees the old or the new whole file.

#include <QString>

#include <string_view>

namespace Utils {

// Writes `bytes` to a new hidden temporary file of a unique name in the target's folder (created
// exclusively, so a link planted under that name is never followed), flushes and syncs it,
// renames it over the target and syncs the folder. A target that is a symbolic link is resolved
// and the file it names replaced. The new file keeps the mode, owner and group of the file it
// replaces (as far as allowed); a new file gets mode 0600. A file that may not be written (no
// write permission, also for root) is refused with EACCES. Returns 0, or the errno of the step
// that failed: the old file is then left as it was and the temporary file is removed.
int WriteFileAtomically(const QString& path, std::string_view bytes);

}  // namespace Utils
