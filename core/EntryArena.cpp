#include "EntryArena.h"

#include <algorithm>
#include <cstdint>

#include "BulkMemory.h"

namespace moxel {

namespace {

constexpr size_t kFirstChunk = size_t{64} << 10;
constexpr size_t kLargestChunk = size_t{32} << 20;

thread_local EntryArena* currentArena = nullptr;

}  // namespace

EntryArena::Scope::Scope() : outer_(currentArena) {
    currentArena = new EntryArena();
}

EntryArena::Scope::~Scope() {
    EntryArena* arena = currentArena;
    currentArena = outer_;
    arena->release();
}

EntryArena* EntryArena::current() {
    return currentArena;
}

EntryArena::~EntryArena() {
    for (const Chunk& chunk : chunks_) freeBulk(chunk.bytes, chunk.size);
}

void* EntryArena::allocate(size_t bytes, size_t alignment) {
    const size_t skip = (alignment - reinterpret_cast<uintptr_t>(next_) % alignment) % alignment;
    if (!next_ || left_ < skip + bytes) {
        const size_t last = chunks_.empty() ? kFirstChunk / 2 : chunks_.back().size;
        const size_t size = std::max(std::min(kLargestChunk, last * 2), bytes + alignment);
        chunks_.reserve(chunks_.size() + 1);
        chunks_.push_back({static_cast<std::byte*>(allocateBulk(size)), size});
        next_ = chunks_.back().bytes;
        left_ = size;
        return allocate(bytes, alignment);
    }
    void* at = next_ + skip;
    next_ += skip + bytes;
    left_ -= skip + bytes;
    live_.fetch_add(1, std::memory_order_relaxed);
    return at;
}

void EntryArena::release() noexcept {
    if (live_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

}  // namespace moxel
