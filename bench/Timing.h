#pragma once

// Timing of one benchmark step.

#include <chrono>

namespace moxel {

// How long f takes, in milliseconds of the steady clock.
template <class F>
double milliseconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace moxel
