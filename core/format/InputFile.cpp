/*
 * Turns a path into a seekable input stream by opening a descriptor, testing that same descriptor
 * rather than the path again, and stacking a file buffer and then an istream on it, so that
 * stream() has something to return only after open() succeeded.
 */
#include "InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ext/stdio_filebuf.h>
#include <string>
#include <system_error>

namespace moxel::format {

struct InputFile::Buffer {
    explicit Buffer(int fd) : file(fd, std::ios::in | std::ios::binary) {}
    __gnu_cxx::stdio_filebuf<char> file;  // closes the descriptor
};

InputFile::InputFile() = default;
InputFile::~InputFile() = default;

Status InputFile::open(const std::filesystem::path& path) {
    // The stream points into the buffer, so it goes first; resetting the buffer closes a file
    // opened earlier.
    stream_.reset();
    buffer_.reset();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return {DbResult::CannotOpen,
                "cannot open " + path.string() + ": " + std::generic_category().message(error)};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {DbResult::CannotOpen, "cannot open " + path.string() + ": not a regular file"};
    }
    // Non-blocking mode was needed for the open alone.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    buffer_ = std::make_unique<Buffer>(fd);
    stream_ = std::make_unique<std::istream>(&buffer_->file);
    return {};
}

std::istream& InputFile::stream() {
    return *stream_;
}

}  // namespace moxel::format
