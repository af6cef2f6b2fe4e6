#include "rows/RowIndex.h"

#include "rows/RowWalk.h"

namespace moxel {

RowIndex::RowIndex(const Node& root) {
    RowWalk::preOrderFind(root, [this](const Node::Ptr& row) {
        rows_.try_emplace(row->id, row);  // the first in pre-order keeps the id
        return false;
    });
}

Node::Ptr RowIndex::find(int64_t id) const {
    const auto at = rows_.find(id);
    return at == rows_.end() ? nullptr : at->second;
}

}  // namespace moxel
