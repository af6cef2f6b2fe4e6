/*
 * Puts the rows of an import preview in the order of one column without moving the rows
 * themselves. An order is a list of source row numbers, made by Order; the proxy shows the table
 * through that list and its inverse, and the two must match. sort() notes the request and has a
 * worker make the list, SetOrder takes a finished one, and both end in apply, which swaps the
 * lists and carries persistent indexes along. A request counter tells a result still wanted from
 * an overtaken one.
 */
#include "ui/import/ImportPreviewOrder.h"

#include <QString>
#include <algorithm>
#include <numeric>

#include "kit/Worker.h"
#include "rows/ColumnTag.h"

namespace {

namespace Tag = moxel::ColumnTag;

const moxel::Transaction* transactionOf(const moxel::Node& row) {
    return dynamic_cast<const moxel::Transaction*>(row.entry.get());
}

// Must agree with numberKey: a tag added here without a case there would be sorted by tax, its
// default.
bool sortsByNumber(int tag) {
    switch (tag) {
        case Tag::kDate:
        case Tag::kTime:
        case Tag::kSourceAmount:
        case Tag::kDestinationAmount:
        case Tag::kQuantity:
        case Tag::kTax:
            return true;
        default:
            return false;
    }
}

double numberKey(const moxel::Node& row, int tag) {
    const moxel::Transaction* t = transactionOf(row);
    if (!t)
        return 0;
    switch (tag) {
        case Tag::kDate:
            // Day 2 at 1,000 ms gives 172,801,000. A double holds whole numbers exactly up to
            // 2^53, so neighbouring milliseconds stay distinct.
            return double(t->date.days) * 86400000.0 + double(t->date.ms);
        case Tag::kTime:
            return double(t->date.ms);
        case Tag::kSourceAmount:
            return t->sourceAmount;
        case Tag::kDestinationAmount:
            return t->destinationAmount;
        case Tag::kQuantity:
            return t->quantity();
        default:
            return t->tax();
    }
}

// The text the column shows, in lower case: the star of a favourite, else the row's text cell.
QString textKey(const moxel::Node& row, int tag) {
    // The star compares greater than the empty text, so favourites come last when ascending and
    // first when descending.
    if (tag == Tag::kFavourite) {
        const moxel::Transaction* t = transactionOf(row);
        return t && t->state.favorite != 0 ? QStringLiteral("\u2605") : QString();
    }
    const auto cell = row.textCells.find(tag);
    return cell != row.textCells.end() ? QString::fromUtf8(cell->second.text.view()).toLower()
                                       : QString();
}

template <class Key>
std::vector<int> orderBy(const std::vector<Key>& keys, Qt::SortOrder order) {
    std::vector<int> rows(keys.size());
    std::iota(rows.begin(), rows.end(), 0);
    // Descending swaps the operands, since reversing the ascending list would turn equal rows
    // round. Keys 5, 3, 5 give 1, 0, 2 ascending and 0, 2, 1 descending; a reversal would give 2,
    // 0, 1.
    if (order == Qt::AscendingOrder)
        std::stable_sort(rows.begin(), rows.end(),
                         [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
    else
        std::stable_sort(rows.begin(), rows.end(),
                         [&](int a, int b) { return keys[size_t(b)] < keys[size_t(a)]; });
    return rows;
}

}  // namespace

TImportPreviewOrder::TImportPreviewOrder(std::shared_ptr<const moxel::ImportPreview> preview,
                                         std::function<int(int column)> tagOf, QObject* parent)
    : QAbstractProxyModel(parent), preview_(std::move(preview)), tagOf_(std::move(tagOf)) {
    // The number of rows is fixed here, so the preview must be filled before the proxy is made.
    // Both lists start as the file's order, which is its own inverse.
    rows_.resize(preview_->rows().size());
    std::iota(rows_.begin(), rows_.end(), 0);
    positions_ = rows_;
}

std::vector<int> TImportPreviewOrder::Order(const moxel::ImportPreview& preview, int tag,
                                            Qt::SortOrder order) {
    const auto& rows = preview.rows();
    if (sortsByNumber(tag)) {
        std::vector<double> keys;
        keys.reserve(rows.size());
        for (const auto& row : rows) keys.push_back(numberKey(*row, tag));
        return orderBy(keys, order);
    }
    std::vector<QString> keys;
    keys.reserve(rows.size());
    for (const auto& row : rows) keys.push_back(textKey(*row, tag));
    return orderBy(keys, order);
}

void TImportPreviewOrder::setSourceModel(QAbstractItemModel* source) {
    beginResetModel();
    // Must precede the base call, after which sourceModel() is the new model and no longer leads
    // to the old connections.
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        // The source's rows never change in number; their cells and captions do.
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& topLeft, const QModelIndex& bottomRight,
                       const QList<int>& roles) {
                    if (topLeft.row() == bottomRight.row()) {
                        emit dataChanged(mapFromSource(topLeft), mapFromSource(bottomRight), roles);
                        return;
                    }
                    // Rows next to each other in the file lie anywhere here.
                    if (rowCount() > 0)
                        emit dataChanged(index(0, topLeft.column()),
                                         index(rowCount() - 1, bottomRight.column()), roles);
                });
        connect(source, &QAbstractItemModel::headerDataChanged, this,
                &QAbstractItemModel::headerDataChanged);
    }
    endResetModel();
}

QModelIndex TImportPreviewOrder::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex TImportPreviewOrder::parent(const QModelIndex&) const {
    return {};
}

int TImportPreviewOrder::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !sourceModel() ? 0 : static_cast<int>(rows_.size());
}

int TImportPreviewOrder::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

// With rows_ at 2, 0, 1, shown row 0 maps to source row 2; positions_ is then 1, 2, 0 and leads
// mapFromSource back from source row 2 to shown row 0.
QModelIndex TImportPreviewOrder::mapToSource(const QModelIndex& proxy) const {
    if (!proxy.isValid() || !sourceModel() || proxy.row() >= static_cast<int>(rows_.size()))
        return {};
    return sourceModel()->index(rows_[size_t(proxy.row())], proxy.column());
}

QModelIndex TImportPreviewOrder::mapFromSource(const QModelIndex& source) const {
    if (!source.isValid() || source.row() >= static_cast<int>(positions_.size()))
        return {};
    return index(positions_[size_t(source.row())], source.column());
}

QVariant TImportPreviewOrder::headerData(int section, Qt::Orientation orientation, int role) const {
    if (!sourceModel())
        return {};
    if (orientation == Qt::Vertical) {
        if (section < 0 || section >= rowCount())
            return {};
        section = rows_[size_t(section)];
    }
    return sourceModel()->headerData(section, orientation, role);
}

void TImportPreviewOrder::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columnCount())
        return;
    if (column == wantedColumn_ && order == wantedOrder_)
        return;
    wantedColumn_ = column;
    wantedOrder_ = order;
    // Raised before the check below, so that returning to the shown order also makes a running
    // worker's result stale.
    const uint64_t serial = ++serial_;
    if (column == column_ && order == order_) {
        // Back to the order shown: a sort still running is dropped.
        setSorting(false);
        return;
    }
    setSorting(true);
    // The job holds the preview by shared pointer and has the tag worked out beforehand, so it
    // touches nothing of the proxy while running.
    kit::Worker::start<std::vector<int>>(
        this,
        [preview = preview_, tag = tagOf_(column), order](const kit::StopToken&) {
            return Order(*preview, tag, order);
        },
        [this, serial, column, order](std::vector<int>&& rows) {
            if (serial != serial_)
                return;
            // Ends the sorting state before apply, which may turn the rows down.
            setSorting(false);
            apply(std::move(rows), column, order);
        });
}

void TImportPreviewOrder::SetOrder(std::vector<int> rows, int column, Qt::SortOrder order) {
    // Makes the result of a sort still running stale, or it would later replace this order.
    ++serial_;
    setSorting(false);
    wantedColumn_ = column;
    wantedOrder_ = order;
    apply(std::move(rows), column, order);
}

void TImportPreviewOrder::apply(std::vector<int> rows, int column, Qt::SortOrder order) {
    // A worker that failed hands back no rows: the order shown stays.
    if (rows.size() != rows_.size())
        return;
    // Receivers may create persistent indexes in answer to this signal, so the list is fetched
    // after it.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> sources;
    sources.reserve(size_t(before.size()));
    // Each index is noted by source row while the old order still stands. Shown row 0 of the order
    // 2, 0, 1 is source row 2; in the order 0, 1, 2 it goes to shown row 2.
    for (const QModelIndex& index : before)
        sources.push_back(index.row() < static_cast<int>(rows_.size()) ? rows_[size_t(index.row())]
                                                                       : -1);
    rows_ = std::move(rows);
    // Relies on rows holding each source row once, as Order gives them.
    for (size_t i = 0; i < rows_.size(); ++i) positions_[size_t(rows_[i])] = static_cast<int>(i);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.push_back(sources[size_t(i)] < 0
                            ? QModelIndex()
                            : index(positions_[size_t(sources[size_t(i)])], before[i].column()));
    changePersistentIndexList(before, after);
    column_ = column;
    order_ = order;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TImportPreviewOrder::setSorting(bool sorting) {
    if (sorting_ == sorting)
        return;
    sorting_ = sorting;
    emit SortingChanged(sorting);
}
