#include "WriteFailure.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace WriteFailure {

namespace {

std::atomic<int> lastError{0};

// The format layer ends the reason of a write the system refused with the system's text for the
// error ("cannot write <file>: No space left on device"): the errors a window tells apart are
// found by that text.
int systemErrorOf(const std::string& reason) {
    for (const int error : {ENOSPC, EDQUOT, EFBIG, EACCES, EPERM, EROFS, EIO}) {
        const std::string text = ": " + std::generic_category().message(error);
        if (reason.size() >= text.size() &&
            reason.compare(reason.size() - text.size(), text.size(), text) == 0)
            return error;
    }
    return 0;
}

}  // namespace

void Clear() {
    lastError.store(0, std::memory_order_relaxed);
}

void Note(const moxel::format::Status& status) {
    if (!status.ok())
        lastError.store(systemErrorOf(status.reason()), std::memory_order_relaxed);
}

int LastSystemError() {
    return lastError.load(std::memory_order_relaxed);
}

}  // namespace WriteFailure
