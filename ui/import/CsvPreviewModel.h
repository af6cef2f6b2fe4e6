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
    // A column is as wide as its caption and its widest data cell, each plus kCellPadding, and
    // at least kDefaultWidth. Where the table is too narrow for all of them, a data cell widens
    // its column up to kMaxDataWidth, and the room left is shared among the columns cut.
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
    // What a column's texts take, padding included.
    struct ColumnNeed {
        int text = 0;     // its widest data cell as shown
        int caption = 0;  // its caption
    };
    std::vector<ColumnNeed> ColumnNeeds(const QFontMetrics& metrics) const;
    // The width of each column by the rule above, in a table `available` pixels wide.
    static std::vector<int> ColumnWidths(const std::vector<ColumnNeed>& needs, int available);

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
