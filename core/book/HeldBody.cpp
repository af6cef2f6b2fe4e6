#include "book/HeldBody.h"

#include <memory>

#include "format/GiveWay.h"

namespace moxel {

namespace {

// Versions asked for ahead of the one taken.
constexpr int kReadAhead = 8;

}  // namespace

HeldBody::HeldBody(const Storage& store, const format::Parallelism& parallelism)
    : body_(parallelism) {
    const Storage::VersionMap& versions = store.versions();
    // A million versions take a thread the best part of a second on a busy machine, all of it
    // under the read lock and before the save can deflate a byte: the table is walked in
    // stretches of its chunks on several threads, each laid out where the stretches before it
    // end.
    const size_t chunks = versions.chunkCount();
    const unsigned threads = parallelism.threadsFor(versions.size());
    const size_t step = std::max<size_t>(1, (chunks + threads - 1) / std::max(1u, threads));
    const size_t stretches = chunks == 0 ? 0 : (chunks + step - 1) / step;
    struct Stretch {
        std::vector<uint64_t, BulkAllocator<uint64_t>> sizes;
        uint64_t bytes = 0;
        size_t at = 0;      // its first Block's place in the whole
        uint64_t from = 0;  // where its first Block begins in the stream
    };
    std::vector<Stretch> parts(stretches);
    kept_.resize(stretches);
    // Each stretch is given room for as many versions as its chunks can hold: what it does not
    // use is never touched.
    const size_t room = std::min(versions.size(), step * Storage::VersionMap::kChunk);
    format::forRanges(stretches, static_cast<unsigned>(stretches), [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            Stretch& part = parts[k];
            Kept& kept = kept_[k];
            kept.reserve(room);
            part.sizes.reserve(room);
            const auto last = versions.chunkBegin(std::min(chunks, (k + 1) * step));
            // The versions lie scattered over the heap: each is asked for a few ahead, so that
            // its mark, its size and its count are in the cache by the time it is taken.
            auto ahead = versions.chunkBegin(k * step);
            for (int n = 0; n < kReadAhead && ahead != last; ++n, ++ahead)
                __builtin_prefetch(ahead->second.get(), 1);
            for (auto it = versions.chunkBegin(k * step); it != last; ++it) {
                if (ahead != last) {
                    __builtin_prefetch(ahead->second.get(), 1);
                    ++ahead;
                }
                // A whole copy written beside the window's changes gives way to them (its walk
                // runs again); for a save's, which does not, this only counts.
                format::giveWayStep();
                const auto& [key, block] = *it;
                if (block->hidden())
                    continue;
                kept.push_back(block);
                const uint64_t size = format::Block::writtenSize(*kept.back());
                part.sizes.push_back(size);
                part.bytes += size;
            }
        }
    });
    size_t count = 0;
    uint64_t bytes = 0;
    for (Stretch& part : parts) {
        part.at = count;
        part.from = bytes;
        count += part.sizes.size();
        bytes += part.bytes;
    }
    format::BlockBody::Blocks blocks(count);
    format::BlockBody::Ends ends(count);
    format::forRanges(stretches, static_cast<unsigned>(stretches), [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            const Stretch& part = parts[k];
            uint64_t at = part.from;
            for (size_t i = 0; i < part.sizes.size(); ++i) {
                format::giveWayStep();
                at += part.sizes[i];
                blocks[part.at + i] = kept_[k][i].get();
                ends[part.at + i] = at;
            }
        }
    });
    body_.assign(std::move(blocks), std::move(ends));
}

HeldBody::~HeldBody() {
    // A million shared versions let go of on one thread, each a miss in the cache, took a tenth
    // of a second of every save of a large book, the one on closing too: each stretch lets go of
    // its own on a thread of its own, as they were taken.
    try {
        format::forRanges(kept_.size(), static_cast<unsigned>(kept_.size()),
                          [this](size_t begin, size_t end) {
                              for (size_t k = begin; k < end; ++k) Kept().swap(kept_[k]);
                          });
    } catch (...) {
        // No thread to be had: what is left goes with kept_, here.
    }
}

}  // namespace moxel
