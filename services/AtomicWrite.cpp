#include "AtomicWrite.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Utils {

namespace {

constexpr int kMostLinks = 40;  // as the kernel's own limit on a path's links

// The file a path names after following its symbolic links; a dangling link gives the name it
// points at, so that the write creates that file.
QString resolveLinks(const QString& path) {
    QString current = QFileInfo(path).absoluteFilePath();
    for (int i = 0; i < kMostLinks; ++i) {
        const QFileInfo info(current);
        if (!info.isSymLink()) return current;
        current = info.symLinkTarget();
    }
    return current;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

int WriteFileAtomically(const QString& path, std::string_view bytes) {
    const QFileInfo target(resolveLinks(path));
    const std::string folder = QFile::encodeName(target.absolutePath()).toStdString();
    const std::string targetName = QFile::encodeName(target.absoluteFilePath()).toStdString();

    struct stat old {};
    const bool replacing = ::stat(targetName.c_str(), &old) == 0;
    // A file that may not be written is not replaced either, also where root could.
    if (replacing && ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                      ::access(targetName.c_str(), W_OK) != 0)) {
        return EACCES;
    }

    // Hidden, so that a listing of parts or uploads never takes it for a finished file.
    std::string temporary =
        folder + "/." + QFile::encodeName(target.fileName()).toStdString() + ".tmpXXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // O_CREAT | O_EXCL, mode 0600
    if (fd < 0) return errno;
    int error = 0;
    if (replacing) {
        // An ordinary user may not hand a file to another owner; the mode is kept all the same.
        [[maybe_unused]] const int owned = ::fchown(fd, old.st_uid, old.st_gid);
        if (::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
    }
    if (error == 0 && !writeAll(fd, bytes)) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), targetName.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    syncFolder(folder);
    return 0;
}

}  // namespace Utils
