#pragma once

#include <chrono>

namespace moxel {

// The wall-clock time a call takes, in milliseconds.
template <class F>
double milliseconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace moxel
