#pragma once

// Memory that row cells (NodeCells) may take their arrays from instead of the heap, made for one
// fill of a long list: a register fills some forty cells on each of 100,000 rows, and their
// blocks of a few kilobytes each are more than the heap hands out cheaply, so the filler of a
// range of rows takes them from one piece here in order. Nothing is given back piece by piece:
// the piece is freed whole with the last cells that took from it (each holds a share).
//
// Threads: one thread takes from it at a time (the filler of its rows), until it is sealed;
// sealed, it hands out nothing, and cells that grow later take from the heap on any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace moxel {

class CellMemory {
  public:
    // At least `bytes` bytes, reserved at once (pages are backed when first touched).
    explicit CellMemory(size_t bytes);
    ~CellMemory();
    CellMemory(const CellMemory&) = delete;
    CellMemory& operator=(const CellMemory&) = delete;

    // `bytes` bytes aligned to `align` (a power of two, at most alignof(max_align_t)); null when
    // too few are left or the memory is sealed.
    void* take(size_t bytes, size_t align) {
        if (sealed_)
            return nullptr;
        const uintptr_t at = (next_ + (align - 1)) & ~(uintptr_t{align} - 1);
        if (at > end_ || end_ - at < bytes)
            return nullptr;
        next_ = at + bytes;
        return reinterpret_cast<void*>(at);
    }
    // Whether p was handed out here.
    bool holds(const void* p) const {
        const auto at = reinterpret_cast<uintptr_t>(p);
        return at >= begin_ && at < end_;
    }
    // REQUIRES: called by the thread that takes from it, before other threads use the cells.
    void seal() { sealed_ = true; }

    // The bytes written in the freed pieces kept for the next fills (at most 512 MiB).
    static size_t keptBytes();

  private:
    void* piece_;
    size_t bytes_;
    size_t touched_;  // bytes from the start that earlier users of the piece wrote
    uintptr_t begin_;
    uintptr_t end_;
    uintptr_t next_;
    bool sealed_ = false;
};

// The allocator of NodeCells' arrays: from its CellMemory while that hands anything out, else
// from the heap. A copy of the cells takes from the heap; a moved or swapped array keeps its
// allocator. REQUIRES: the CellMemory outlives every array that took from it.
template <class T>
struct CellAllocator {
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    CellAllocator() = default;
    explicit CellAllocator(CellMemory* memory) : memory(memory) {}
    template <class U>
    CellAllocator(const CellAllocator<U>& other) : memory(other.memory) {}

    T* allocate(size_t n) {
        if (memory) {
            if (void* p = memory->take(n * sizeof(T), alignof(T)))
                return static_cast<T*>(p);
        }
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) noexcept {
        if (memory && memory->holds(p))
            return;
        std::allocator<T>().deallocate(p, n);
    }
    CellAllocator select_on_container_copy_construction() const { return {}; }

    friend bool operator==(const CellAllocator& a, const CellAllocator& b) {
        return a.memory == b.memory;
    }

    CellMemory* memory = nullptr;
};

// The allocator of rows made with std::allocate_shared in a CellMemory: the row and its share
// counts take one piece from it, and nothing from the heap while it hands out. Unlike
// CellAllocator it holds a share of the memory, kept beside the row's counts, so that the memory
// lives as long as any row made in it, whoever holds that row.
template <class T>
struct SharedCellAllocator {
    using value_type = T;

    explicit SharedCellAllocator(std::shared_ptr<CellMemory> memory) : memory(std::move(memory)) {}
    template <class U>
    SharedCellAllocator(const SharedCellAllocator<U>& other) : memory(other.memory) {}

    T* allocate(size_t n) { return CellAllocator<T>(memory.get()).allocate(n); }
    void deallocate(T* p, size_t n) noexcept { CellAllocator<T>(memory.get()).deallocate(p, n); }

    friend bool operator==(const SharedCellAllocator& a, const SharedCellAllocator& b) {
        return a.memory == b.memory;
    }

    std::shared_ptr<CellMemory> memory;
};

}  // namespace moxel
