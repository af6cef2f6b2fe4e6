/*
 * Copies a database file of the older format to a free name beside it. One descriptor serves the
 * whole run: the version test, the permission bits and the copied bytes all come from it, so a
 * path swapped meanwhile can't mix two files. Names are tried in order until one can be created,
 * and a copy counts only once it is written, synced and closed without error.
 */
#include "LegacyBackup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <system_error>

#include "AtomicFile.h"
#include "DatabaseFile.h"
#include "FileDescriptor.h"
#include "LegacyFile.h"

namespace moxel::format {

namespace {

constexpr int kMaxAttempts = 99;
constexpr size_t kCopyChunk = 1 << 16;

// Read from the descriptor that is then copied, so that the file tested is the file kept.
bool isLegacyFd(int fd) {
    // Only the bytes before kStampAt are looked at; a file shorter than that counts as not of the
    // older format.
    char head[FileHeader::kStampAt];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n != static_cast<ssize_t>(sizeof head)) return false;
    std::istringstream in(std::string(head, sizeof head));
    return isLegacyFile(in);
}

Status failure(const std::string& what, const std::string& path, int error) {
    return {DbResult::BackupFailed,
            what + " " + path + ": " + std::generic_category().message(error)};
}

bool copyAll(int from, int to) {
    std::unique_ptr<char[]> buffer(new char[kCopyChunk]);
    off_t at = 0;
    while (true) {
        // Reads by explicit offset, so the copy starts at byte 0 wherever the descriptor's own
        // position stands.
        const ssize_t got = ::pread(from, buffer.get(), kCopyChunk, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        at += got;
        // A write may take fewer bytes than asked: if 65536 were read and 40000 written, the next
        // round offers the remaining 25536.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.get() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return false;
            done += put;
        }
    }
}

// The file a link names, so that the backup sits beside the file that the save replaces.
std::string resolved(const std::string& path) {
    // Falls back to the path as given when it can't be resolved.
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

}  // namespace

std::string legacyBackupName(const std::string& path, int attempt) {
    if (attempt <= 1) return path + ".v440.bak";
    return path + ".v440-" + std::to_string(attempt) + ".bak";
}

Status keepLegacyOriginal(const std::filesystem::path& path) {
    FileDescriptor original(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (original.get() < 0) {
        return errno == ENOENT ? Status() : failure("cannot open", path.string(), errno);
    }
    if (!isLegacyFd(original.get())) return {};
    struct stat info {};
    if (::fstat(original.get(), &info) != 0) {
        return failure("cannot look at", path.string(), errno);
    }

    const std::string target = resolved(path.string());
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const std::string name = legacyBackupName(target, attempt);
        // O_EXCL makes creating the file the test of whether its name is free, with no gap between
        // looking and making. Only a taken name moves on to the next attempt; other errors end the
        // search.
        FileDescriptor copy(::open(name.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   info.st_mode & 0777));
        if (copy.get() < 0) {
            if (errno == EEXIST) continue;
            return failure("cannot create the backup", name, errno);
        }
        const bool written = copyAll(original.get(), copy.get()) && ::fsync(copy.get()) == 0;
        // Saved before the close, which may overwrite errno; the message then names the step that
        // failed first.
        const int writeError = errno;
        const bool closed = copy.close();
        // An incomplete copy is removed, so it neither passes for a backup nor uses up a name.
        if (!written || !closed) {
            const int error = written ? errno : writeError;
            ::unlink(name.c_str());
            return failure("cannot write the backup", name, error);
        }
        syncFolderOf(name);
        return {};
    }
    return {DbResult::BackupFailed, "every backup name of " + target + " up to " +
                                        legacyBackupName(target, kMaxAttempts) + " is taken"};
}

}  // namespace moxel::format
