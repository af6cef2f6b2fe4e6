#pragma once

// Walks over the children lists of a row tree without a call per level (a tree can be as deep as
// a parent chain read from a file) and visiting each row once (children lists that loop or share
// a row, as a damaged file could make them, end the walk instead of repeating it).

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "rows/Node.h"

namespace moxel {

class RowWalk {
  public:
    // Rows by address, each with a value, in one array: a walk over a large tree adds a row per
    // step, and an allocation per step would cost more than the walk.
    template <class Value>
    class Table {
      public:
        // Adds the row with the value; false, changing nothing, when the row is there already.
        bool insert(const Node* row, Value value) {
            if ((count_ + 1) * 2 > keys_.size())
                grow();
            size_t at = slot(row);
            if (keys_[at] == row)
                return false;
            keys_[at] = row;
            values_[at] = value;
            ++count_;
            return true;
        }
        // Room for that many rows without a further growth.
        void reserve(size_t count) {
            size_t slots = 64;
            while (slots < count * 2 + 2) slots *= 2;
            if (slots > keys_.size())
                rehash(slots);
        }
        // The row's value; null when the row is not there.
        Value* find(const Node* row) {
            if (keys_.empty())
                return nullptr;
            const size_t at = slot(row);
            return keys_[at] == row ? &values_[at] : nullptr;
        }

      private:
        size_t slot(const Node* row) const {
            const size_t mask = keys_.size() - 1;
            // Fibonacci hashing of the address, whose low bits are alignment zeros.
            size_t at =
                static_cast<size_t>(
                    (reinterpret_cast<uintptr_t>(row) * UINT64_C(0x9E3779B97F4A7C15)) >> 20) &
                mask;
            while (keys_[at] != nullptr && keys_[at] != row) at = (at + 1) & mask;
            return at;
        }
        void grow() { rehash(keys_.empty() ? 64 : keys_.size() * 2); }
        void rehash(size_t slots) {
            std::vector<const Node*> keys = std::move(keys_);
            std::vector<Value> values = std::move(values_);
            keys_.assign(slots, nullptr);
            values_.assign(keys_.size(), Value());
            for (size_t i = 0; i < keys.size(); ++i) {
                if (keys[i] == nullptr)
                    continue;
                const size_t at = slot(keys[i]);
                keys_[at] = keys[i];
                values_[at] = values[i];
            }
        }

        std::vector<const Node*> keys_;
        std::vector<Value> values_;
        size_t count_ = 0;
    };

    // About how many rows lie below the root, read from its first two levels without a walk: a
    // register hangs a hundred thousand rows under a few group rows, and a table sized from the
    // root's children alone would grow a dozen times on the way.
    static size_t sizeHint(const Node& root) {
        constexpr size_t kFewGroups = 1024;
        size_t rows = root.children.size();
        if (rows < kFewGroups)
            for (const auto& child : root.children)
                if (child)
                    rows += child->children.size();
        return rows;
    }

    // Calls visit(row) for the root and every row below it, children before their parent and
    // siblings in list order. firstMet(child, parent) is called, with the child's shared pointer,
    // when a child is reached for the first time, through that parent's children list, before
    // any row below it; a row met again is not entered.
    template <class Visit, class FirstMet>
    static void postOrder(Node& root, Visit&& visit, FirstMet&& firstMet) {
        struct Frame {
            Node* row;
            Node::Children::iterator next;
        };
        Table<bool> seen;
        seen.reserve(sizeHint(root) + 1);
        seen.insert(&root, true);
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
            const Node::Ptr& child = *top.next++;
            if (child && seen.insert(child.get(), true)) {
                firstMet(child, *parent);
                stack.push_back({child.get(), child->children.begin()});
            }
        }
    }

    template <class Visit>
    static void postOrder(Node& root, Visit&& visit) {
        postOrder(root, std::forward<Visit>(visit), [](const Node::Ptr&, Node&) {});
    }

    // Calls visit(row), with the row's shared pointer, for every row below the root (not the
    // root), each before its children, siblings in list order, until visit returns true; returns
    // that row, or null.
    template <class Visit>
    static const Node::Ptr* preOrderFind(const Node& root, Visit&& visit) {
        using Iterator = Node::Children::const_iterator;
        Table<bool> seen;
        seen.insert(&root, true);
        std::vector<std::pair<Iterator, Iterator>> stack{
            {root.children.begin(), root.children.end()}};
        while (!stack.empty()) {
            auto& [next, end] = stack.back();
            if (next == end) {
                stack.pop_back();
                continue;
            }
            const Node::Ptr& child = *next++;
            if (!child || !seen.insert(child.get(), true))
                continue;
            if (visit(child))
                return &child;
            stack.emplace_back(child->children.begin(), child->children.end());
        }
        return nullptr;
    }
};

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
