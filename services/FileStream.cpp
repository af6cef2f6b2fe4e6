/*
 * Moves whole files between disk and in-memory streams and turns each outcome into a DbResult.
 * Reading gathers chunks into a stream and fails it unless the read succeeded with at least one
 * byte, while writing passes the stream's contents on in one piece. Headers are read through a
 * separate descriptor, without loading the rest.
 */
#include "FileStream.h"

#include <unistd.h>

#include <cerrno>

#include "kit/AtomicWrite.h"
#include "kit/RegularFile.h"

std::stringstream ReadFileToStream(const QString& path, moxel::DbResult& why) {
    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    bool any = false;
    // A file that stops reading half-way is unreadable, not damaged: its first part must not be
    // taken for the whole book.
    const kit::FileRead read =
        kit::readRegularFile(path, kit::kNoBound, [&](const char* bytes, qint64 size) {
            stream.write(bytes, size);
            any = true;
        });
    stream.seekg(0);
    // The chunks left the write position at the end, where a caller's next write would append
    // instead of overwriting.
    stream.seekp(0);
    why = read != kit::FileRead::Ok ? moxel::DbResult::CannotOpen
          : !any                    ? moxel::DbResult::NotADatabase
                                    : moxel::DbResult::Ok;
    if (why != moxel::DbResult::Ok)
        stream.setstate(std::ios::failbit);
    return stream;
}

std::stringstream ReadFileToStream(const QString& path) {
    moxel::DbResult why;
    return ReadFileToStream(path, why);
}

moxel::DbResult WriteStreamToFile(std::stringstream& stream, const QString& path) {
    // Takes the whole buffer whatever the stream's positions are. It must outlive the write, since
    // fromRawData does not copy.
    const std::string bytes = stream.str();
    const bool written = kit::writeFileAtomic(
        path, QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return written ? moxel::DbResult::Ok : moxel::DbResult::WriteFailed;
}

moxel::DbResult ReadFileHeader(const QString& path, moxel::format::FileHeader& header) {
    kit::FileRead why;
    const int fd = kit::openRegularFile(path, why);
    if (fd < 0)
        return moxel::DbResult::CannotOpen;
    std::string head(moxel::format::FileHeader::kSize, '\0');
    size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // Drops the zero padding when the file is shorter than kSize, so that decode sees just the
    // bytes read.
    head.resize(got);
    if (head.empty())
        return moxel::DbResult::CannotOpen;
    std::istringstream in(head);
    return moxel::format::FileHeader::decode(in, moxel::format::FileVersion::kLegacy, header)
        .code();
}
