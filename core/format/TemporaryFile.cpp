#include "TemporaryFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "FileDescriptor.h"

namespace moxel::format {

namespace fs = std::filesystem;

namespace {

constexpr int kNameAttempts = 16;
// Where a file system locks nothing, a temporary file untouched this long belongs to no write.
constexpr time_t kUntouchedLongEnough = 24 * 60 * 60;

bool lowerHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Waits for the lock of a file just made; false when, meanwhile, a sweep of leftovers took the
// file away from under its name (it had not been locked yet).
bool lockedUnderItsName(int fd, const fs::path& temporary) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            break;  // a file system that locks nothing: written unlocked
    }
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(temporary.c_str(), &named) == 0 &&
           sameFile(held, named);
}

// Removes the file `name` of the folder when it is a regular file of this user that no write
// holds; false when it is left.
bool removeIfLeftover(int folder, const char* name) {
    struct stat seen {};
    // Looked at before it is opened: a link, a FIFO or a device is never opened.
    if (::fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
        seen.st_uid != ::geteuid())
        return false;
    const FileDescriptor file(
        ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat held {};
    if (file.get() < 0 || ::fstat(file.get(), &held) != 0 || !sameFile(seen, held))
        return false;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK || errno == EINTR)
            return false;  // being written
        if (std::time(nullptr) - held.st_mtim.tv_sec < kUntouchedLongEnough)
            return false;
    }
    // Still under its name, now that it is held: else it was put in place or removed meanwhile.
    struct stat named {};
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(held, named))
        return false;
    return ::unlinkat(folder, name, 0) == 0;
}

}  // namespace

bool isTemporaryOf(std::string_view name, std::string_view target) {
    const size_t size = target.size() + 1 + TemporaryName::kDigits + TemporaryName::kSuffix.size();
    if (target.empty() || name.size() != size || name.substr(0, target.size()) != target ||
        name[target.size()] != '.' ||
        name.substr(size - TemporaryName::kSuffix.size()) != TemporaryName::kSuffix)
        return false;
    const std::string_view digits = name.substr(target.size() + 1, TemporaryName::kDigits);
    for (const char c : digits)
        if (!lowerHexDigit(c))
            return false;
    return true;
}

int createTemporary(const fs::path& target, fs::path& temporary, int& lockHolder, int& error) {
    std::random_device entropy;
    char suffix[32];
    lockHolder = -1;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const uint64_t n = (uint64_t{entropy()} << 32) ^ entropy();
        std::snprintf(suffix, sizeof suffix, ".%0*llx%s", static_cast<int>(TemporaryName::kDigits),
                      static_cast<unsigned long long>(n & 0xFFFFFFFFFFFFull),
                      TemporaryName::kSuffix.data());
        temporary = target;
        temporary += suffix;
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = errno;
            if (error != EEXIST)
                return -1;
            continue;
        }
        // The second descriptor shares the open file, and so its lock.
        const int holder = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (holder < 0) {
            error = errno;
            ::unlink(temporary.c_str());
            ::close(fd);
            return -1;
        }
        if (lockedUnderItsName(holder, temporary)) {
            lockHolder = holder;
            return fd;
        }
        ::close(holder);
        ::close(fd);
        error = EEXIST;
    }
    return -1;
}

int removeLeftoverTemporaries(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string name = target.filename().string();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return 0;
    }
    // The names first, then the files: the folder is not changed while it is listed.
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(listing))
        if (isTemporaryOf(entry->d_name, name))
            found.emplace_back(entry->d_name);
    int removed = 0;
    for (const std::string& leftover : found)
        removed += removeIfLeftover(::dirfd(listing), leftover.c_str()) ? 1 : 0;
    ::closedir(listing);
    return removed;
}

}  // namespace moxel::format
