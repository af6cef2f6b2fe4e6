/*
 * Makes a tree row from a kind and id, or around an entry; a null entry gives a root row with id
 * 0.
 */
#include "Node.h"

namespace moxel {

Node::Node(int64_t kind, int64_t id) : kind(kind), id(id) {}

Node::Node(const std::shared_ptr<Storage::Entry>& entry)
    : kind(entry ? entry->typeCode() : RowKind::kRoot), id(entry ? entry->id : 0), entry(entry) {}

}  // namespace moxel
