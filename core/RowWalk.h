#pragma once

// Walks of row trees that need no recursion: trees can be as deep as the parent chains read from
// a file.

#include <vector>

#include "Node.h"

namespace moxel {

// Every row of the tree, each before its descendants, children in list order. Walked backwards,
// each row comes after all of its descendants.
inline std::vector<Node*> rowsInPreorder(Node& root) {
    std::vector<Node*> order;
    std::vector<Node*> pending{&root};
    while (!pending.empty()) {
        Node* row = pending.back();
        pending.pop_back();
        order.push_back(row);
        for (auto it = row->children.rbegin(); it != row->children.rend(); ++it)
            pending.push_back(it->get());
    }
    return order;
}

}  // namespace moxel
