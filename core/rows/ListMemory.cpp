#include "rows/ListMemory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace moxel::ListMemory {

namespace {

// Aligned to its size, so that a link finds its slab from its own address.
constexpr size_t kSlabBytes = 16 * 1024;
constexpr size_t kHeaderBytes = 16;
// Added to a slab's count while a thread takes from it: the count cannot reach zero, however
// many of its links come back, until the thread has moved on.
constexpr int64_t kOpen = int64_t{1} << 40;

struct Slab {
    std::atomic<int64_t> live;  // links handed out and not given back, plus kOpen while open
};

std::atomic<size_t> held{0};

void release(Slab* slab, int64_t count) noexcept {
    if (slab->live.fetch_sub(count, std::memory_order_acq_rel) == count) {
        slab->~Slab();
        std::free(slab);
        held.fetch_sub(1, std::memory_order_relaxed);
    }
}

// The slab the calling thread takes from. Plain data: it stays readable until the thread ends,
// even after the guard below has closed it.
struct Open {
    Slab* slab;
    uintptr_t next;
    uintptr_t end;
    int64_t taken;
    bool guarded;
};
thread_local Open open{};

void close(Open& o) noexcept {
    if (Slab* slab = std::exchange(o.slab, nullptr))
        release(slab, kOpen - o.taken);
}

// Closes the thread's slab as the thread ends, so that the slab goes with its last link.
struct Guard {
    Guard() = default;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { close(open); }
};

uintptr_t aligned(uintptr_t at, size_t align) {
    return (at + (align - 1)) & ~(uintptr_t{align} - 1);
}

}  // namespace

void* take(size_t bytes, size_t align) {
    Open& o = open;
    uintptr_t at = aligned(o.next, align);
    if (!o.slab || at + bytes > o.end) {
        if (!o.guarded) {
            o.guarded = true;
            static thread_local Guard guard;
        }
        close(o);
        void* memory = std::aligned_alloc(kSlabBytes, kSlabBytes);
        if (!memory)
            throw std::bad_alloc();
        o.slab = new (memory) Slab{kOpen};
        held.fetch_add(1, std::memory_order_relaxed);
        o.next = reinterpret_cast<uintptr_t>(memory) + kHeaderBytes;
        o.end = reinterpret_cast<uintptr_t>(memory) + kSlabBytes;
        o.taken = 0;
        at = aligned(o.next, align);
    }
    o.next = at + bytes;
    ++o.taken;
    return reinterpret_cast<void*>(at);
}

void give(void* link) noexcept {
    const auto at = reinterpret_cast<uintptr_t>(link);
    release(reinterpret_cast<Slab*>(at & ~(uintptr_t{kSlabBytes} - 1)), 1);
}

size_t slabsHeld() noexcept {
    return held.load(std::memory_order_relaxed);
}

}  // namespace moxel::ListMemory
