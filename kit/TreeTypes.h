#pragma once

// The small value types shared by the node tree view, its model and the frames' hooks.

#include <QPainter>
#include <QPointer>
#include <QRect>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "rows/Node.h"

namespace kit {

class NodeTreeView;

// A row named by what it stands for, so that it can be found again after a reload.
struct RowRef {
    int64_t kind = 0, id = 0;
    friend bool operator==(const RowRef&, const RowRef&) = default;
};

enum class DropPos { Nowhere, Above, On, Below };

struct DropInfo {
    QPointer<const NodeTreeView> source;  // null when the rows came from another program
    std::vector<RowRef> rows;             // in the source's selection order
    moxel::Node* target = nullptr;        // null: below the last row
    DropPos pos = DropPos::Nowhere;
    Qt::DropAction effect = Qt::MoveAction;
};

// How a row starts out the first time the view meets it.
struct RowInit {
    bool expanded = false, selected = false, focused = false;
    std::optional<Qt::CheckState> check;
};

// One cell to draw: `cell` is the whole cell, `text` the part left for its text.
struct CellPaint {
    QPainter& p;
    moxel::Node& row;
    int tag;
    Qt::Alignment align;
    QRect cell, text;
    bool selected;
};

// The order of a list's rows: compare gives <0, 0 or >0 for the column tag; a pinned row keeps
// its place whatever the order (a comparison that calls it equal to every row would break the
// sort's ordering, so pinned rows never reach compare).
struct RowOrder {
    std::function<int(const moxel::Node&, const moxel::Node&, int tag)> compare;
    std::function<bool(const moxel::Node&, int tag)> pinned;
    // Optional, for long lists: a row's sort key for the tag, read once per row per sort; rows
    // then order by number, text bytes and tie, and compare is not called. The text must live
    // as long as the row.
    struct Key {
        double number = 0;
        std::string_view text;
        int64_t tie = 0;
    };
    std::function<Key(const moxel::Node&, int tag)> key;
};

// Optional, beside a RowOrder's compare: the row's number under the tag, null for none, where
// compare orders two rows that are not pinned and both have one as their numbers compare (equal
// when either is NaN). When the free rows of a long list that have one came in order or in its
// reverse, and those without one all sort before them or all after them, the list is sorted by
// numbers read once instead of by compare. It is called on several threads at once for a long
// list, so it may only read the row.
using RowNumber = std::function<const double*(const moxel::Node&, int tag)>;

}  // namespace kit
