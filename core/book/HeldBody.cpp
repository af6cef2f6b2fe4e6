#include "book/HeldBody.h"

#include <memory>

namespace moxel {

HeldBody::HeldBody(const Storage& store, const Storage::Block* replacement,
                   const format::Parallelism& parallelism)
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
        std::vector<Storage::BlockPtr> kept;
        std::vector<uint64_t> sizes;
        uint64_t bytes = 0;
        size_t at = 0;      // its first Block's place in the whole
        uint64_t from = 0;  // where its first Block begins in the stream
    };
    std::vector<Stretch> parts(stretches);
    format::forRanges(stretches, static_cast<unsigned>(stretches), [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            Stretch& part = parts[k];
            const auto last = versions.chunkBegin(std::min(chunks, (k + 1) * step));
            for (auto it = versions.chunkBegin(k * step); it != last; ++it) {
                const auto& [key, block] = *it;
                if (block->hidden())
                    continue;
                if (replacement && key == replacement->key())
                    part.kept.push_back(std::make_shared<const Storage::Block>(*replacement));
                else
                    part.kept.push_back(block);
                const uint64_t size = format::Block::writtenSize(*part.kept.back());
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
        count += part.kept.size();
        bytes += part.bytes;
    }
    kept_.resize(count);
    std::vector<const Storage::Block*> blocks(count);
    std::vector<uint64_t> ends(count);
    format::forRanges(stretches, static_cast<unsigned>(stretches), [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            Stretch& part = parts[k];
            uint64_t at = part.from;
            for (size_t i = 0; i < part.kept.size(); ++i) {
                at += part.sizes[i];
                blocks[part.at + i] = part.kept[i].get();
                ends[part.at + i] = at;
                kept_[part.at + i] = std::move(part.kept[i]);
            }
        }
    });
    body_.assign(std::move(blocks), std::move(ends));
}

}  // namespace moxel
