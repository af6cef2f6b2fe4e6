/*
 * Fit measures the model's texts once, and Apply turns those needs into widths for the current
 * viewport, again on each viewport resize that finds the applied widths untouched.
 */
#include "ui/import/CsvPreviewColumns.h"

#include <QEvent>
#include <QTableView>

CsvPreviewColumns::CsvPreviewColumns(QTableView& grid, const CsvPreviewModel& model)
    : QObject(&grid), grid_(grid), model_(model) {
    grid.viewport()->installEventFilter(this);
}

void CsvPreviewColumns::Fit() {
    needs_ = model_.ColumnNeeds(grid_.fontMetrics());
    applied_.clear();
    Apply();
}

bool CsvPreviewColumns::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_.viewport() && event->type() == QEvent::Resize) {
        // A column count that differs from the widths last applied counts as touched too, so the
        // layout then waits for the next Fit.
        bool untouched = static_cast<int>(applied_.size()) == model_.columnCount();
        for (size_t c = 0; untouched && c < applied_.size(); ++c)
            untouched = grid_.columnWidth(static_cast<int>(c)) == applied_[c];
        if (untouched)
            Apply();
    }
    return false;
}

void CsvPreviewColumns::Apply() {
    applied_ = CsvPreviewModel::ColumnWidths(needs_, grid_.viewport()->width());
    for (size_t c = 0; c < applied_.size(); ++c)
        grid_.setColumnWidth(static_cast<int>(c), applied_[c]);
}
