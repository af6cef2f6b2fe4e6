#pragma once

#include <string>
#include <string_view>

namespace moxel {

// Writes `data` to path + ".tmp", flushes and syncs it, renames it over `path` and syncs the
// folder. On any failure the temporary file is removed, the old file is left as it was, and
// false is returned.
bool writeFileAtomically(const std::string& path, std::string_view data);

// Syncs the folder that holds `path`, so that a new or renamed entry in it lasts.
void syncFolderOf(const std::string& path);

}  // namespace moxel
