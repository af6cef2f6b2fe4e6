#pragma once

// A body made of Blocks held in memory (Block.h's stream), read stretch by stretch: a save
// deflates it slice by slice on several threads and never lays it out whole.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Block.h"
#include "BodySource.h"
#include "BulkMemory.h"
#include "Parallelism.h"

namespace moxel::format {

class BlockBody final : public BodySource {
public:
    // A save's lists of a million Blocks are mapped on their own with large pages: on this
    // machine's kind each small page first touched costs as much as deflating it.
    using Blocks = std::vector<const Block*, BulkAllocator<const Block*>>;
    using Ends = std::vector<uint64_t, BulkAllocator<uint64_t>>;

    explicit BlockBody(const Parallelism& parallelism = {}) : parallelism_(parallelism) {}

    void reserve(size_t blocks);
    // Appends a Block to the stream. REQUIRES: it outlives the body and does not change while
    // the body is read.
    void add(const Block& block) {
        blocks_.push_back(&block);
        ends_.push_back(size() + Block::writtenSize(block));
    }

    // Replaces the stream by `blocks`, ends[i] being where Block i ends in it (ascending, as
    // add() would have made them): a long list laid out on several threads. REQUIRES: as add().
    void assign(Blocks blocks, Ends ends) {
        blocks_ = std::move(blocks);
        ends_ = std::move(ends);
    }

    uint64_t size() const override { return ends_.empty() ? 0 : ends_.back(); }
    std::string_view read(uint64_t begin, uint64_t end, std::string& scratch) const override;
    // Appends the whole stream, sized once.
    void appendTo(std::string& out) const;

private:
    // Copies bytes [begin, end) of the stream to `out`.
    void copy(uint64_t begin, uint64_t end, char* out) const;

    Blocks blocks_;
    Ends ends_;  // ends_[i]: where Block i ends in the stream
    Parallelism parallelism_;
};

}  // namespace moxel::format
