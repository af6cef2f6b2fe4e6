#pragma once

// Helpers for the tests of row trees: the children of a row as (kind, id) pairs, and the step of
// the row model's search filter that shows every row.

#include <utility>
#include <vector>

#include "rows/Node.h"

namespace moxel::test {

using RowKey = std::pair<int64_t, int64_t>;  // kind, id

inline std::vector<RowKey> keysOf(const Node& row) {
    std::vector<RowKey> keys;
    for (const auto& child : row.children) keys.emplace_back(child->kind, child->id);
    return keys;
}

inline Node& childAt(const Node& row, size_t index) {
    auto it = row.children.begin();
    std::advance(it, static_cast<long>(index));
    return **it;
}

// As the row model's filter leaves a tree when the search text is empty.
inline void showAll(Node& row) {
    row.visibleChildren.assign(row.children.begin(), row.children.end());
    for (const auto& child : row.children) showAll(*child);
}

}  // namespace moxel::test
