#pragma once

#include <filesystem>
#include <string>

#include "Status.h"

namespace moxel::format {

// Before a save replaces a database file of the older format (version 440), its original is
// copied beside it, so that converting a book never destroys the only copy of what the user had.
// The copy is named "<file>.v440.bak"; when that name is taken (an earlier original), the first
// free one of "<file>.v440-2.bak", "<file>.v440-3.bak" and so on: no backup is ever overwritten.
//
// Ok when the file is not of the older format (or does not exist), or when the copy was made and
// synced; BackupFailed with the reason when it could not be made, and then the file must not be
// saved over.
Status keepLegacyOriginal(const std::filesystem::path& path);

// The backup name of the given attempt (1 for the first).
std::string legacyBackupName(const std::string& path, int attempt);

}  // namespace moxel::format
