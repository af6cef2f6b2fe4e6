/*
 * Opens a path, checks the open descriptor and only then reads. The chunked reader builds on the
 * opener, and the QByteArray form on the chunked reader, with a sink that appends.
 */
#include "kit/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

namespace kit {

int openRegularFile(const QString& path, FileRead& why) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR means a parent in the path is no folder, so nothing can be there either.
        why = errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Unreadable;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = FileRead::NotRegular;
        ::close(fd);
        return -1;
    }
    // A regular file never blocks; cleared all the same, so that no read stops short.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    why = FileRead::Ok;
    return fd;
}

FileRead readRegularFile(const QString& path, qint64 limit,
                         const std::function<void(const char*, qint64)>& sink) {
    FileRead why = FileRead::Ok;
    const int fd = openRegularFile(path, why);
    if (fd < 0)
        return why;
    constexpr size_t kChunkSize = 65536;
    char buffer[kChunkSize];
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            why = FileRead::Unreadable;
        // Zero is the end of the file and leaves `why` at Ok.
        if (n <= 0)
            break;
        total += n;
        // Tested before the sink sees the chunk: with a limit of 100000, the first 65536 bytes are
        // handed on, a second full chunk makes 131072 and is dropped whole.
        if (total > limit) {
            why = FileRead::TooLarge;
            break;
        }
        sink(buffer, n);
    }
    ::close(fd);
    return why;
}

FileRead readRegularFile(const QString& path, qint64 limit, QByteArray& bytes) {
    bytes.clear();
    const FileRead why = readRegularFile(
        path, limit, [&](const char* data, qint64 size) { bytes.append(data, size); });
    // Chunks may have arrived before the failure; the caller gets the whole file or nothing.
    if (why != FileRead::Ok)
        bytes.clear();
    return why;
}

}  // namespace kit
