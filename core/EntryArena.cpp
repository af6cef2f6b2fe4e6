/*
 * Hands out memory by moving a pointer through aligned segments cut from larger chunks. Each
 * segment starts with a pointer to its arena, so an object's address alone leads back to it. Freed
 * pieces are not reused: a count of live objects plus the open Scope decides when all chunks go
 * together.
 */
#include "EntryArena.h"

#include <algorithm>
#include <cassert>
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
    // Scopes must end on their own thread in reverse order, since the arena released is the
    // thread's current one.
    EntryArena* arena = currentArena;
    currentArena = outer_;
    arena->release();
}

EntryArena* EntryArena::current() {
    return currentArena;
}

EntryArena* EntryArena::owner(const void* p) noexcept {
    const uintptr_t segment = reinterpret_cast<uintptr_t>(p) & ~uintptr_t{kSegment - 1};
    return *reinterpret_cast<EntryArena* const*>(segment);
}

EntryArena::~EntryArena() {
    for (const Chunk& chunk : chunks_) freeAligned(chunk.bytes, chunk.size, kSegment);
}

void* EntryArena::allocate(size_t bytes, size_t alignment) {
    assert(sizeof(EntryArena*) + alignment + bytes <= kSegment);
    for (;;) {
        const uintptr_t at =
            (reinterpret_cast<uintptr_t>(next_) + alignment - 1) / alignment * alignment;
        if (next_ && at + bytes <= reinterpret_cast<uintptr_t>(segmentEnd_)) {
            next_ = reinterpret_cast<std::byte*>(at + bytes);
            // Relaxed is enough here: the open Scope's own count keeps the total above zero.
            live_.fetch_add(1, std::memory_order_relaxed);
            return reinterpret_cast<void*>(at);
        }
        startSegment();
    }
}

void EntryArena::startSegment() {
    if (segmentEnd_ == chunkEnd_) {
        // Chunks double from 64 KiB; the tenth and later ones are 32 MiB.
        const size_t size =
            chunks_.empty() ? kFirstChunk : std::min(kLargestChunk, chunks_.back().size * 2);
        // Room is made first so that push_back cannot throw and lose the new chunk.
        chunks_.reserve(chunks_.size() + 1);
        auto* bytes = static_cast<std::byte*>(allocateAligned(size, kSegment));
        chunks_.push_back({bytes, size});
        segmentEnd_ = bytes;
        chunkEnd_ = bytes + size;
    }
    std::byte* segment = segmentEnd_;
    std::construct_at(reinterpret_cast<EntryArena**>(segment), this);
    next_ = segment + sizeof(EntryArena*);
    segmentEnd_ = segment + kSegment;
}

void EntryArena::release() noexcept {
    // Acquire-release makes other threads' last use of the memory happen before the delete.
    if (live_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

}  // namespace moxel
