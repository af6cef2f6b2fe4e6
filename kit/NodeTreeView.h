#pragma once

// The tree view of every list: a QTreeView over a NodeModel, with the frame's hooks for drawing,
// hints, editing, check boxes and drag and drop, stable sorting with pinned rows, selection in
// click order, the column header's menu and state, and the host of in-place editors.

#include <QTimer>
#include <QTreeView>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "kit/ColumnSet.h"
#include "kit/ColumnState.h"
#include "kit/EditLink.h"
#include "kit/NodeModel.h"
#include "kit/TreeTypes.h"
#include "rows/ViewOptions.h"

namespace kit {

class NodeTreeView : public QTreeView {
    Q_OBJECT

  public:
    struct Hooks {
        std::function<RowInit(moxel::Node&)> initRow;  // the first meeting with a row
        std::function<void(CellPaint&)> paintCell;     // unset: the text as the style draws it
        std::function<void(QPainter&, QRect, moxel::Node&)> paintRow;  // full-row bands
        std::function<QString(moxel::Node&, int tag)> hint;
        std::function<int(const moxel::Node&)> rowHeight;  // unset: uniform heights
        std::function<bool(const moxel::Node&)> canCollapse;
        std::function<bool(moxel::Node&, int tag)> canEdit;  // unset: every cell
        std::function<std::unique_ptr<EditLink>(moxel::Node&, int column)> createEditor;
        std::function<bool(moxel::Node&)> canCheck;               // unset: every check box may flip
        std::function<void(moxel::Node&, bool checked)> checked;  // after the flip
        std::function<bool()> dragAllowed;
        std::function<bool(const DropInfo&)> dragOver;
        std::function<void(DropInfo&)> drop;
        // Whether the header's menu lists the column; unset: every column.
        std::function<bool(int tag)> headerMenuLists;
    };

    explicit NodeTreeView(QWidget* parent = nullptr);
    ~NodeTreeView() override;

    Hooks& hooks() { return hooks_; }
    NodeModel& nodes() { return model_; }
    const NodeModel& nodes() const { return model_; }
    ColumnSet& columns() { return model_.columns(); }
    const ColumnSet& columns() const { return model_.columns(); }
    ColumnState& columnState() { return columnState_; }

    // Cancels an open edit (the editor points at a row), keeps the scroll offset, applies the
    // row order and what initRow says of the rows.
    void setRoot(std::shared_ptr<moxel::Node> root);
    // nullopt: the model's order, no sorting by the header.
    // `number`, when given, speaks for the order's compare where both rows have numbers.
    void setRowOrder(std::optional<RowOrder> order, RowNumber number = {});
    void setSortColumn(int tag, moxel::SortOrder order);
    int sortTag() const { return sortTag_; }
    bool sortAscending() const { return ascending_; }

    // The order in which the rows were selected, or their order in the tree.
    enum class SelectionOrder { kAsSelected, kTree };
    std::vector<moxel::Node*> selectedRows(
        SelectionOrder order = SelectionOrder::kAsSelected) const;
    size_t selectedCount() const { return selectionOrder_.size(); }
    // Every row shown, selected as one range per open parent: Qt's own select-all makes an
    // index pair for each row first, which took seconds on a long list.
    void selectAll() override;
    moxel::Node* focusedRow() const;
    void setFocusedRow(moxel::Node* row);

    // Opens an editor on the cell when canEdit and createEditor agree; an open edit is first
    // committed when modified, else cancelled.
    bool edit(moxel::Node& row, int column);
    // False when the link refused its value (the edit stays open) or nothing was being edited.
    bool endEdit();
    void cancelEdit();
    bool isEditing() const { return link_ != nullptr; }
    EditLink* editLink() const { return link_.get(); }
    // The next (or previous) shown column in header order; -1 when there is none.
    enum class ColumnStep { kForward, kBackward };
    int nextVisibleColumn(int column, ColumnStep step) const;
    QRect cellRect(const moxel::Node& row, int column) const;

    void setColumnVisible(int tag, bool visible);
    void setChangeDelay(int ms) { changeDelay_ = ms; }
    void setEditDelay(int ms) { editDelay_ = ms; }
    void setDefaultRowHeight(int height);
    int defaultRowHeight() const { return defaultRowHeight_; }
    void setHeaderMenu(bool on);
    // A list that edits its cells (a createEditor hook) moves its focused cell with the arrows,
    // columns too, and F2 opens a cell the arrows moved to (CellKeys.h). Made to edit by keys,
    // it takes them all as a grid does: F2 and typing open the focused cell (the typed key goes
    // on into the editor), Enter the first shown column; Enter is the list's then, never the
    // dialog's default button.
    void setKeyboardEditing(bool on) { keyboardEditing_ = on; }
    bool keyboardEditing() const { return keyboardEditing_; }
    // A double click edits the cell under it at once.
    void setEditOnDoubleClick(bool on) { editOnDoubleClick_ = on; }

    // The drop path of a real drag from `source`'s selection onto the row with targetId (0 for
    // below the last row), for tests: the same payload, dragOver and drop.
    bool simulateDrop(const NodeTreeView& source, int64_t targetId, DropPos pos);

  signals:
    void selectionChangedDelayed();
    void rowExpanded(moxel::Node* row);
    void rowCollapsed(moxel::Node* row);
    void columnVisibilityChanged(int tag, bool visible);
    // An in-place edit ended (committed or cancelled), once the event loop came back.
    void editEnded();

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    void updateGeometries() override;
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    friend class ColumnState;
    class Delegate;

    void applyInitialised();
    void sortNow();
    void headerClicked(int logical);
    void showHeaderMenu(const QPoint& pos);
    void resetMainColumn();
    void editorKeyPressed(QKeyEvent& key);
    bool startEditByKey(const QKeyEvent& key);
    // Commits or cancels the open edit, then edits `column` of the row `target` names, if any.
    void moveEdit(std::optional<RowRef> target, int column);
    moxel::Node* rowOf(const RowRef& ref) const;
    // `index` in the column that had the focus last, where that is shown.
    QModelIndex atFocusedColumn(const QModelIndex& index) const;
    void finishEdit();
    void watchEditor(QWidget* editor);
    void focusMoved(QWidget* old, QWidget* now);
    std::optional<DropInfo> dropInfoAt(const QMimeData* mime, const QPoint& pos,
                                       DropPos indicated) const;
    DropPos indicatedPos() const;

    NodeModel model_;
    ColumnState columnState_;
    Hooks hooks_;
    std::optional<RowOrder> rowOrder_;
    RowNumber rowNumber_;
    int sortTag_ = -1;
    bool ascending_ = true;

    std::vector<moxel::Node*> selectionOrder_;
    std::unordered_set<const moxel::Node*> selectedSet_;
    QTimer changeTimer_;
    int changeDelay_ = 0;

    std::unique_ptr<EditLink> link_;
    std::vector<std::unique_ptr<EditLink>> endedLinks_;  // freed once the event loop comes back
    QTimer editTimer_;
    int editDelay_ = 0;
    bool pressOnFocused_ = false;
    QPersistentModelIndex pendingEdit_;
    int defaultRowHeight_ = 0;
    bool headerMenu_ = false;
    bool keyboardEditing_ = false;
    int focusedColumn_ = 0;
    bool editOnDoubleClick_ = false;
    const int64_t serial_;
};

// Every row below the root in tree order (children after their parent, collapsed ones too).
void walkRows(const NodeTreeView& view, const std::function<void(const moxel::Node&)>& visit);

}  // namespace kit
