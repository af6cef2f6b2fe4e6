#pragma once

// The import preview's table in the order of one column, as a proxy over it. A file may give
// 100,000 rows: the order is worked out on a worker from one key per row (a number for dates,
// times and amounts, the text in lower case for the rest), never by comparing variants on the
// window thread, and the rows keep the order they have until the new one is ready. Equal keys
// keep the file's order, ascending and descending alike. Main thread only.

#include <QAbstractProxyModel>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "transactions/ImportPreview.h"

class TImportPreviewOrder : public QAbstractProxyModel {
    Q_OBJECT

  public:
    // `tagOf` gives the tag of the field a column shows. The preview is shared with the workers
    // that sort it, so that a closed dialog leaves them nothing freed.
    TImportPreviewOrder(std::shared_ptr<const moxel::ImportPreview> preview,
                        std::function<int(int column)> tagOf, QObject* parent);

    void setSourceModel(QAbstractItemModel* source) override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex& proxy) const override;
    QModelIndex mapFromSource(const QModelIndex& source) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Asks for the rows in the column's order; they follow once a worker has made it. A later
    // request supersedes one still running; the order shown already is not made again.
    void sort(int column, Qt::SortOrder order) override;
    // Takes an order made beforehand by Order for the column, at once.
    void SetOrder(std::vector<int> rows, int column, Qt::SortOrder order);
    bool IsSorting() const { return sorting_; }

    // The preview's rows (their indexes) in the order of the column showing `tag`. Any thread:
    // it reads the rows' transactions and text cells only.
    static std::vector<int> Order(const moxel::ImportPreview& preview, int tag,
                                  Qt::SortOrder order);

  signals:
    void SortingChanged(bool sorting);

  private:
    void apply(std::vector<int> rows, int column, Qt::SortOrder order);
    void setSorting(bool sorting);

    std::shared_ptr<const moxel::ImportPreview> preview_;
    std::function<int(int)> tagOf_;
    std::vector<int> rows_;       // the source row shown at each row
    std::vector<int> positions_;  // the row at which each source row is shown
    int column_ = -1;
    Qt::SortOrder order_ = Qt::AscendingOrder;
    // The order asked for last, and a count of the requests: only the newest result is shown.
    int wantedColumn_ = -1;
    Qt::SortOrder wantedOrder_ = Qt::AscendingOrder;
    uint64_t serial_ = 0;
    bool sorting_ = false;
};
