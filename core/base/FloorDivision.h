#pragma once

#include <cstdint>

namespace moxel {

// Division rounding toward negative infinity, so that times and days before 1970 fall into the
// right second, day or month. REQUIRES: b != 0.
constexpr int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// The remainder that goes with floorDiv: it has the sign of b.
constexpr int64_t floorMod(int64_t a, int64_t b) {
    return a - floorDiv(a, b) * b;
}

}  // namespace moxel
