/*
 * Shows a list of access rows as a flat tree with check boxes drawn in the cells, and passes
 * toggles on to callbacks. The owner fills rows() and calls refresh(), which builds one node per
 * row that carries only the row's id; painting, hints and clicks find the row again by that id.
 * Mouse clicks and Space meet in clickCell, which changes no flag itself but hands the row and
 * byte to toggled. What a cell shows is decided in checkStateOf at paint time.
 */
#include "ui/users/RightsTable.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <algorithm>

#include "kit/Drawing.h"

TRightsTable::TRightsTable(QWidget* parent, std::vector<Column> columns)
    : kit::NodeTreeView(parent), columns_(std::move(columns)) {
    setObjectName(QStringLiteral("TreeView"));
    setDefaultRowHeight(26);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setRowOrder(std::nullopt);
    for (const Column& c : columns_)
        this->columns().add({c.tag, QString(),
                             c.flagByte < 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter,
                             50, c.visible});
    // Section i is taken to be columns_[i], which holds because the loop above added the columns
    // in that order.
    for (size_t i = 0; i < columns_.size(); ++i) {
        header()->resizeSection(static_cast<int>(i), columns_[i].width);
        header()->setSectionHidden(static_cast<int>(i), !columns_[i].visible);
    }
    header()->setSectionsMovable(false);
    hooks().paintCell = [this](kit::CellPaint& cell) { paint(cell); };
    // No cell opens an editor; a click reaches the flags through toggled instead.
    hooks().canEdit = [](moxel::Node&, int) { return false; };
    hooks().hint = [this](moxel::Node& node, int tag) -> QString {
        const Row* row = rowById(node.id);
        if (!row)
            return {};
        // Only the name column has a hint. An unset nameOf must be tested first, since calling an
        // empty std::function throws.
        if (flagByteOf(tag) < 0)
            return nameOf ? nameOf(*row) : QString();
        return {};
    };
    connect(this, &QAbstractItemView::clicked, this, &TRightsTable::cellActivated);
}

// Widens but never narrows: a section of 40 whose caption needs 62 becomes 62, while one of 80
// stays 80.
void TRightsTable::keepCaptionsWhole() {
    for (int logical = 0; logical < header()->count(); ++logical)
        if (!header()->isSectionHidden(logical))
            header()->resizeSection(
                logical, std::max(header()->sectionSize(logical), header()->sectionSizeHint(logical)));
}

int TRightsTable::flagByteOf(int tag) const {
    for (const Column& c : columns_)
        if (c.tag == tag)
            return c.flagByte;
    // An unknown tag gives the same -1 as the name column, so callers treat it as a cell without a
    // check box.
    return -1;
}

// The pointer leads into rows_, so it must not be kept across a change to that vector. With
// duplicate ids the first row wins.
const TRightsTable::Row* TRightsTable::rowById(int64_t id) const {
    for (const Row& row : rows_)
        if (row.id == id)
            return &row;
    return nullptr;
}

void TRightsTable::refresh() {
    const moxel::Node* focused = focusedRow();
    // The id is copied out before setRoot replaces the tree, so the focus can be found again
    // without the old node.
    const std::optional<int64_t> focusedId =
        focused ? std::optional<int64_t>(focused->id) : std::nullopt;
    auto root = std::make_shared<moxel::Node>(0, 0);
    for (const Row& row : rows_) {
        auto node = std::make_shared<moxel::Node>(1, row.id);
        root->children.push_back(node);
        root->visibleChildren.push_back(node);
    }
    setRoot(root);
    if (focusedId) {
        const QModelIndex index = nodes().indexOfId(*focusedId);
        if (index.isValid())
            setCurrentIndex(index);
    }
}

TRightsTable::Row* TRightsTable::focusedAccessRow() {
    const moxel::Node* focused = focusedRow();
    if (!focused)
        return nullptr;
    for (Row& row : rows_)
        if (row.id == focused->id)
            return &row;
    return nullptr;
}

bool TRightsTable::isFixed(int64_t id) const {
    const Row* row = rowById(id);
    return row && fixed && fixed(*row);
}

std::optional<Qt::CheckState> TRightsTable::checkStateOf(int64_t id, int tag) const {
    const Row* row = rowById(id);
    const int byte = flagByteOf(tag);
    if (!row || byte < 0)
        return std::nullopt;
    // Fixed is tested before offered: a fixed row shows every flag column checked, even where its
    // byte is 0 or offered would refuse the cell.
    if (fixed && fixed(*row))
        return Qt::Checked;
    if (offered && !offered(*row, byte))
        return std::nullopt;
    // Any nonzero byte counts as checked. The column's flagByte must be a valid index into flags.
    return row->flags[static_cast<size_t>(byte)] ? Qt::Checked : Qt::Unchecked;
}

void TRightsTable::clickCell(int64_t id, int tag) {
    const int byte = flagByteOf(tag);
    if (byte < 0 || isFixed(id))
        return;
    for (Row& row : rows_) {
        if (row.id != id)
            continue;
        if (offered && !offered(row, byte))
            return;
        if (toggled)
            toggled(row, byte);
        viewport()->update();
        // Leaving at once means the loop does not step on through rows_ after toggled has run.
        return;
    }
}

void TRightsTable::cellActivated(const QModelIndex& index) {
    const moxel::Node* node = nodes().row(index);
    if (node)
        clickCell(node->id, columns().tagOf(index.column()));
}

void TRightsTable::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && currentIndex().isValid()) {
        cellActivated(currentIndex());
        return;
    }
    // Left and Right walk the check boxes of the row.
    if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) &&
        currentIndex().isValid()) {
        const int next = nextVisibleColumn(currentIndex().column(), event->key() == Qt::Key_Left
                                                                        ? ColumnStep::kBackward
                                                                        : ColumnStep::kForward);
        // A negative column means there is none further that way. The key is still consumed, so
        // the base class does not act on it.
        if (next >= 0)
            setCurrentIndex(currentIndex().siblingAtColumn(next));
        return;
    }
    kit::NodeTreeView::keyPressEvent(event);
}

void TRightsTable::paint(kit::CellPaint& cell) {
    const Row* row = rowById(cell.row.id);
    if (!row)
        return;
    const int byte = flagByteOf(cell.tag);
    if (byte < 0) {
        if (paintName)
            paintName(cell.p, cell.text, *row);
        else
            Utils::DrawImageText(cell.p, cell.text, nameOf ? nameOf(*row) : QString(),
                                 kit::TextAlignment::kLeft, nullptr, QString());
        return;
    }
    const std::optional<Qt::CheckState> state = checkStateOf(row->id, cell.tag);
    if (!state)
        return;
    QStyleOptionViewItem option;
    option.initFrom(this);
    const int side = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    // Centres a square indicator in the cell: with a centre at x 100 and a side of 16, the left
    // edge is 92.
    option.rect =
        QRect(cell.cell.center().x() - side / 2, cell.cell.center().y() - side / 2, side, side);
    // This assignment drops the state flags that initFrom set, so Enabled has to be added again
    // below for rows that are not fixed.
    option.state = (*state == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    if (isFixed(row->id))
        option.state &= ~QStyle::State_Enabled;
    else
        option.state |= QStyle::State_Enabled;
    style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &option, &cell.p, this);
}
