#pragma once

// A body made of Blocks held in memory (Block.h's stream), read stretch by stretch: a save
// deflates it slice by slice on several threads and never lays it out whole.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Block.h"
#include "BodySource.h"
#include "Parallelism.h"

namespace moxel::format {

class BlockBody final : public BodySource {
public:
    // The stream of these Blocks in this order. REQUIRES: they outlive the body and do not change
    // while it is read.
    BlockBody(std::vector<const Block*> blocks, const Parallelism& parallelism = {});

    uint64_t size() const override { return ends_.empty() ? 0 : ends_.back(); }
    std::string_view read(uint64_t begin, uint64_t end, std::string& scratch) const override;
    // Appends the whole stream, sized once.
    void appendTo(std::string& out) const;

private:
    // Copies bytes [begin, end) of the stream to `out`.
    void copy(uint64_t begin, uint64_t end, char* out) const;

    std::vector<const Block*> blocks_;
    std::vector<uint64_t> ends_;  // ends_[i]: where Block i ends in the stream
    Parallelism parallelism_;
};

}  // namespace moxel::format
