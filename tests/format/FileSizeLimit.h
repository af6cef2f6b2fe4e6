#pragma once

// A disk that fills up: while one of these lives, writing a file past `bytes` fails (EFBIG)
// instead of stopping the process.

#include <sys/resource.h>

#include <csignal>
#include <cstddef>

namespace moxel::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(size_t bytes) : oldHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        struct rlimit small = saved_;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    void (*oldHandler_)(int);
    struct rlimit saved_ {};
};

}  // namespace moxel::test
