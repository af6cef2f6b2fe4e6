#pragma once

// An allocator for the nodes of the store's large ordered maps. A book of a million entries holds
// millions of map nodes; taken one by one from the heap, each costs an allocation (and its
// bookkeeping bytes), which dominates a load. Here a map's nodes come from chunks that grow
// geometrically (from BulkMemory.h), and a freed node goes onto a free list for the next one, so
// that a map of n nodes costs O(log n) allocations.
//
// Each map owns its pool (a copy of the map starts a pool of its own), so a pool is used by one
// thread at a time whenever its map is. The chunks go back to the heap when the map and every
// copy of its allocator are gone; a cleared map keeps them for its next nodes.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "BulkMemory.h"

namespace moxel {

class NodePool {
  public:
    NodePool() = default;
    ~NodePool() {
        for (const Chunk& chunk : chunks_) freeBulk(chunk.bytes, chunk.size);
    }
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    // Whether the pool serves objects of this size and alignment: those of the first one asked
    // for, or smaller.
    bool serves(size_t size, size_t alignment) {
        if (nodeSize_ == 0) {
            alignment_ = std::max(alignment, alignof(Free));
            nodeSize_ = roundUp(std::max(size, sizeof(Free)), alignment_);
        }
        return size <= nodeSize_ && alignment <= alignment_;
    }
    // REQUIRES: serves() said yes for the object's size.
    void* allocate() {
        if (free_) {
            Free* node = free_;
            free_ = node->next;
            return node;
        }
        if (left_ == 0)
            grow();
        void* node = next_;
        next_ += nodeSize_;
        --left_;
        return node;
    }
    void deallocate(void* node) {
        Free* freed = static_cast<Free*>(node);
        freed->next = free_;
        free_ = freed;
    }

  private:
    struct Free {
        Free* next;
    };
    static constexpr size_t kFirstChunk = 16;       // nodes
    static constexpr size_t kLargestChunk = 65536;  // nodes

    static size_t roundUp(size_t size, size_t alignment) {
        return (size + alignment - 1) / alignment * alignment;
    }
    void grow() {
        const size_t count =
            chunks_.empty() ? kFirstChunk : std::min(kLargestChunk, chunkNodes_ * 2);
        chunks_.reserve(chunks_.size() + 1);
        const size_t size = count * nodeSize_;
        chunks_.push_back({static_cast<std::byte*>(allocateBulk(size)), size});
        chunkNodes_ = count;
        next_ = chunks_.back().bytes;
        left_ = count;
    }

    struct Chunk {
        std::byte* bytes;
        size_t size;
    };
    size_t nodeSize_ = 0;
    size_t alignment_ = 0;
    std::vector<Chunk> chunks_;
    size_t chunkNodes_ = 0;
    std::byte* next_ = nullptr;
    size_t left_ = 0;
    Free* free_ = nullptr;
};

// The allocator a map takes. Single objects come from the pool, made at the first of them;
// anything else (no ordered map asks for it) from the heap.
template <class T>
class PoolAllocator {
  public:
    using value_type = T;
    // A map that is moved or swapped takes its pool along; a copy starts its own.
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using propagate_on_container_copy_assignment = std::false_type;
    using is_always_equal = std::false_type;

    PoolAllocator() = default;
    // Copied, never moved from: a map that was moved from may still take nodes.
    PoolAllocator(const PoolAllocator& other) noexcept : pool_(other.pool_) {}
    PoolAllocator& operator=(const PoolAllocator& other) noexcept {
        pool_ = other.pool_;
        return *this;
    }
    template <class U>
    PoolAllocator(const PoolAllocator<U>& other) noexcept : pool_(other.pool_) {}

    PoolAllocator select_on_container_copy_construction() const { return PoolAllocator(); }

    T* allocate(size_t n) {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        if (n != 1 || !pool_->serves(sizeof(T), alignof(T)))
            return static_cast<T*>(::operator new(n * sizeof(T)));
        return static_cast<T*>(pool_->allocate());
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n != 1 || !pool_->serves(sizeof(T), alignof(T))) {
            ::operator delete(p);
            return;
        }
        pool_->deallocate(p);
    }

    template <class U>
    friend bool operator==(const PoolAllocator& a, const PoolAllocator<U>& b) {
        return a.pool_ == b.pool_;
    }

  private:
    template <class U>
    friend class PoolAllocator;
    // Shared by the map's allocator and every rebound copy of it.
    std::shared_ptr<NodePool> pool_ = std::make_shared<NodePool>();
};

}  // namespace moxel
