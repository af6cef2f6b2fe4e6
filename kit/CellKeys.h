#pragma once

// The keys that open a list's cells, as in a grid: F2 and typing open the focused cell (the
// typed key goes on into the editor), Enter the first shown column, or the focused cell where
// the first takes no edit (a grid whose first column names the row). Main thread only.

class QKeyEvent;

namespace moxel {
struct Node;
}

namespace kit {

class NodeTreeView;

enum class CellKey { kNone, kEnter, kF2, kTyped };
CellKey cellKeyOf(const QKeyEvent& key);

// Whether the cell would open: a shown column whose editor the view's hooks give.
bool canOpenCell(NodeTreeView& view, moxel::Node& row, int column);
// The column `key` opens in the focused row; -1 where there is none.
int cellKeyColumn(NodeTreeView& view, const QKeyEvent& key);

// The view opens its cells from the keyboard as a grid does (NodeTreeView::setKeyboardEditing).
// F2 and Enter on a cell that opens come ahead of any shortcut of those keys (a page's Edit
// command, a dialog's default button).
void editCellsByKeys(NodeTreeView& view);

}  // namespace kit
