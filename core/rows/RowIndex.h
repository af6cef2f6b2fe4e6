#pragma once

// Rows of a tree by id, for views that find rows again and again (after a re-sort, a reload of
// the selection, a change notice): one walk builds it, each look-up is then a hash probe. It
// answers as RowCells::FindById does: the first row in pre-order below the root with the id.
//
// It holds shares of the rows; it sees no change made to the tree after it was built, so the
// view builds a new one with each new tree.

#include <cstdint>
#include <unordered_map>

#include "rows/Node.h"

namespace moxel {

class RowIndex {
  public:
    RowIndex() = default;
    explicit RowIndex(const Node& root);

    // Empty when no row below the root has the id.
    Node::Ptr find(int64_t id) const;
    size_t size() const { return rows_.size(); }

  private:
    std::unordered_map<int64_t, Node::Ptr> rows_;
};

}  // namespace moxel
