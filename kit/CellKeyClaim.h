#pragma once

// Inside the kit: whether a list that opens its cells from the keyboard takes a key for a cell
// now, ahead of any shortcut of that key (its owner's commands among them).

class QKeyEvent;

namespace kit {

class NodeTreeView;

// True for F2 and Enter where they open the focused row's cell (CellKeys.h).
bool claimsCellKey(NodeTreeView& view, const QKeyEvent& key);

}  // namespace kit
