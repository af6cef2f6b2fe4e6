#include "rows/Node.h"

#include <vector>

#include "format/GiveWay.h"

namespace moxel {

// Every row a build makes is a step of its walk: a builder's loop gives way without a check of
// its own (format/GiveWay.h).
Node::Node(int64_t kind, int64_t id) : kind(kind), id(id) {
    format::giveWayStep();
}

Node::Node(const std::shared_ptr<Storage::Entry>& entry)
    : kind(entry ? entry->typeCode() : RowKind::kRoot), id(entry ? entry->id() : 0), entry(entry) {
    format::giveWayStep();
}

Node::~Node() {
    std::vector<Ptr> pending;
    auto takeRows = [&pending](Node& node) {
        for (Ptr& child : node.children) pending.push_back(std::move(child));
        for (Ptr& child : node.visibleChildren) pending.push_back(std::move(child));
        node.children.clear();
        node.visibleChildren.clear();
    };
    takeRows(*this);
    while (!pending.empty()) {
        Ptr row = std::move(pending.back());
        pending.pop_back();
        // A row held elsewhere too keeps its children; the last holder frees them.
        if (row && row.use_count() == 1)
            takeRows(*row);
    }
}

}  // namespace moxel
