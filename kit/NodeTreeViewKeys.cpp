// The keys of a list that edits its cells: the arrows move the focused cell across the columns
// too, and the keys that open a cell (CellKeys.h) open the focused one.

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>

#include "kit/CellKeyClaim.h"
#include "kit/CellKeys.h"
#include "kit/NodeTreeView.h"

namespace kit {

bool NodeTreeView::event(QEvent* event) {
    // F2 and Enter on a cell they open come ahead of any shortcut of the same key (a page's Edit
    // command, a menu's Enter).
    if (event->type() == QEvent::ShortcutOverride &&
        claimsCellKey(*this, *static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QTreeView::event(event);
}

// Left and Right walk the shown columns in a list that edits its cells, as in a grid; on the
// first column they keep the tree's meaning where it has one (Right opens a closed row, Left
// closes an open row or goes to its parent), and at the last column Right stays.
QModelIndex NodeTreeView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const QModelIndex current = currentIndex();
    if (!hooks_.createEditor || !current.isValid() || (action != MoveLeft && action != MoveRight))
        return QTreeView::moveCursor(action, modifiers);
    const bool forward = (action == MoveRight) != isRightToLeft();
    const int first = nextVisibleColumn(-1, ColumnStep::kForward);
    const int column = header()->isSectionHidden(current.column()) ? first : current.column();
    const QModelIndex head = current.siblingAtColumn(0);
    if (column == first && (!forward || (model_.hasChildren(head) && !isExpanded(head))))
        return QTreeView::moveCursor(action, modifiers);
    const int next =
        nextVisibleColumn(column, forward ? ColumnStep::kForward : ColumnStep::kBackward);
    return next < 0 ? current : current.siblingAtColumn(next);
}

void NodeTreeView::keyPressEvent(QKeyEvent* event) {
    // A click's edit still waiting for a double click is dropped: the keys have gone on (to
    // another row, or into a cell they open), and it would open the clicked cell under them.
    editTimer_.stop();
    pendingEdit_ = QPersistentModelIndex();
    if (!link_ && startEditByKey(*event)) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

bool NodeTreeView::startEditByKey(const QKeyEvent& key) {
    const CellKey kind = cellKeyOf(key);
    if (kind == CellKey::kNone)
        return false;
    moxel::Node* row = focusedRow();
    const int column = cellKeyColumn(*this, key);
    const bool started = row && column >= 0 && edit(*row, column);
    if (started && kind == CellKey::kTyped)
        if (QWidget* editor = QApplication::focusWidget(); editor && editor != this) {
            // The key that opened the editor is its first: it replaces the starting text.
            if (auto* line = qobject_cast<QLineEdit*>(editor))
                line->selectAll();
            QKeyEvent again(QEvent::KeyPress, key.key(), key.modifiers(), key.text(),
                            key.isAutoRepeat(), ushort(key.count()));
            QCoreApplication::sendEvent(editor, &again);
        }
    // In a list made to edit by keys, Enter belongs to the list even where no cell opens (the
    // totals), so it never presses the dialog's default button.
    return started || (keyboardEditing_ && kind == CellKey::kEnter);
}

}  // namespace kit
