#pragma once

// Replacing a file whole, so that a crash or a full disk never leaves it half written.

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "Status.h"

namespace moxel::format {

// Writes `data` to a new temporary file of a unique name in the folder of the file to replace
// (created exclusively, links not followed, locked while it is written: TemporaryFile.h), flushes
// and syncs it, renames it over that file and syncs the folder. The temporary files that earlier
// writes of the same file left when they were killed part-way are removed first. A `path` that is a symbolic link is resolved, and the file it names is
// replaced. The new file keeps the mode of the file it replaces, and its owner and group where
// the saver may set them; a new file is 0600. On any failure the temporary file is removed, the
// old file is left as it was, and WriteFailed says why.
//
// The new file is a new inode: another hard link to the old file keeps the old content.
//
// OwnerOnly makes the file 0600 whatever the old one was, for files that hold secrets.
enum class FileAccess { KeepOld, OwnerOnly };
Status writeFileAtomically(const std::filesystem::path& path, std::string_view data,
                           FileAccess access = FileAccess::KeepOld);

// The same for a name that must not be taken already: the file goes in place only where none is,
// in one step, so that two writers of one name never replace each other's file and no reader
// ever sees a half-made one. Ok with `taken` false once it is in place; Ok with `taken` true,
// nothing written, when a file already holds the name. On a failure, `systemError` (when given)
// gets the system's error number behind it, as AtomicFile::systemError() says.
Status writeNewFileAtomically(const std::filesystem::path& path, std::string_view data,
                              bool& taken, int* systemError = nullptr);

// The same, for content written as it is made: open() creates the temporary file, stream()
// writes to it, commit() puts it in the place of the old one. Destroyed without a commit that
// succeeded (a save that failed part-way), it removes the temporary file and the old file stays
// as it was. One thread at a time.
class AtomicFile {
public:
    AtomicFile();
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Whether open() first removes the temporary files that killed writes of the same target
    // left beside it (removeLeftoverTemporaries); a name never written before has none.
    enum class Leftovers { Remove, Keep };
    Status open(const std::filesystem::path& path, FileAccess access = FileAccess::KeepOld,
                Leftovers leftovers = Leftovers::Remove);
    // How many such files the last open() removed.
    int leftoversRemoved() const { return leftoversRemoved_; }
    // The temporary file, buffered. A write that fails sets badbit, and commit() says why.
    // REQUIRES: open() succeeded.
    std::ostream& stream();
    // Writes out what is buffered, syncs and closes the temporary file, renames it over the
    // target and syncs the folder; WriteFailed with the reason of the first step that failed.
    Status commit();
    // The same, but the file goes in place only where no file holds the name yet; `taken` when
    // one does (the temporary file is then removed and the other file left as it is).
    Status commitNew(bool& taken);
    // Why a write to stream() failed (Ok when none did).
    Status writeFailure() const;
    // The system's error number (errno) behind the last failure of open(), a write to stream(),
    // commit() or commitNew(); 0 when none failed or the failure was none of the system's.
    int systemError() const;

private:
    class Buffer;
    void discard();
    // Writes out, syncs and closes the temporary file; then `place` puts it at the target.
    Status finish(const std::function<Status()>& place);
    // WriteFailed for `what` at `path`, keeping `error` as the one behind the last failure.
    Status failed(const std::string& what, const std::filesystem::path& path, int error);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    int lock_ = -1;  // holds the temporary file's lock until it is in place or gone
    int systemError_ = 0;
    int leftoversRemoved_ = 0;
    std::unique_ptr<Buffer> buffer_;
    std::unique_ptr<std::ostream> stream_;
};

// Syncs the folder that holds `path`, so that a new or renamed entry in it lasts.
void syncFolderOf(const std::filesystem::path& path);

}  // namespace moxel::format
