#pragma once

// The CSV import's preview grid as a table over the rows read: one table row per file row from
// the first row on, its file row number as the vertical caption, and the column types as the
// horizontal captions. Nothing is copied per cell, so a large file shows at once.

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

#include "services/fileio/CsvReader.h"

class QFontMetrics;

class CsvPreviewModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    // A data cell widens its column to its text width plus this, up to kMaxDataWidth.
    static constexpr int kCellPadding = 12;
    static constexpr int kMaxDataWidth = 200;
    static constexpr int kDefaultWidth = 48;
    // A cell shows at most this many bytes of its text (so at most as many characters), then
    // "…": a grid lays out the whole text it is given on every paint, and one cell of a file may
    // hold megabytes.
    static constexpr size_t kMaxShownCharacters = 256;

    explicit CsvPreviewModel(QObject* parent = nullptr);

    // Shows the rows from `firstRow` (1-based) on, `columns` wide.
    void SetRows(const moxel::CsvRows* rows, size_t columns, int firstRow);
    void Clear();
    void SetCaptions(QStringList captions);
    // The width of each column by the rule above: the widest data cell (capped) and the caption.
    std::vector<int> ColumnWidths(const QFontMetrics& metrics) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    const moxel::CsvRows* rows_ = nullptr;
    size_t columns_ = 0;
    size_t first_ = 0;  // 0-based index of the first shown row
    QStringList captions_;
};
