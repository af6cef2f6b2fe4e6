#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "TemporaryFile.h"

namespace moxel::format {

namespace fs = std::filesystem;

namespace {

constexpr int kMostLinks = 40;  // the kernel's own limit of links followed in one lookup

std::string errorText(int error) {
    return std::generic_category().message(error);
}

Status failure(const std::string& what, const fs::path& path, int error) {
    return Status::writeFailed(what + " " + path.string() + ": " + errorText(error));
}

// The file a save replaces: `path` itself, or the file that the symbolic links at it name (which
// need not exist yet).
Status resolveLinks(fs::path path, fs::path& target, int& systemError) {
    for (int followed = 0; followed <= kMostLinks; ++followed) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                systemError = errno;
                return failure("cannot look at", path, systemError);
            }
            target = path;
            return {};
        }
        if (!S_ISLNK(st.st_mode)) {
            target = path;
            return {};
        }
        std::error_code error;
        const fs::path link = fs::read_symlink(path, error);
        if (error) {
            systemError = error.value();
            return failure("cannot read the link", path, systemError);
        }
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    systemError = ELOOP;
    return failure("too many symbolic links at", path, systemError);
}

bool writeAll(int fd, std::string_view data) {
    // REQUIRES: errno is read at once when this fails.
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The new file takes the place of the old one with its mode, owner and group; a new book is
// private. Owner and group are kept only as far as this user may set them; the mode is set
// after them, since a change of owner clears the set-id bits.
void takeOverAttributes(int fd, bool replacing, const struct stat& old) {
    if (!replacing) {
        ::fchmod(fd, 0600);
        return;
    }
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
        ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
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

// Writes to a file descriptor through a buffer; a large write goes straight to the file. The
// first failure sticks: later writes fail at once.
class AtomicFile::Buffer final : public std::streambuf {
public:
    explicit Buffer(int fd) : fd_(fd), room_(new char[kSize]) { setp(room_.get(), room_.get() + kSize); }
    int error() const { return error_; }
    bool drain() {
        if (error_ != 0) return false;
        const std::string_view held(pbase(), static_cast<size_t>(pptr() - pbase()));
        setp(room_.get(), room_.get() + kSize);
        return put(held);
    }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* bytes, std::streamsize n) override {
        const auto size = static_cast<size_t>(n);
        if (size > static_cast<size_t>(epptr() - pptr())) {
            if (!drain()) return 0;
            if (size >= kSize) return put({bytes, size}) ? n : 0;
        }
        std::memcpy(pptr(), bytes, size);
        pbump(static_cast<int>(n));
        return n;
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    static constexpr size_t kSize = 1 << 16;

    bool put(std::string_view bytes) {
        if (!writeAll(fd_, bytes)) {
            error_ = errno;
            return false;
        }
        // The disk is set to work on what is written while the rest is still being made, so
        // that the sync at the end waits for the last stretch only. A hint: its failure is
        // the final sync's to report.
        written_ += bytes.size();
        if (written_ - started_ >= kStartWriteback) {
            ::sync_file_range(fd_, static_cast<off_t>(started_),
                              static_cast<off_t>(written_ - started_), SYNC_FILE_RANGE_WRITE);
            started_ = written_;
        }
        return true;
    }

    static constexpr uint64_t kStartWriteback = 4 << 20;

    int fd_;
    int error_ = 0;
    uint64_t written_ = 0;  // bytes in the file so far
    uint64_t started_ = 0;  // of which the disk was asked to start writing these
    std::unique_ptr<char[]> room_;
};

AtomicFile::AtomicFile() = default;

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
    stream_.reset();
    buffer_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    // Let go only now: the name is gone or is the target's.
    if (lock_ >= 0)
        ::close(lock_);
    lock_ = -1;
}

Status AtomicFile::open(const fs::path& path, FileAccess access, Leftovers leftovers) {
    discard();
    systemError_ = 0;
    leftoversRemoved_ = 0;
    if (Status s = resolveLinks(path, target_, systemError_); !s.ok())
        return s;
    // Before this write's own file: what killed writes left may be what fills the disk.
    if (leftovers == Leftovers::Remove)
        leftoversRemoved_ = removeLeftoverTemporaries(target_);
    struct stat old {};
    const bool replacing = ::stat(target_.c_str(), &old) == 0;
    int error = 0;
    fd_ = createTemporary(target_, temporary_, lock_, error);
    if (fd_ < 0) {
        temporary_.clear();
        return failed("cannot create a temporary file beside", target_, error);
    }
    takeOverAttributes(fd_, replacing && access == FileAccess::KeepOld, old);
    buffer_ = std::make_unique<Buffer>(fd_);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
    return {};
}

std::ostream& AtomicFile::stream() { return *stream_; }

Status AtomicFile::writeFailure() const {
    if (!buffer_ || buffer_->error() == 0) return {};
    return failure("cannot write", temporary_, buffer_->error());
}

int AtomicFile::systemError() const {
    if (systemError_ != 0) return systemError_;
    return buffer_ ? buffer_->error() : 0;
}

Status AtomicFile::failed(const std::string& what, const fs::path& path, int error) {
    systemError_ = error;
    return failure(what, path, error);
}

Status AtomicFile::finish(const std::function<Status()>& place) {
    if (fd_ < 0) return Status::writeFailed("no file is open to be saved");
    Status result;
    if (!buffer_->drain()) {
        result = failed("cannot write", temporary_, buffer_->error());
    } else if (::fsync(fd_) != 0) {
        result = failed("cannot sync", temporary_, errno);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && result.ok())
        result = failed("cannot close", temporary_, errno);
    if (result.ok()) result = place();
    if (!result.ok()) {
        discard();
        return result;
    }
    return {};
}

Status AtomicFile::commit() {
    Status result = finish([this]() -> Status {
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
            return failed("cannot rename the temporary file over", target_, errno);
        return {};
    });
    if (!result.ok()) return result;
    temporary_.clear();  // it is the file now
    discard();
    syncFolderOf(target_);
    return {};
}

Status AtomicFile::commitNew(bool& taken) {
    taken = false;
    Status result = finish([&]() -> Status {
        if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(),
                        RENAME_NOREPLACE) == 0)
            return {};
        int error = errno;
        // A file system that cannot rename so: a second link made only where none is, then the
        // temporary name dropped.
        if (error == EINVAL || error == ENOSYS) {
            if (::link(temporary_.c_str(), target_.c_str()) == 0) {
                ::unlink(temporary_.c_str());
                return {};
            }
            error = errno;
        }
        if (error == EEXIST) {
            taken = true;
            return {};
        }
        return failed("cannot put the temporary file in place of", target_, error);
    });
    if (!result.ok()) return result;
    if (taken) {
        discard();
        return {};
    }
    temporary_.clear();  // it is the file now
    discard();
    syncFolderOf(target_);
    return {};
}

Status writeFileAtomically(const fs::path& path, std::string_view data, FileAccess access) {
    AtomicFile file;
    if (Status s = file.open(path, access); !s.ok())
        return s;
    file.stream().write(data.data(), static_cast<std::streamsize>(data.size()));
    return file.commit();
}

Status writeNewFileAtomically(const fs::path& path, std::string_view data, bool& taken,
                              int* systemError) {
    AtomicFile file;
    // A new name has no leftovers to look for.
    Status result = file.open(path, FileAccess::KeepOld, AtomicFile::Leftovers::Keep);
    if (result.ok()) {
        file.stream().write(data.data(), static_cast<std::streamsize>(data.size()));
        result = file.commitNew(taken);
    }
    if (systemError) *systemError = result.ok() ? 0 : file.systemError();
    return result;
}

}  // namespace moxel::format
