#pragma once

// Memory for the store's bulk structures (the nodes of its large maps, the entries of a load).
// This machine's kind pays dearly for every page first touched; a large piece is therefore
// mapped on its own and asks for large pages, so that a million entries cost a few hundred page
// faults rather than a few hundred thousand. Small pieces come from the heap as usual.

#include <cstddef>

namespace moxel {

// At least `bytes` bytes, aligned for any object; throws std::bad_alloc when none are left.
void* allocateBulk(size_t bytes);
// REQUIRES: `bytes` as given to allocateBulk for `p`.
void freeBulk(void* p, size_t bytes) noexcept;

}  // namespace moxel
