#include "FileStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <fstream>

#include "kit/AtomicWrite.h"

namespace {
constexpr size_t kChunkSize = 65536;
}

std::stringstream ReadFileToStream(const QString& path) {
    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    bool any = false;
    bool broken = fd < 0;
    if (fd >= 0) {
        char buffer[kChunkSize];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // A file that stops reading half-way is unreadable, not damaged: its first part must
            // not be taken for the whole book.
            if (n < 0)
                broken = true;
            if (n <= 0)
                break;
            stream.write(buffer, n);
            any = true;
        }
        ::close(fd);
    }
    stream.seekg(0);
    stream.seekp(0);
    if (!any || broken)
        stream.setstate(std::ios::failbit);
    return stream;
}

moxel::DbResult WriteStreamToFile(std::stringstream& stream, const QString& path) {
    const std::string bytes = stream.str();
    const bool written = kit::writeFileAtomic(
        path, QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return written ? moxel::DbResult::Ok : moxel::DbResult::CannotOpen;
}

moxel::DbResult ReadFileHeader(const QString& path, moxel::format::FileHeader& header) {
    std::ifstream file(QFile::encodeName(path).toStdString(), std::ios::binary);
    std::string head(moxel::format::FileHeader::kSize, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(file.gcount()));
    if (head.empty())
        return moxel::DbResult::CannotOpen;
    std::istringstream in(head);
    return moxel::format::FileHeader::decode(in, moxel::format::FileVersion::kLegacy, header).code();
}
