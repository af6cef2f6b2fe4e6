#include "BulkMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace moxel {

namespace {

// A mapping of its own, starting at a multiple of `alignment` (a power of two).
void* map(size_t bytes, size_t alignment) {
    // The system aligns a mapping to its pages only: map room to spare, then give back what lies
    // before the aligned start and after the piece.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t length = (bytes + page - 1) / page * page;
    const size_t spare = alignment > page ? alignment - page : 0;
    auto* mapped = static_cast<std::byte*>(
        mmap(nullptr, length + spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const size_t before = (alignment - reinterpret_cast<uintptr_t>(mapped) % alignment) % alignment;
    if (before > 0)
        munmap(mapped, before);
    if (spare > before)
        munmap(mapped + before + length, spare - before);
    // Large pages where the system offers them; without, small ones.
    if (bytes >= kMappedFrom)
        madvise(mapped + before, length, MADV_HUGEPAGE);
    return mapped + before;
}

}  // namespace

void* allocateBulk(size_t bytes, size_t mappedFrom) {
    if (bytes < mappedFrom || bytes == 0)
        return ::operator new(bytes);
    return map(bytes, 1);
}

void freeBulk(void* p, size_t bytes, size_t mappedFrom) noexcept {
    if (bytes < mappedFrom || bytes == 0) {
        ::operator delete(p);
        return;
    }
    munmap(p, bytes);
}

void commitPages(void* p, size_t bytes) noexcept {
    // A write fault on each page rather than MADV_POPULATE_WRITE, which holds the process's
    // mapping lock while it fills the whole range: every mmap, brk and mprotect of the other
    // threads (the window thread's heap growing, a new thread's stack) waited behind the load's
    // touching threads, for hundreds of milliseconds on a busy machine. A fault holds only the
    // lock of its own mapping.
    if (bytes == 0)
        return;
#if defined(__x86_64__) || defined(__i386__)
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // A locked add of 0: the processor orders it against a plain write of another thread to the
    // same byte, so what that thread writes stays. In assembly, because the language's atomics
    // would make the writer's plain stores (an inflater's copies) a race by the language's rules.
    const auto touch = [](uintptr_t at) {
        asm volatile("lock addb $0, %0" : "+m"(*reinterpret_cast<unsigned char*>(at)) : : "memory");
    };
    const auto first = reinterpret_cast<uintptr_t>(p);
    touch(first);
    for (uintptr_t at = (first + page) & ~(page - 1); at < first + bytes; at += page) touch(at);
#elif defined(MADV_POPULATE_WRITE)
    ::madvise(p, bytes, MADV_POPULATE_WRITE);
#else
    (void)p;  // faulted in as first written
#endif
}

void* allocateAligned(size_t bytes, size_t alignment) {
    if (bytes < kMappedFrom)
        return ::operator new(bytes, std::align_val_t(alignment));
    return map(bytes, alignment);
}

void freeAligned(void* p, size_t bytes, size_t alignment) noexcept {
    if (bytes < kMappedFrom)
        ::operator delete(p, std::align_val_t(alignment));
    else
        munmap(p, bytes);
}

}  // namespace moxel
