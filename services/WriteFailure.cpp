/*
 * Holds one error number for the whole process in an atomic, so threads can store and read it.
 */
#include "WriteFailure.h"

#include <atomic>

namespace WriteFailure {

namespace {

std::atomic<int> lastError{0};

}  // namespace

void Clear() {
    lastError.store(0, std::memory_order_relaxed);
}

void Note(int systemError) {
    lastError.store(systemError, std::memory_order_relaxed);
}

int LastSystemError() {
    return lastError.load(std::memory_order_relaxed);
}

}  // namespace WriteFailure
