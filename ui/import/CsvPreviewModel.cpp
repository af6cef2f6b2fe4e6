/*
 * Serves cells and captions to the grid straight from the caller's rows, and works out how wide
 * the columns should be. SetRows sets the window that the row count, the cells and the row numbers
 * all derive from, through the same 0-based offset. Sizing takes two steps: ColumnNeeds measures
 * the texts, which is slow, and ColumnWidths is plain arithmetic on the result, so it can be
 * repeated for each new table width.
 */
#include "ui/import/CsvPreviewModel.h"

#include <QFontMetrics>
#include <algorithm>

CsvPreviewModel::CsvPreviewModel(QObject* parent) : QAbstractTableModel(parent) {}

// Only the pointer is kept, so the rows must outlive their use here, and Clear or another SetRows
// must come before they are destroyed or replaced.
void CsvPreviewModel::SetRows(const moxel::CsvRows* rows, size_t columns, int firstRow) {
    beginResetModel();
    rows_ = rows;
    columns_ = columns;
    // A first row of 3 gives offset 2; zero and negative values act like 1.
    first_ = firstRow > 1 ? static_cast<size_t>(firstRow - 1) : 0;
    endResetModel();
}

void CsvPreviewModel::Clear() {
    SetRows(nullptr, 0, 1);
}

void CsvPreviewModel::SetCaptions(QStringList captions) {
    captions_ = std::move(captions);
    if (columns_ > 0)
        emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(columns_) - 1);
}

int CsvPreviewModel::rowCount(const QModelIndex& parent) const {
    // A first row past the end of the file leaves an empty grid that still has its columns.
    if (parent.isValid() || !rows_ || first_ >= rows_->size())
        return 0;
    return static_cast<int>(rows_->size() - first_);
}

int CsvPreviewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_);
}

QVariant CsvPreviewModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    const auto& row = (*rows_)[first_ + static_cast<size_t>(index.row())];
    const auto column = static_cast<size_t>(index.column());
    // Rows may differ in length; a short one shows empty cells up to the full width.
    if (column >= row.size())
        return QString();
    const std::string& cell = row[column];
    if (cell.size() <= kMaxShownCharacters)
        return QString::fromStdString(cell);
    // Cut before a character, never inside one.
    size_t cut = kMaxShownCharacters;
    while (cut > 0 && (static_cast<unsigned char>(cell[cut]) & 0xC0) == 0x80) --cut;
    // With a three-byte character at bytes 255 to 257, the cut moves back from 256 to 255 and
    // drops that character whole.
    return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cut)) + QChar(0x2026);
}

QVariant CsvPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return QString::number(first_ + static_cast<size_t>(section) + 1);
    return section >= 0 && section < captions_.size() ? captions_[section] : QString();
}

std::vector<CsvPreviewModel::ColumnNeed> CsvPreviewModel::ColumnNeeds(
    const QFontMetrics& metrics) const {
    std::vector<ColumnNeed> needs(columns_);
    // Measuring every cell of a large file costs more than reading it: past the first rows only
    // a cell longer (in bytes) than any measured in its column can widen it noticeably.
    constexpr int kMeasuredRows = 2000;
    std::vector<size_t> longest(columns_, 0);
    const int rows = rowCount();
    for (int r = 0; r < rows; ++r) {
        const auto& row = (*rows_)[first_ + static_cast<size_t>(r)];
        for (size_t c = 0; c < row.size() && c < columns_; ++c) {
            const std::string& cell = row[c];
            if (cell.empty() || (r >= kMeasuredRows && cell.size() <= longest[c]))
                continue;
            longest[c] = std::max(longest[c], cell.size());
            // As shown: a cell of megabytes is measured by its shown beginning.
            const QString shown = data(index(r, static_cast<int>(c)), Qt::DisplayRole).toString();
            needs[c].text =
                std::max(needs[c].text, metrics.horizontalAdvance(shown) + kCellPadding);
        }
    }
    for (size_t c = 0; c < columns_ && c < static_cast<size_t>(captions_.size()); ++c)
        needs[c].caption = metrics.horizontalAdvance(captions_[static_cast<int>(c)]) + kCellPadding;
    return needs;
}

std::vector<int> CsvPreviewModel::ColumnWidths(const std::vector<ColumnNeed>& needs,
                                               int available) {
    std::vector<int> widths;
    std::vector<int> whole;
    int total = 0;
    for (const ColumnNeed& need : needs) {
        widths.push_back(
            std::max({kDefaultWidth, need.caption, std::min(need.text, kMaxDataWidth)}));
        whole.push_back(std::max(widths.back(), need.text));
        total += widths.back();
    }
    // The room left goes in equal shares to the columns still cut; a column that needs less than
    // its share leaves the rest to the others.
    int free = available - total;
    for (;;) {
        int cut = 0;
        for (size_t c = 0; c < widths.size(); ++c) cut += widths[c] < whole[c] ? 1 : 0;
        // Ends when no column is cut or less than one pixel is left for each; a share of 0 would
        // loop forever. A table already too narrow has negative room and keeps the base widths.
        if (cut == 0 || free < cut)
            break;
        // Texts of 300 and 220 in 500 pixels, with short captions, start at 200 each with 100
        // free. The share of 50 gives 250 and 220, and the 30 left over goes to the first column,
        // making 280.
        const int share = free / cut;
        for (size_t c = 0; c < widths.size(); ++c) {
            const int more = std::min(share, whole[c] - widths[c]);
            widths[c] += more;
            free -= more;
        }
    }
    return widths;
}
