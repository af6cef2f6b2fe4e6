/*
 * Decides which column of the focused row a key opens, and whether the list takes the key ahead of
 * shortcuts. cellKeyOf sorts the key into a kind, cellKeyColumn picks a column from that kind, the
 * focus and the view's keyboard editing switch, and canOpenCell tests the column against header
 * and hooks. claimsCellKey joins the three.
 */
#include "kit/CellKeys.h"

#include <QHeaderView>
#include <QKeyEvent>

#include "kit/CellKeyClaim.h"
#include "kit/NodeTreeView.h"

namespace kit {

bool claimsCellKey(NodeTreeView& view, const QKeyEvent& key) {
    // While an editor is open no key is claimed.
    if (view.isEditing())
        return false;
    const CellKey kind = cellKeyOf(key);
    moxel::Node* row = view.focusedRow();
    return (kind == CellKey::kEnter || kind == CellKey::kF2) && row &&
           canOpenCell(view, *row, cellKeyColumn(view, key));
}

CellKey cellKeyOf(const QKeyEvent& key) {
    // Enter on the keypad carries the keypad modifier; with it masked out, that key counts as
    // plain Enter.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
        modifiers == Qt::NoModifier)
        return CellKey::kEnter;
    if (key.key() == Qt::Key_F2 && modifiers == Qt::NoModifier)
        return CellKey::kF2;
    const QString text = key.text();
    // Shift may be held, as for a capital letter; Ctrl, Alt or Meta rules typing out.
    if (!text.isEmpty() && text.at(0).isPrint() &&
        !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return CellKey::kTyped;
    return CellKey::kNone;
}

bool canOpenCell(NodeTreeView& view, moxel::Node& row, int column) {
    if (column < 0 || column >= view.header()->count() || view.header()->isSectionHidden(column))
        return false;
    const int tag = view.columns().tagOf(column);
    const NodeTreeView::Hooks& hooks = view.hooks();
    // Without a canEdit hook, createEditor alone decides.
    return tag >= 0 && hooks.createEditor && (!hooks.canEdit || hooks.canEdit(row, tag));
}

int cellKeyColumn(NodeTreeView& view, const QKeyEvent& key) {
    const CellKey kind = cellKeyOf(key);
    const int first = view.nextVisibleColumn(-1, NodeTreeView::ColumnStep::kForward);
    int focused = view.currentIndex().column();
    if (focused < 0 || view.header()->isSectionHidden(focused))
        focused = first;
    // A list not made to edit by keys keeps them for its own commands (F2 or Enter opens the
    // entry's editor, typing searches); F2 still opens a cell the arrows moved to.
    if (!view.keyboardEditing())
        return kind == CellKey::kF2 && focused != first ? focused : -1;
    if (kind != CellKey::kEnter)
        return focused;
    // With first 0 refusing and focused 2 opening, Enter gives 2; where both refuse it gives 0,
    // which the caller still has to test.
    moxel::Node* row = view.focusedRow();
    return row && !canOpenCell(view, *row, first) && canOpenCell(view, *row, focused) ? focused
                                                                                     : first;
}

void editCellsByKeys(NodeTreeView& view) {
    view.setKeyboardEditing(true);
}

}  // namespace kit
