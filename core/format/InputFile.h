#pragma once

// Reading a file the user named, which need not be a file at all: a FIFO would block the open
// until some writer came, a device such as /dev/zero never ends. Only a regular file is read.

#include <filesystem>
#include <istream>
#include <memory>

#include "Status.h"

namespace moxel::format {

class InputFile {
  public:
    InputFile();
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens `path` without blocking and checks with fstat that it is a regular file before a
    // byte is read; CannotOpen with the reason otherwise.
    Status open(const std::filesystem::path& path);
    // The file, buffered and seekable. REQUIRES: open() succeeded.
    std::istream& stream();

  private:
    struct Buffer;
    std::unique_ptr<Buffer> buffer_;
    std::unique_ptr<std::istream> stream_;
};

}  // namespace moxel::format
