#pragma once

// The key arrays of row cells (NodeCells), pooled: the rows of a long list hold cells under the
// same few sets of tags (a busy month's register some 180,000 rows of a dozen kinds of flow), so
// each set is held once and every row that has it points at it, instead of some twenty keys of
// eight bytes on each row. A pooled array never changes and lives as long as the process; the
// pool takes no more than a bounded number of keys, and a set past that is held by its row as
// before.
//
// Threads: any thread may pool and read at once.

#include <cstddef>
#include <cstdint>

namespace moxel {

// A cell's tag and the slot of its value in its row's blocks.
struct CellTagSlot {
    int32_t tag;
    uint32_t slot;
};

namespace PooledKeys {

// The most keys one pooled array holds: longer sets are a row's own.
inline constexpr size_t kLongest = 128;

// The pooled array equal to keys[0, count); null when count is 0 or past kLongest, or the pool
// is full.
const CellTagSlot* pooled(const CellTagSlot* keys, size_t count);
// The pooled array of the pooled `from` (count keys) with `added` put in at `at`; null as above.
const CellTagSlot* pooledWith(const CellTagSlot* from, size_t count, size_t at, CellTagSlot added);
// How many keys the pool holds, over every array.
size_t pooledKeys();

}  // namespace PooledKeys
}  // namespace moxel
