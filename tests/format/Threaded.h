#pragma once

// Thresholds lowered so that small bodies take every threaded path, also on a two-core machine.
// Test suites that use them are named Parallel..., and run under ThreadSanitizer in CI.

#include "format/Parallelism.h"

namespace moxel::test {

inline format::Parallelism threadedEverywhere(unsigned cores = 3) {
    format::Parallelism p;
    p.cores = cores;
    p.minBlocks = 2;
    p.minPipelineBytes = 1;
    p.minPipelineCores = 2;
    p.pipelineBatch = 16;
    p.minSlicedDeflate = 1;
    p.deflateSlice = 32 << 10;
    return p;
}

inline format::Parallelism serial() {
    format::Parallelism p;
    p.cores = 1;
    return p;
}

}  // namespace moxel::test
