#include "BlockBody.h"

#include <algorithm>
#include <cstring>

namespace moxel::format {

void BlockBody::reserve(size_t blocks) {
    blocks_.reserve(blocks);
    ends_.reserve(blocks);
}

std::string_view BlockBody::read(uint64_t begin, uint64_t end, std::string& scratch) const {
    scratch.resize(end - begin);
    copy(begin, end, scratch.data());
    return scratch;
}

void BlockBody::appendTo(std::string& out) const {
    const size_t old = out.size();
    out.resize(old + size());
    char* base = out.data() + old;
    // In stretches on several threads for many Blocks: fresh pages cost as much to touch as to
    // fill.
    format::forRanges(size(), parallelism_.threadsFor(blocks_.size()),
                      [&](uint64_t begin, uint64_t end) { copy(begin, end, base + begin); });
}

void BlockBody::copy(uint64_t begin, uint64_t end, char* out) const {
    // The part of bytes[0, length), lying at stream offset `at`, that falls in [begin, end).
    auto take = [&](const char* bytes, uint64_t length, uint64_t at) {
        const uint64_t from = std::max(at, begin);
        const uint64_t to = std::min(at + length, end);
        if (from < to) std::memcpy(out + (from - begin), bytes + (from - at), to - from);
    };
    size_t i = static_cast<size_t>(std::upper_bound(ends_.begin(), ends_.end(), begin) -
                                   ends_.begin());
    for (; i < blocks_.size() && (i == 0 ? 0 : ends_[i - 1]) < end; ++i) {
        const Block& block = *blocks_[i];
        const uint64_t at = i == 0 ? 0 : ends_[i - 1];
        char room[BlockHeader::kSize];
        take(Block::headerBytes(block, room), BlockHeader::kSize, at);
        const std::string_view records = block.fields.bytes();
        take(records.data(), records.size(), at + BlockHeader::kSize);
    }
}

}  // namespace moxel::format
