#pragma once

// The table of the two rights dialogs: one row per directory or user, one check box per right.
// The check boxes are drawn check states (a fixed, greyed one where a row's rights cannot be
// changed here); a click on a cell, or Space on the current cell, asks the dialog to toggle it.
// The rows are the dialog's; the table shows them and finds them again by id. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "kit/NodeTreeView.h"
#include "store/Storage.h"

class TRightsTable : public kit::NodeTreeView {
    Q_OBJECT

  public:
    struct Row {
        int64_t id = 0;
        moxel::AccessRow flags{};
    };
    struct Column {
        int tag;       // also the text id of the caption
        int flagByte;  // -1: the name column
        int width;
        bool visible = true;
    };

    TRightsTable(QWidget* parent, std::vector<Column> columns);

    // What each cell offers: a check box or none (unset: every flag column of every row).
    std::function<bool(const Row&, int flagByte)> offered;
    // Rows whose check boxes are shown greyed and fixed.
    std::function<bool(const Row&)> fixed;
    // The text of the name column.
    std::function<QString(const Row&)> nameOf;
    // Draws the name column when set (an entry's icon and name), else its text.
    std::function<void(QPainter&, QRect, const Row&)> paintName;
    // A click (or Space) on a cell that offers a check box of a row that is not fixed.
    std::function<void(Row&, int flagByte)> toggled;

    std::vector<Row>& rows() { return rows_; }
    const std::vector<Row>& rows() const { return rows_; }
    // Shows the rows again, keeping the focused row where it still exists.
    void refresh();
    // Each shown column at least as wide as its caption: call once the captions are set.
    void keepCaptionsWhole();
    // The row of the focused line, or null.
    Row* focusedAccessRow();

    // What the user sees in a cell: no value when it has no check box.
    std::optional<Qt::CheckState> checkStateOf(int64_t id, int tag) const;
    bool isFixed(int64_t id) const;
    // The cell as the user acts on it: toggles when it offers a check box and is not fixed.
    void clickCell(int64_t id, int tag);
    int flagByteOf(int tag) const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    const Row* rowById(int64_t id) const;
    void paint(kit::CellPaint& cell);
    void cellActivated(const QModelIndex& index);

    std::vector<Column> columns_;
    std::vector<Row> rows_;
};
