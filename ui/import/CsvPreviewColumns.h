#pragma once

// Keeps the CSV preview's columns as wide as their texts where the table has the room: the
// texts are measured when the rows or the captions change, and the columns laid out again
// whenever the table's width changes. Columns the user has resized by hand stay as they are until
// the next measuring. Main thread only.

#include <QObject>
#include <vector>

#include "ui/import/CsvPreviewModel.h"

class QTableView;

class CsvPreviewColumns : public QObject {
  public:
    // `grid` shows `model`; both outlive this, which `grid` owns.
    CsvPreviewColumns(QTableView& grid, const CsvPreviewModel& model);

    // Measures the texts the model holds now and lays the columns out.
    void Fit();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Apply();

    QTableView& grid_;
    const CsvPreviewModel& model_;
    std::vector<CsvPreviewModel::ColumnNeed> needs_;
    std::vector<int> applied_;  // the widths last given, to tell a user's own widths
};
