#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

namespace moxel::format {

namespace fs = std::filesystem;

namespace {

constexpr int kMostLinks = 40;  // the kernel's own limit of links followed in one lookup
constexpr int kNameAttempts = 16;

std::string errorText(int error) { return std::generic_category().message(error); }

Status failure(const std::string& what, const fs::path& path, int error) {
    return Status::writeFailed(what + " " + path.string() + ": " + errorText(error));
}

// The file a save replaces: `path` itself, or the file that the symbolic links at it name (which
// need not exist yet).
Status resolveLinks(fs::path path, fs::path& target) {
    for (int followed = 0; followed <= kMostLinks; ++followed) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return failure("cannot look at", path, errno);
            target = path;
            return {};
        }
        if (!S_ISLNK(st.st_mode)) {
            target = path;
            return {};
        }
        std::error_code error;
        const fs::path link = fs::read_symlink(path, error);
        if (error) return failure("cannot read the link", path, error.value());
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return failure("too many symbolic links at", path, ELOOP);
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Creates a temporary file beside `target` that nobody else can have made or redirected: a fresh
// random name, created exclusively and without following a link.
int createTemporary(const fs::path& target, fs::path& temporary, int& error) {
    std::random_device entropy;
    char suffix[24];
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const uint64_t n = (uint64_t{entropy()} << 32) ^ entropy();
        std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                      static_cast<unsigned long long>(n & 0xFFFFFFFFFFFFull));
        temporary = target;
        temporary += suffix;
        const int fd = ::open(temporary.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        error = errno;
        if (error != EEXIST) return -1;
    }
    return -1;
}

// The new file takes the place of the old one with its mode, owner and group; a new book is
// private. Owner and group are kept only as far as this user may set them; the mode is set
// after them, since a change of owner clears the set-id bits.
void takeOverAttributes(int fd, bool replacing, const struct stat& old) {
    if (!replacing) {
        ::fchmod(fd, 0600);
        return;
    }
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    // Should this fail, the file stays 0600 less the umask: never more open than the old one.
    ::fchmod(fd, old.st_mode & 07777);
}

}  // namespace

void syncFolderOf(const fs::path& path) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

Status writeFileAtomically(const fs::path& path, std::string_view data, FileAccess access) {
    fs::path target;
    if (Status s = resolveLinks(path, target); !s.ok()) return s;
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;

    fs::path temporary;
    int error = 0;
    const int fd = createTemporary(target, temporary, error);
    if (fd < 0) return failure("cannot create a temporary file beside", target, error);
    takeOverAttributes(fd, replacing && access == FileAccess::KeepOld, old);

    Status result;
    if (!writeAll(fd, data)) {
        result = failure("cannot write", temporary, errno);
    } else if (::fsync(fd) != 0) {
        result = failure("cannot sync", temporary, errno);
    }
    if (::close(fd) != 0 && result.ok()) result = failure("cannot close", temporary, errno);
    if (result.ok() && std::rename(temporary.c_str(), target.c_str()) != 0) {
        result = failure("cannot rename the temporary file over", target, errno);
    }
    if (!result.ok()) {
        ::unlink(temporary.c_str());
        return result;
    }
    syncFolderOf(target);
    return {};
}

}  // namespace moxel::format
