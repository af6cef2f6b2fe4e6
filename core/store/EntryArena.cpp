#include "store/EntryArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <new>
#include <system_error>

#include "format/BulkMemory.h"

namespace moxel {

namespace {

constexpr size_t kFirstChunk = size_t{64} << 10;
constexpr size_t kLargestChunk = size_t{32} << 20;

thread_local EntryArena* currentArena = nullptr;

// The Ahead the arenas take from, while one lives; guards its taking too.
std::mutex aheadMutex;
EntryArena::Ahead* installedAhead = nullptr;

// Touched a large page at a time.
constexpr size_t kTouchStep = size_t{2} << 20;

}  // namespace

EntryArena::Scope::Scope() : outer_(currentArena) {
    currentArena = new EntryArena();
}

EntryArena::Scope::~Scope() {
    EntryArena* arena = currentArena;
    currentArena = outer_;
    // Nothing more is made in it: the pages past its last segment go back, those touched ahead
    // and, in a piece mapped for it, the rest of the large page its last segment began, which
    // the first write there made resident whole (a megabyte an arena, on average).
    const bool mapped = !arena->chunks_.empty() &&
                        (arena->chunks_.back().ahead || arena->chunks_.back().size >= kMappedFrom);
    if (mapped && arena->segmentEnd_ < arena->chunkEnd_)
        madvise(arena->segmentEnd_, static_cast<size_t>(arena->chunkEnd_ - arena->segmentEnd_),
                MADV_DONTNEED);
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
    for (const Chunk& chunk : chunks_) {
        if (chunk.ahead)
            munmap(chunk.bytes, chunk.size);
        else
            freeAligned(chunk.bytes, chunk.size, kSegment);
    }
}

EntryArena::Ahead::Ahead(size_t bytes, unsigned threads) {
    size_ = (bytes + kTouchStep - 1) / kTouchStep * kTouchStep;
    if (size_ == 0)
        return;
    try {
        bytes_ = static_cast<std::byte*>(allocateAligned(size_, std::max(kSegment, kMappedFrom)));
    } catch (const std::bad_alloc&) {
        size_ = 0;
        return;
    }
    {
        std::lock_guard guard(aheadMutex);
        if (!installedAhead)
            installedAhead = this;
    }
    try {
        for (unsigned i = 0; i < threads; ++i)
            touchers_.emplace_back([this] { touch(); });
    } catch (const std::system_error&) {
        // Fewer threads touch, or none: the arenas then touch the pages themselves.
    }
}

EntryArena::Ahead::~Ahead() {
    stop();
    std::lock_guard guard(aheadMutex);
    if (installedAhead == this)
        installedAhead = nullptr;
    if (bytes_ && taken_ < size_)
        munmap(bytes_ + taken_, size_ - taken_);
}

void EntryArena::Ahead::stop() {
    stopped_ = true;
    for (auto& toucher : touchers_)
        toucher.join();
    touchers_.clear();
}

void EntryArena::Ahead::touch() {
    while (!stopped_) {
        const size_t at = touchAt_.fetch_add(kTouchStep);
        if (at >= size_)
            return;
        // Pages already handed out are touched too, which changes nothing in them.
        commitPages(bytes_ + at, kTouchStep);
    }
}

std::byte* EntryArena::Ahead::take(size_t bytes) {
    if (size_ - taken_ < bytes)
        return nullptr;
    std::byte* piece = bytes_ + taken_;
    taken_ += bytes;
    return piece;
}

void* EntryArena::allocate(size_t bytes, size_t alignment) {
    assert(sizeof(EntryArena*) + alignment + bytes <= kSegment);
    for (;;) {
        const uintptr_t at =
            (reinterpret_cast<uintptr_t>(next_) + alignment - 1) / alignment * alignment;
        if (next_ && at + bytes <= reinterpret_cast<uintptr_t>(segmentEnd_)) {
            next_ = reinterpret_cast<std::byte*>(at + bytes);
            live_.fetch_add(1, std::memory_order_relaxed);
            return reinterpret_cast<void*>(at);
        }
        startSegment();
    }
}

void EntryArena::startSegment() {
    if (segmentEnd_ == chunkEnd_) {
        const size_t size =
            chunks_.empty() ? kFirstChunk : std::min(kLargestChunk, chunks_.back().size * 2);
        chunks_.reserve(chunks_.size() + 1);
        std::byte* bytes = nullptr;
        {
            std::lock_guard guard(aheadMutex);
            if (installedAhead)
                bytes = installedAhead->take(size);
        }
        const bool ahead = bytes != nullptr;
        if (!ahead)
            bytes = static_cast<std::byte*>(allocateAligned(size, kSegment));
        chunks_.push_back({bytes, size, ahead});
        segmentEnd_ = bytes;
        chunkEnd_ = bytes + size;
    }
    std::byte* segment = segmentEnd_;
    std::construct_at(reinterpret_cast<EntryArena**>(segment), this);
    next_ = segment + sizeof(EntryArena*);
    segmentEnd_ = segment + kSegment;
}

void EntryArena::release() noexcept {
    if (live_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

}  // namespace moxel
