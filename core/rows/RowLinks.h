#pragma once

// Linking rows of entries into trees by their parent ids. Parent chains come from files and can
// loop: a row on a loop, or below one, must not be linked, or the tree would hold itself.

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "rows/Node.h"

namespace moxel {

// The ids of the rows whose chain of parents, followed through the map, meets a row twice.
// parentOf(const Node&) gives a row's parent id; a chain ends at the first id without a row.
template <class ParentOf>
std::set<int64_t> RowsOnParentLoops(const std::map<int64_t, Node::Ptr>& rows, ParentOf parentOf) {
    std::map<int64_t, bool> loops;  // settled answers
    for (const auto& [id, row] : rows) {
        std::vector<int64_t> path;
        std::set<int64_t> onPath;
        int64_t current = id;
        bool loop = false;
        while (true) {
            if (auto known = loops.find(current); known != loops.end()) {
                loop = known->second;
                break;
            }
            auto it = rows.find(current);
            if (it == rows.end())
                break;
            if (!onPath.insert(current).second) {
                loop = true;
                break;
            }
            path.push_back(current);
            current = parentOf(*it->second);
        }
        for (int64_t p : path) loops[p] = loop;
    }
    std::set<int64_t> result;
    for (const auto& [id, loop] : loops) {
        if (loop)
            result.insert(id);
    }
    return result;
}

}  // namespace moxel
