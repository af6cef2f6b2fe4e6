#pragma once

// Walks over the children lists of a row tree without a call per level (a tree can be as deep as
// a parent chain read from a file) and visiting each row once (children lists that loop or share
// a row, as a damaged file could make them, end the walk instead of repeating it).

#include <unordered_set>
#include <utility>
#include <vector>

#include "Node.h"

namespace moxel {

class RowWalk {
  public:
    // Calls visit(row) for the root and every row below it, children before their parent and
    // siblings in list order. firstMet(child, parent) is called when a child is reached for the
    // first time, through that parent's children list; a row met again is not entered.
    template <class Visit, class FirstMet>
    static void postOrder(Node& root, Visit&& visit, FirstMet&& firstMet) {
        struct Frame {
            Node* row;
            std::list<Node::Ptr>::iterator next;
        };
        std::unordered_set<const Node*> seen{&root};
        std::vector<Frame> stack{{&root, root.children.begin()}};
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next == top.row->children.end()) {
                Node* done = top.row;
                stack.pop_back();
                visit(*done);
                continue;
            }
            Node* parent = top.row;
            Node* child = (top.next++)->get();
            if (child && seen.insert(child).second) {
                firstMet(*child, *parent);
                stack.push_back({child, child->children.begin()});
            }
        }
    }

    template <class Visit>
    static void postOrder(Node& root, Visit&& visit) {
        postOrder(root, std::forward<Visit>(visit), [](Node&, Node&) {});
    }

    // Calls visit(row) for every row below the root (not the root), each before its children,
    // siblings in list order, until visit returns true; returns that row, or null.
    template <class Visit>
    static const Node::Ptr* preOrderFind(const Node& root, Visit&& visit) {
        using Iterator = std::list<Node::Ptr>::const_iterator;
        std::unordered_set<const Node*> seen{&root};
        std::vector<std::pair<Iterator, Iterator>> stack{{root.children.begin(), root.children.end()}};
        while (!stack.empty()) {
            auto& [next, end] = stack.back();
            if (next == end) {
                stack.pop_back();
                continue;
            }
            const Node::Ptr& child = *next++;
            if (!child || !seen.insert(child.get()).second)
                continue;
            if (visit(*child))
                return &child;
            stack.emplace_back(child->children.begin(), child->children.end());
        }
        return nullptr;
    }
};

}  // namespace moxel
