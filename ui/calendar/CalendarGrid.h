#pragma once

// The calendar page's grid: seven columns of days, rows of one height that scroll vertically when
// they do not fit. It owns no data: the page paints each cell through `drawCell` and reads the
// selected cell. Keyboard: arrows move the selection, Enter opens the day, the menu key (or
// Shift+F10) shows the day's details.

#include <QAbstractScrollArea>
#include <QString>
#include <functional>
#include <vector>

class TCalendarGrid : public QAbstractScrollArea {
    Q_OBJECT

  public:
    static constexpr int kColumns = 7;

    explicit TCalendarGrid(QWidget* parent = nullptr);

    // (painter, column, row, cell rectangle in the viewport's coordinates)
    std::function<void(QPainter&, int, int, const QRect&)> drawCell;
    // The hint of a cell (column, row): what the cell holds, whole; empty for none.
    std::function<QString(int, int)> hintOf;

    // The grid keeps at least one row.
    void setRowCount(int rows);
    int rowCount() const { return rowCount_; }
    void setRowHeight(int height);
    int rowHeight() const { return rowHeight_; }
    void setColumnWidths(const std::vector<int>& widths);
    int columnWidth(int column) const;

    int selectedColumn() const { return column_; }
    int selectedRow() const { return row_; }
    void select(int column, int row);
    // The cell at a point of the viewport; false when the point lies in none.
    bool cellAt(const QPoint& pos, int& column, int& row) const;
    QRect cellRect(int column, int row) const;

  signals:
    // A right click released over a cell (already selected), at that global position.
    void cellMenuRequested(const QPoint& global);
    // A double click on a cell, or Enter.
    void cellActivated();

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void updateScrollBar();

    int rowCount_ = 1;
    int rowHeight_ = 100;
    std::vector<int> widths_ = std::vector<int>(kColumns, 100);
    int column_ = 0, row_ = 0;
    // A double click starts with a press outside any cell: nothing is opened for it.
    bool lastPressInCell_ = false;
};
