// The host of in-place editors: opening, the editor key table, commit and cancel, and the ends
// that come from outside the editor (a click elsewhere, the focus leaving for another widget).

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "kit/NodeTreeView.h"

namespace kit {

namespace {

bool isTableKey(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            return key.modifiers() & Qt::AltModifier;
        default:
            return false;
    }
}

bool inside(const QWidget* widget, const QWidget* container) {
    return widget && container && (widget == container || container->isAncestorOf(widget));
}

}  // namespace

QRect NodeTreeView::cellRect(const moxel::Node& row, int column) const {
    return visualRect(model_.indexOf(row, column));
}

bool NodeTreeView::edit(moxel::Node& row, int column) {
    editTimer_.stop();
    if (link_) {
        if (link_->isModified() ? !endEdit() : (cancelEdit(), false))
            return false;
        if (link_)
            return false;  // the commit opened another edit
    }
    const int tag = columns().tagOf(column);
    if (tag < 0 || header()->isSectionHidden(column) || !hooks_.createEditor)
        return false;
    if (hooks_.canEdit && !hooks_.canEdit(row, tag))
        return false;
    const QModelIndex index = model_.indexOf(row, column);
    if (!index.isValid())
        return false;
    std::unique_ptr<EditLink> link = hooks_.createEditor(row, column);
    if (!link)
        return false;
    scrollTo(index);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    link->tree_ = this;
    link->row_ = &row;
    link->column_ = column;
    QWidget* editor = link->prepare(*this, row, column);
    if (!editor)
        return false;
    link->editor_ = editor;
    if (editor->parentWidget() != viewport())
        editor->setParent(viewport());
    editor->hide();
    watchEditor(editor);
    link_ = std::move(link);
    link_->setBounds(visualRect(index));
    link_->begin();
    return true;
}

void NodeTreeView::watchEditor(QWidget* editor) {
    editor->installEventFilter(this);
    for (QWidget* child : editor->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool NodeTreeView::endEdit() {
    if (!link_)
        return false;
    EditLink* link = link_.get();
    if (!link->end()) {
        // Refused: the link keeps its editor open and says why.
        return false;
    }
    if (link_.get() == link)
        finishEdit();
    return true;
}

void NodeTreeView::cancelEdit() {
    if (!link_)
        return;
    link_->cancel();
    finishEdit();
}

void NodeTreeView::finishEdit() {
    std::unique_ptr<EditLink> link = std::move(link_);
    if (QWidget* editor = link->editor()) {
        // The editor's window may be without the keyboard for a moment (the window system moves
        // it as lists come and go) while the keys still come to it: what the window gives the
        // keyboard back to is its own focus widget, which the list takes over before the editor
        // goes. Hidden with the focus, the editor would pass it on to the window's first field.
        if (inside(QApplication::focusWidget(), editor) || inside(window()->focusWidget(), editor))
            setFocus(Qt::OtherFocusReason);
        editor->removeEventFilter(this);
        for (QWidget* child : editor->findChildren<QWidget*>()) child->removeEventFilter(this);
        editor->hide();
    }
    if (link->row()) {
        const QModelIndex index = model_.indexOf(*link->row());
        if (index.isValid())
            viewport()->update(visualRect(index).adjusted(-10000, 0, 10000, 0));
    }
    // The link may be ending from inside its own handler: free it once that has returned.
    endedLinks_.push_back(std::move(link));
    QMetaObject::invokeMethod(
        this,
        [this] {
            endedLinks_.clear();
            emit editEnded();
        },
        Qt::QueuedConnection);
}

void NodeTreeView::updateGeometries() {
    QTreeView::updateGeometries();
    if (link_ && link_->row())
        link_->setBounds(cellRect(*link_->row(), link_->column()));
}

bool NodeTreeView::eventFilter(QObject* watched, QEvent* event) {
    QWidget* editor = link_ ? link_->editor() : nullptr;
    if (!editor || !watched->isWidgetType() || !inside(static_cast<QWidget*>(watched), editor))
        return QTreeView::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // Claim the table's keys before a shortcut (a dialog's default button, a menu's
            // Enter) takes them.
            auto* key = static_cast<QKeyEvent*>(event);
            if (isTableKey(*key)) {
                event->accept();
                return true;
            }
            return false;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (link_->keyPressed(*key))
                return true;
            if (!isTableKey(*key))
                return false;
            // Acted on at once: a key pressed before this one is released (a quick typist's
            // next character) must reach the cell the table key moved to, not this one.
            editorKeyPressed(*key);
            return true;
        }
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            // A table key's release is its press's, done (or the Enter's that opened the cell).
            if (isTableKey(*key))
                return true;
            if (!key->isAutoRepeat())
                link_->keyReleased(*key);
            return false;
        }
        default:
            return false;
    }
}

void NodeTreeView::editorKeyPressed(QKeyEvent& key) {
    // Everything the moves need is taken now: ending the edit frees the link, and a commit may
    // give the view new rows, so the rows are named by what they stand for and found again.
    moxel::Node* row = link_->row();
    const RowRef self{row->kind, row->id};
    const int column = link_->column();
    const bool advance = link_->advanceOnEnter;
    const bool alt = key.modifiers() & Qt::AltModifier;
    auto sibling = [this, row](int step) -> std::optional<RowRef> {
        const QModelIndex index = model_.indexOf(*row);
        if (moxel::Node* next = model_.row(index.sibling(index.row() + step, 0)))
            return RowRef{next->kind, next->id};
        return std::nullopt;
    };
    switch (key.key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
            // Cell by cell, and on from a row's last shown cell to the next row's first (back
            // from the first to the previous row's last), as in a grid. Past the last cell that
            // opens (or before the first) the focus leaves the grid, as Tab leaves any field.
            const bool forward = key.key() == Qt::Key_Tab && !(key.modifiers() & Qt::ShiftModifier);
            const ColumnStep step = forward ? ColumnStep::kForward : ColumnStep::kBackward;
            const auto lastColumn = [this] {
                for (int visual = header()->count() - 1; visual >= 0; --visual)
                    if (!header()->isSectionHidden(header()->logicalIndex(visual)))
                        return header()->logicalIndex(visual);
                return -1;
            };
            // Each cell is tried once at most: a grid of cells that all refuse ends the walk.
            const int cells =
                model_.rowCount(model_.parent(model_.indexOf(*row))) * header()->count();
            if (link_->isModified() ? !endEdit() : (cancelEdit(), false))
                break;  // refused: the cell stays open and says why
            std::optional<RowRef> at = self;
            int target = column;
            for (int tried = 0; tried <= cells; ++tried) {
                target = nextVisibleColumn(target, step);
                if (target < 0) {
                    moxel::Node* here = rowOf(*at);
                    const QModelIndex index = here ? model_.indexOf(*here) : QModelIndex();
                    moxel::Node* next =
                        index.isValid()
                            ? model_.row(index.sibling(index.row() + (forward ? 1 : -1), 0))
                            : nullptr;
                    if (!next)
                        break;
                    at = RowRef{next->kind, next->id};
                    target = forward ? nextVisibleColumn(-1, step) : lastColumn();
                }
                if (moxel::Node* r = rowOf(*at); r && target >= 0 && edit(*r, target))
                    return;
                if (link_)
                    return;  // an edit opened meanwhile
            }
            QWidget::focusNextPrevChild(forward);
            break;
        }
        case Qt::Key_Right:
        case Qt::Key_Left: {
            const int target = nextVisibleColumn(
                column, key.key() == Qt::Key_Left ? ColumnStep::kBackward : ColumnStep::kForward);
            if (alt && target >= 0)
                moveEdit(self, target);
            break;
        }
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (const auto next = sibling(key.key() == Qt::Key_Up ? -1 : 1); alt && next)
                moveEdit(*next, column);
            break;
        case Qt::Key_Escape:
            cancelEdit();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            if (!endEdit() || !advance)
                break;
            // Found again only to move on: on a long grouped list the lookup meets every row.
            const int target = nextVisibleColumn(column, ColumnStep::kForward);
            if (moxel::Node* again = target >= 0 ? rowOf(self) : nullptr)
                edit(*again, target);
            break;
        }
        default:
            break;
    }
}

moxel::Node* NodeTreeView::rowOf(const RowRef& ref) const {
    moxel::Node* row = model_.row(model_.indexOfId(ref.id));
    return row && row->kind == ref.kind ? row : nullptr;
}

// A move commits a changed value and cancels an unchanged one, then opens the target cell.
void NodeTreeView::moveEdit(std::optional<RowRef> target, int column) {
    if (!link_)
        return;
    if (link_->isModified()) {
        if (!endEdit())
            return;
    } else {
        cancelEdit();
    }
    if (moxel::Node* row = target ? rowOf(*target) : nullptr)
        edit(*row, column);
}

void NodeTreeView::focusMoved(QWidget*, QWidget* now) {
    if (!link_ || !now)
        return;
    QWidget* editor = link_->editor();
    if (inside(now, editor))
        return;
    // A picker's pop-up or a dialog opened from the editor leaves it open.
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return;
    if (now->window() != window())
        return;
    if (!endEdit())
        cancelEdit();
}

void NodeTreeView::mousePressEvent(QMouseEvent* event) {
    if (link_ && !endEdit())
        cancelEdit();
    const QModelIndex index = indexAt(event->position().toPoint());
    pressOnFocused_ = index.isValid() && event->button() == Qt::LeftButton &&
                      event->modifiers() == Qt::NoModifier && hasFocus() &&
                      model_.row(index) == model_.row(currentIndex()) &&
                      index.column() == currentIndex().column();
    QTreeView::mousePressEvent(event);
}

void NodeTreeView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (pressOnFocused_ && index.isValid() && index == currentIndex()) {
        // A click on the focused cell edits it, unless a double click comes first.
        pendingEdit_ = index;
        editTimer_.start(editDelay_);
    }
    pressOnFocused_ = false;
}

void NodeTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    editTimer_.stop();
    pendingEdit_ = QPersistentModelIndex();
    QTreeView::mouseDoubleClickEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (editOnDoubleClick_ && event->button() == Qt::LeftButton && index.isValid())
        if (moxel::Node* row = model_.row(index))
            edit(*row, index.column());
}

}  // namespace kit
