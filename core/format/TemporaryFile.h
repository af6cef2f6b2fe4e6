#pragma once

// The temporary file that a whole-file write makes beside the file it replaces:
//   temporary := <target's name> "." hex[12] ".tmp"      (hex: 0-9 a-f, 48 random bits)
// made exclusively and without following a link, and locked (flock, exclusive) by its write from
// just after it is made until it has been renamed over the target or removed. A write that is
// killed part-way leaves its file behind, but not its lock: the system drops that with the
// process. So a file of that name that nobody holds locked is a leftover, and one that is locked
// is being written, by this process or another.

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace moxel::format {

struct TemporaryName {
    static constexpr size_t kDigits = 12;
    static constexpr std::string_view kSuffix = ".tmp";
};

// Whether `name` (a name in a folder, no path) is the name of a temporary file of the file named
// `target` in the same folder.
bool isTemporaryOf(std::string_view name, std::string_view target);

// Makes a new temporary file beside `target` (mode 0600), locked as above, and returns its
// descriptor, open for writing; `temporary` is its path. -1 when none could be made, with the
// system's reason in `error`. The lock lasts as long as `lockHolder`, a second descriptor of the
// same open file (the first one may be closed before the file is put in place).
int createTemporary(const std::filesystem::path& target, std::filesystem::path& temporary,
                    int& lockHolder, int& error);

// Removes the temporary files beside `target` that writes of it left when they ended before
// their rename, and says how many. Only names that isTemporaryOf takes, and of those only regular
// files of this user that nobody holds locked; never through a link. Where the file system locks
// nothing, only such a file untouched for a day. What it cannot look at it leaves.
// REQUIRES: `target` is the file itself, its links resolved.
int removeLeftoverTemporaries(const std::filesystem::path& target);

}  // namespace moxel::format
