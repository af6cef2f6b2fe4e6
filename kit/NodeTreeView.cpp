/*
 * Shows a tree of rows in a QTreeView, with sorting, restored row state, movable columns and hooks
 * for painting and editing. A new root enters through setRoot: the model resets, applyInitialised
 * turns what initRow said of the rows into expansion, focus and selection, and the layout runs
 * before the scroll offsets return. The sort settings meet in sortNow, which hands them to the
 * model or clears its order. Selection changes go through selectionChanged, which keeps the same
 * rows in selectedSet_ for lookup and in selectionOrder_ for their order. Both hold bare pointers
 * into the root's tree, so a model reset empties them.
 */
#include "kit/NodeTreeView.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>
#include <atomic>

namespace kit {

namespace {
// The number the next view takes as its serial_: the first view gets 1, and the atomic step keeps
// two views from sharing one.
std::atomic<int64_t> nextSerial{1};
}  // namespace

// Draws through the frame's paintCell hook where it has one and gives rows their heights.
class NodeTreeView::Delegate : public QStyledItemDelegate {
  public:
    // The view is also the Qt parent, which frees the delegate.
    explicit Delegate(NodeTreeView& view) : QStyledItemDelegate(&view), view_(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        moxel::Node* row = view_.model_.row(index);
        if (!row || !view_.hooks_.paintCell) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // With the text gone the style still draws the background, the selection and the check
        // box; the text is left to the hook.
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        const QRect text =
            style ? style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget) : opt.rect;
        // Saved so that a pen, font or clip the hook sets does not carry over into the next cell.
        painter->save();
        const bool selected = opt.state & QStyle::State_Selected;
        painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        // The hook gets both the whole cell and the text's part of it. The column goes by its tag,
        // which unlike the index does not depend on the column's place in the set.
        CellPaint cell{*painter,
                       *row,
                       view_.columns().tagOf(index.column()),
                       view_.columns().at(index.column()).align,
                       option.rect,
                       text,
                       selected};
        view_.hooks_.paintCell(cell);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The rowHeight hook wins over the default height, and a default of 0 or less leaves Qt's
        // own height. The width stays Qt's in each case.
        moxel::Node* row = view_.model_.row(index);
        if (row && view_.hooks_.rowHeight)
            size.setHeight(view_.hooks_.rowHeight(*row));
        else if (view_.defaultRowHeight_ > 0)
            size.setHeight(view_.defaultRowHeight_);
        return size;
    }

  private:
    NodeTreeView& view_;
};

NodeTreeView::NodeTreeView(QWidget* parent)
    : QTreeView(parent), columnState_(*this), serial_(nextSerial++) {
    // Comes before the connections below: the header hooks itself to the model here, so on
    // columnsInserted it makes its sections before this view's handler sizes them.
    setModel(&model_);
    setItemDelegate(new Delegate(*this));
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Must follow setDragDropMode, which turns dragging on for the DragDrop mode; the view then
    // takes drops but starts no drags of its own.
    setDragEnabled(false);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    header()->setSectionsMovable(true);
    header()->setSortIndicatorShown(false);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);

    // The model's callbacks look into hooks_ at each call, so hooks set or replaced after
    // construction take effect without being wired again.
    model_.initRow = [this](moxel::Node& row) {
        return hooks_.initRow ? hooks_.initRow(row) : RowInit{};
    };
    model_.hint = [this](moxel::Node& row, int tag) {
        return hooks_.hint ? hooks_.hint(row, tag) : QString();
    };
    model_.canCheck = [this](moxel::Node& row) { return !hooks_.canCheck || hooks_.canCheck(row); };
    model_.checked = [this](moxel::Node& row, bool on) {
        if (hooks_.checked)
            hooks_.checked(row, on);
    };
    connect(&model_, &QAbstractItemModel::columnsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                for (int logical = first; logical <= last; ++logical) {
                    const ColumnSpec& column = columns().at(logical);
                    header()->setSectionHidden(logical, !column.visible);
                    // The first logical column starts at 200 pixels and the others at 100, unless
                    // the minimum is larger: a minWidth of 150 gives column 3 a width of 150 and
                    // leaves column 0 at 200.
                    header()->resizeSection(logical,
                                            std::max(column.minWidth, logical == 0 ? 200 : 100));
                }
                resetMainColumn();
            });
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
        // The selection model drops its selection on a reset without sending selectionChanged, so
        // these copies must be emptied here or they would point at rows of the former root.
        selectionOrder_.clear();
        selectedSet_.clear();
    });
    connect(header(), &QHeaderView::sectionClicked, this, &NodeTreeView::headerClicked);
    connect(header(), &QHeaderView::sectionResized, this,
            [this](int logical, int, int size) { columnState_.widthChanged(logical, size); });
    connect(header(), &QHeaderView::sectionMoved, this, [this] {
        // A move can put another column first, and the branches must follow it.
        resetMainColumn();
        columnState_.orderChanged();
    });
    header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header(), &QHeaderView::customContextMenuRequested, this,
            &NodeTreeView::showHeaderMenu);

    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (moxel::Node* row = model_.row(index)) {
            // The children met by the expansion get their restored state first, so that whoever
            // hears rowExpanded finds them selected and opened as they should be.
            applyInitialised();
            emit rowExpanded(row);
        }
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        moxel::Node* row = model_.row(index);
        if (!row)
            return;
        // Qt tells of the collapse once it is done, so a refusal can only open the row again;
        // rowCollapsed is not sent for it.
        if (hooks_.canCollapse && !hooks_.canCollapse(*row)) {
            expand(index);  // refused: the row stays open
            return;
        }
        emit rowCollapsed(row);
    });

    changeTimer_.setSingleShot(true);
    connect(&changeTimer_, &QTimer::timeout, this, &NodeTreeView::selectionChangedDelayed);
    editTimer_.setSingleShot(true);
    connect(&editTimer_, &QTimer::timeout, this, [this] {
        if (!pendingEdit_.isValid())
            return;
        if (moxel::Node* row = model_.row(pendingEdit_))
            edit(*row, pendingEdit_.column());
    });
    connect(qApp, &QApplication::focusChanged, this, &NodeTreeView::focusMoved);
}

NodeTreeView::~NodeTreeView() {
    // The focus moves while the widgets below this one are destroyed, after this destructor and
    // before the connection would end with the object: the view must hear of it no more.
    disconnect(qApp, &QApplication::focusChanged, this, &NodeTreeView::focusMoved);
    // The links' editors are children of the viewport: free the links while it still stands.
    link_.reset();
    endedLinks_.clear();
}

// Replaces the rows while keeping the scroll offsets and the focused column. The order of the
// steps matters: editing ends and the old positions are read before the reset, and the offsets go
// back only after the new rows are laid out.
void NodeTreeView::setRoot(std::shared_ptr<moxel::Node> root) {
    cancelEdit();
    editTimer_.stop();
    // The focused row is found again by its id; it keeps the focused column.
    if (currentIndex().isValid())
        focusedColumn_ = currentIndex().column();
    // A list that edits its cells shows which one has the focus, not the whole row.
    setAllColumnsShowFocus(!hooks_.createEditor);
    const int vertical = verticalScrollBar()->value();
    const int horizontal = horizontalScrollBar()->value();
    // Uniform heights let Qt measure one row and use its height for the rest; with a rowHeight
    // hook each row has to be measured.
    setUniformRowHeights(!hooks_.rowHeight);
    // The model keeps the order: the new rows are sorted as their levels are first met.
    model_.setRoot(std::move(root));
    // Before the layout below, so that the restored open rows count in the scroll range.
    applyInitialised();
    // Right after a reset the scroll range is 0: lay the rows out first, or the offset clamps.
    executeDelayedItemsLayout();
    model_.forgetPresorted();
    verticalScrollBar()->setValue(vertical);
    horizontalScrollBar()->setValue(horizontal);
    columnState_.fitToContents();
}

// Applies the state initRow gave to each row met since the last call. Opening a row meets its
// children, which the next pass takes, so a chain of three open levels is restored level by level;
// the loop ends when a pass brings no new rows.
void NodeTreeView::applyInitialised() {
    // Expanding builds the children's slots, which may ask for more rows to open.
    for (auto pending = model_.takeInitialised(); !pending.empty();
         pending = model_.takeInitialised()) {
        // The restored selection is selected at once, neighbours as one range: a row at a time,
        // each select merges with every range before it, and a list reloaded with thousands of
        // rows selected took seconds.
        QItemSelection restored;
        std::vector<moxel::Node*> restoredRows;
        for (const auto& [row, init] : pending) {
            const QModelIndex index = model_.indexOf(*row);
            if (!index.isValid())
                continue;
            if (init.selected) {
                restoredRows.push_back(row);
                // Extends the last range when this row comes right below it under the same parent.
                // Rows 3, 4, 5 and 7 give the ranges 3 to 5 and 7 to 7.
                if (!restored.isEmpty() && restored.back().parent() == index.parent() &&
                    restored.back().bottom() + 1 == index.row())
                    restored.back() = QItemSelectionRange(restored.back().topLeft(), index);
                else
                    restored.append(QItemSelectionRange(index));
            }
            // NoUpdate moves the focus alone; the default way of setting a current index would
            // change the selection being restored.
            if (init.focused)
                selectionModel()->setCurrentIndex(atFocusedColumn(index),
                                                  QItemSelectionModel::NoUpdate);
            // Blocking the signals also keeps out the expanded handler, which would call this
            // method again from inside its own loop.
            if (init.expanded && !isExpanded(index)) {
                blockSignals(true);  // a restored state, not the user's expansion
                expand(index);
                blockSignals(false);
                model_.index(0, 0, index);  // meets the children now, not at the next layout
            }
        }
        if (restored.isEmpty())
            continue;
        // The select call below runs selectionChanged, which appends the newly selected rows from
        // this position on.
        const size_t before = selectionOrder_.size();
        selectionModel()->select(restored, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Selected in the order they were met, as one by one they were.
        std::unordered_set<const moxel::Node*> added(selectionOrder_.begin() + before,
                                                     selectionOrder_.end());
        // Cuts off the rows just appended and puts them back in the order they were met. With A
        // selected before and C, B met in that order, an append of B, C becomes A, C, B. Only rows
        // this select added are moved; one that was selected already keeps its earlier place.
        selectionOrder_.resize(before);
        for (moxel::Node* row : restoredRows)
            if (added.erase(row))
                selectionOrder_.push_back(row);
    }
}

// Gives the comparison for sorting; without one the sort indicator is hidden and header clicks do
// nothing. The sort column and direction are kept meanwhile and serve again when an order is
// given.
void NodeTreeView::setRowOrder(std::optional<RowOrder> order, RowNumber number) {
    rowOrder_ = std::move(order);
    rowNumber_ = std::move(number);
    header()->setSortIndicatorShown(rowOrder_.has_value());
    sortNow();
}

// Sets column and direction together, without telling columnState_, which hears only of sorts made
// by a header click.
void NodeTreeView::setSortColumn(int tag, moxel::SortOrder order) {
    sortTag_ = tag;
    ascending_ = order == moxel::SortOrder::kAscending;
    sortNow();
}

void NodeTreeView::sortNow() {
    const int logical = columns().logicalOf(sortTag_);
    if (logical >= 0)
        header()->setSortIndicator(logical, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    // Sorting needs both a row order and a column with the tag; if either lacks, the model's order
    // is dropped.
    if (!rowOrder_ || logical < 0) {
        model_.clearOrder();
        return;
    }
    cancelEdit();  // the rows move under an open editor
    model_.sortBy(sortTag_, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder, *rowOrder_,
                  rowNumber_);
}

// The header's own click would pick the new column's direction; a list keeps its direction when
// the column changes and flips it on the same column.
void NodeTreeView::headerClicked(int logical) {
    if (!rowOrder_)
        return;
    const int tag = columns().tagOf(logical);
    // Sorted descending by tag 4, a click on tag 7 sorts descending by 7, and a second click there
    // turns it to ascending.
    if (tag == sortTag_)
        ascending_ = !ascending_;
    else
        sortTag_ = tag;
    sortNow();
    columnState_.sortChanged(
        sortTag_, ascending_ ? moxel::SortOrder::kAscending : moxel::SortOrder::kDescending);
}

// Gives a copy of the selection, either in the order of selecting or in the order of the tree as
// the model sorts it now.
std::vector<moxel::Node*> NodeTreeView::selectedRows(SelectionOrder order) const {
    std::vector<moxel::Node*> rows = selectionOrder_;
    if (order == SelectionOrder::kAsSelected)
        return rows;
    std::vector<std::pair<std::vector<int>, moxel::Node*>> keyed;
    keyed.reserve(rows.size());
    for (moxel::Node* row : rows) {
        // The row's places from the top level down. Compared element by element, they give tree
        // order: a top row {0} comes before its second child {0, 1}, and that before the next top
        // row {1}.
        std::vector<int> path;
        for (QModelIndex index = model_.indexOf(*row); index.isValid(); index = index.parent())
            path.push_back(index.row());
        // The walk went from the row up to the top level, so the places came in last first.
        std::reverse(path.begin(), path.end());
        keyed.emplace_back(std::move(path), row);
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) rows[i] = keyed[i].second;
    return rows;
}

moxel::Node* NodeTreeView::focusedRow() const {
    return model_.row(currentIndex());
}

// Makes the row current and the sole selected one, in the column that had the focus before. Null,
// or a row the model cannot find, clears both the focus and the selection.
void NodeTreeView::setFocusedRow(moxel::Node* row) {
    if (currentIndex().isValid())
        focusedColumn_ = currentIndex().column();
    const QModelIndex index = row ? atFocusedColumn(model_.indexOf(*row)) : QModelIndex();
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (index.isValid())
        scrollTo(index);
}

void NodeTreeView::selectAll() {
    const SelectionMode mode = selectionMode();
    if (!selectionModel() || mode == SingleSelection || mode == NoSelection)
        return;
    // Ranges in the order shown, split where a parent is open, so that the rows are selected
    // in tree order as Qt's own select-all did.
    QItemSelection all;
    const int lastColumn = model_.columnCount() - 1;
    // A parent whose rows are being walked; `next` is the first of them not yet in a range.
    struct Level {
        QModelIndex parent;
        int next, rows;
    };
    // With five top rows of which row 1 is open and has two children, the ranges are top rows 0 to
    // 1, the children 0 to 1, then top rows 2 to 4.
    std::vector<Level> levels{{QModelIndex(), 0, model_.rowCount()}};
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next >= level.rows) {
            levels.pop_back();
            continue;
        }
        const int first = level.next;
        QModelIndex open;
        int last = first;
        for (; last < level.rows; ++last) {
            const QModelIndex row = model_.index(last, 0, level.parent);
            if (model_.hasChildren(row) && isExpanded(row)) {
                open = row;
                break;
            }
        }
        // No open row was met and the loop ran one past the end, so the range closes on the last
        // row.
        if (!open.isValid())
            last = level.rows - 1;
        // Spans every column from 0 on, since selectionChanged skips ranges that start further
        // right.
        all.append(QItemSelectionRange(model_.index(first, 0, level.parent),
                                       model_.index(last, lastColumn, level.parent)));
        // Set before the push below, which may move the vector's elements and leave `level`
        // dangling. The walk resumes here once the children's level is popped.
        level.next = last + 1;
        if (open.isValid())
            levels.push_back({open, 0, model_.rowCount(open)});
    }
    if (!all.isEmpty())
        selectionModel()->select(all, QItemSelectionModel::ClearAndSelect);
}

// Keeps selectedSet_ and selectionOrder_ holding the same rows, with no row twice. The removals
// come first, so a row that is selected anew goes to the end of the order.
void NodeTreeView::selectionChanged(const QItemSelection& selected,
                                    const QItemSelection& deselected) {
    QTreeView::selectionChanged(selected, deselected);
    // Rows, not cells: the selection is by rows, so column 0 stands for the row.
    // Walked by ranges, one index per row: the selection's every index of every column, each
    // asked for its flags, made select-all on a long list cost seconds.
    auto eachRow = [this](const QItemSelection& ranges, auto&& visit) {
        for (const QItemSelectionRange& range : ranges) {
            // A range that starts right of column 0 holds only part of its rows, and would count
            // them a second time beside the range with column 0.
            if (!range.isValid() || range.model() != &model_ || range.left() > 0)
                continue;
            const QModelIndex parent = range.parent();
            for (int r = range.top(); r <= range.bottom(); ++r)
                if (moxel::Node* row = model_.row(model_.index(r, 0, parent)))
                    visit(row);
        }
    };
    bool removed = false;
    eachRow(deselected, [&](moxel::Node* row) {
        if (selectedSet_.erase(row))
            removed = true;
    });
    // One pass over the order after the set is up to date, instead of a search of the whole list
    // for each deselected row.
    if (removed)
        std::erase_if(selectionOrder_,
                      [this](moxel::Node* row) { return !selectedSet_.count(row); });
    // Only an upper bound for reserving: rows that are in the set already are counted too.
    size_t adding = 0;
    for (const QItemSelectionRange& range : selected)
        if (range.isValid() && range.left() == 0)
            adding += static_cast<size_t>(range.height());
    selectedSet_.reserve(selectedSet_.size() + adding);
    selectionOrder_.reserve(selectionOrder_.size() + adding);
    eachRow(selected, [&](moxel::Node* row) {
        // A row that was selected already is not inserted again and keeps its place in the order.
        if (selectedSet_.insert(row).second)
            selectionOrder_.push_back(row);
    });
    // A delay of 0 or less tells at once. Otherwise each change starts the timer anew, so a burst
    // gives one signal: with a delay of 200 ms, changes at 0, 50 and 120 ms are told at 320 ms.
    if (changeDelay_ <= 0)
        emit selectionChangedDelayed();
    else
        changeTimer_.start(changeDelay_);
}

// The same row in the focused column. The index comes back as given when it is invalid or when
// that column is unset, gone or hidden, so the focus does not land in a column nobody sees.
QModelIndex NodeTreeView::atFocusedColumn(const QModelIndex& index) const {
    if (!index.isValid() || focusedColumn_ < 0 || focusedColumn_ >= header()->count() ||
        header()->isSectionHidden(focusedColumn_))
        return index;
    return index.siblingAtColumn(focusedColumn_);
}

// Steps in the order shown on screen but takes and returns logical columns; -1 at the end, with no
// wrapping round. With logical columns shown as 2, 0, 1 and 0 hidden, forward from 2 gives 1, and
// forward from 1 gives -1.
int NodeTreeView::nextVisibleColumn(int column, ColumnStep step) const {
    const QHeaderView* h = header();
    const int by = step == ColumnStep::kBackward ? -1 : 1;
    for (int visual = h->visualIndex(column) + by; visual >= 0 && visual < h->count();
         visual += by) {
        const int logical = h->logicalIndex(visual);
        if (!h->isSectionHidden(logical))
            return logical;
    }
    return -1;
}

void NodeTreeView::setColumnVisible(int tag, bool visible) {
    const int logical = columns().logicalOf(tag);
    // An unknown tag or a state the column is in already ends here, so nothing is stored and no
    // signal goes out.
    if (logical < 0 || header()->isSectionHidden(logical) == !visible)
        return;
    // The last shown column stays: of three columns with two hidden, 3 - 2 = 1 is left and the
    // call is refused.
    if (!visible && header()->count() - header()->hiddenSectionCount() <= 1)
        return;
    // An editor open in this column must close before its cell disappears.
    if (link_ && link_->column() == logical)
        cancelEdit();
    header()->setSectionHidden(logical, !visible);
    // The column set keeps its own flag, which has to agree with the header's.
    columns().columns_[logical].visible = visible;
    resetMainColumn();
    columnState_.visibilityChanged(logical, visible);
    emit columnVisibilityChanged(tag, visible);
}

// QTreeView draws the branches in logical column treePosition() wherever that column went: keep
// it on the first shown column.
void NodeTreeView::resetMainColumn() {
    for (int visual = 0; visual < header()->count(); ++visual) {
        const int logical = header()->logicalIndex(visual);
        if (!header()->isSectionHidden(logical)) {
            if (treePosition() != logical)
                setTreePosition(logical);
            return;
        }
    }
}

// Counts only without a rowHeight hook, which sizeHint asks first. The rows are laid out again at
// once, as their measured heights are out of date.
void NodeTreeView::setDefaultRowHeight(int height) {
    defaultRowHeight_ = height;
    doItemsLayout();
}

void NodeTreeView::setHeaderMenu(bool on) {
    headerMenu_ = on;
}

void NodeTreeView::showHeaderMenu(const QPoint& pos) {
    if (!headerMenu_)
        return;
    QMenu menu(this);
    // Counts all shown columns, including those the headerMenuLists hook keeps out of the menu.
    const int shown = header()->count() - header()->hiddenSectionCount();
    for (int logical = 0; logical < columns().count(); ++logical) {
        const ColumnSpec& column = columns().at(logical);
        if (hooks_.headerMenuLists && !hooks_.headerMenuLists(column.tag))
            continue;
        QAction* action = menu.addAction(column.caption);
        action->setCheckable(true);
        action->setChecked(!header()->isSectionHidden(logical));
        // The only shown column's entry is disabled, because setColumnVisible would refuse to hide
        // it and the tick would no longer match the header.
        action->setEnabled(!(action->isChecked() && shown <= 1));
        const int tag = column.tag;
        // Connected after setChecked, which itself sends toggled: building the menu must not
        // change any column.
        connect(action, &QAction::toggled, this,
                [this, tag](bool on) { setColumnVisible(tag, on); });
    }
    menu.exec(header()->mapToGlobal(pos));
}

void NodeTreeView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    // Bands first, from x = 0: the cells are drawn over them.
    if (hooks_.paintRow)
        if (moxel::Node* row = model_.row(index)) {
            // The hook's painter changes must not reach the cells drawn next.
            painter->save();
            hooks_.paintRow(*painter, option.rect, *row);
            painter->restore();
        }
    QTreeView::drawRow(painter, option, index);
}

// Visits every row below the root, parents before their children and in the model's order, whether
// or not the view has them open. The root itself is not visited, and without a root nothing is. An
// explicit stack stands in for recursion, so a deep tree does not use up the call stack.
void walkRows(const NodeTreeView& view, const std::function<void(const moxel::Node&)>& visit) {
    const auto& root = view.nodes().root();
    if (!root)
        return;
    std::vector<const moxel::Node*> pending;
    const NodeModel& model = view.nodes();
    const auto& top = model.rowsOf(*root);
    // Pushed last to first, so that the first row is popped first. For A with children A1 and A2,
    // followed by B, the visits run A, A1, A2, B.
    for (auto it = top.rbegin(); it != top.rend(); ++it) pending.push_back(it->get());
    while (!pending.empty()) {
        const moxel::Node* row = pending.back();
        pending.pop_back();
        visit(*row);
        // Asked through rowsOf, which sorts a level that is due, so the walk can sort levels the
        // view has not shown yet.
        const auto& children = model.rowsOf(*row);
        for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(it->get());
    }
}

}  // namespace kit
