#include "format/LegacyBackup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "AtomicFile.h"
#include "DatabaseFile.h"

namespace moxel {

namespace {

constexpr int kMaxAttempts = 99;
constexpr size_t kCopyChunk = 1 << 16;

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool isLegacyFile(int fd) {
    char head[17];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n != static_cast<ssize_t>(sizeof head)) return false;
    std::istringstream in(std::string(head, sizeof head));
    DatabaseHeader header;
    return readDatabaseHeader(in, FileVersion::kLegacy, header) == DbResult::Ok &&
           header.version == FileVersion::kLegacy;
}

bool copyAll(int from, int to) {
    std::unique_ptr<char[]> buffer(new char[kCopyChunk]);
    off_t at = 0;
    while (true) {
        const ssize_t got = ::pread(from, buffer.get(), kCopyChunk, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        at += got;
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
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

}  // namespace

std::string legacyBackupName(const std::string& path, int attempt) {
    if (attempt <= 1) return path + ".v440.bak";
    return path + ".v440-" + std::to_string(attempt) + ".bak";
}

bool keepLegacyOriginal(const std::string& path) {
    Fd original(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (original.get() < 0) return errno == ENOENT;
    if (!isLegacyFile(original.get())) return true;
    struct stat info {};
    if (::fstat(original.get(), &info) != 0) return false;

    const std::string target = resolved(path);
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const std::string name = legacyBackupName(target, attempt);
        Fd copy(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       info.st_mode & 0777));
        if (copy.get() < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        const bool written = copyAll(original.get(), copy.get()) && ::fsync(copy.get()) == 0;
        if (!copy.close() || !written) {
            ::unlink(name.c_str());
            return false;
        }
        syncFolderOf(name);
        return true;
    }
    return false;
}

}  // namespace moxel
