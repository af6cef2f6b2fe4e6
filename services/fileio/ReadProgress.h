#pragma once

// How a reader running on a worker thread says how far it has come, and learns that the window
// waiting for it wants it to stop. The window keeps one, shared with the reader, and reads it on
// its own thread.

#include <atomic>

namespace moxel {

struct ReadProgress {
    std::atomic<int> permille{0};   // of the file read, 0 to 1000
    std::atomic<bool> stop{false};  // set by the window: the reader gives up (FileStatus::kStopped)
};

}  // namespace moxel
