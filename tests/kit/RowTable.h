#pragma once

// Row trees for view tests, written as a table: each line is a depth, an id and the texts of
// the columns by tag. Children follow their parent one level deeper. Every list is visible.
//   auto root = RowTable{{0, 1, {{9, "b"}}}, {1, 11, {{9, "child"}}}, {0, 2, {{9, "A"}}}}.build();

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rows/Node.h"

struct RowLine {
    int depth;
    int64_t id;
    std::map<int, std::string> texts;
    int64_t kind = 1;
};

struct RowTable {
    std::vector<RowLine> lines;
    RowTable(std::initializer_list<RowLine> l) : lines(l) {}

    std::shared_ptr<moxel::Node> build() const {
        auto root = std::make_shared<moxel::Node>(0, 0);
        std::vector<moxel::Node*> chain{root.get()};
        for (const auto& line : lines) {
            auto row = std::make_shared<moxel::Node>(line.kind, line.id);
            for (const auto& [tag, text] : line.texts) row->textCells[tag].text = text;
            chain.resize(line.depth + 1);
            chain.back()->children.push_back(row);
            chain.back()->visibleChildren.push_back(row);
            chain.push_back(row.get());
        }
        return root;
    }
};
