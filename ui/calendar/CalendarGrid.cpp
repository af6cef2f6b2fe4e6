/*
 * Lays out, scrolls and paints a fixed number of columns of equally high cells and keeps one cell
 * selected, while callbacks supply what the cells show. The geometry rests on two opposite
 * methods: cellRect turns a column and row into a viewport rectangle, and cellAt turns a point
 * back into a cell, both shifted by the scroll bar's value. Mouse and arrow keys change the
 * selection through select, which clamps it, and mouse signals go out only after that, so a
 * receiver can read the selected cell. The scroll range follows from row count, row height and
 * viewport height, so a change to one of them has to reach updateScrollBar.
 */
#include "ui/calendar/CalendarGrid.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>

TCalendarGrid::TCalendarGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName("CalendarGrid");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Button);
    viewport()->setAutoFillBackground(true);
    // Cells are placed by the scroll value at paint time, so each scroll step needs a repaint. The
    // empty qOverload picks the update() without arguments among its overloads.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(),
            qOverload<>(&QWidget::update));
}

void TCalendarGrid::setRowCount(int rows) {
    // At least one row keeps rowCount_ - 1 from going negative, which std::clamp in select relies
    // on. A selection below the new end moves up: row 5 becomes row 3 when four rows remain.
    rowCount_ = std::max(1, rows);
    row_ = std::min(row_, rowCount_ - 1);
    updateScrollBar();
    viewport()->update();
}

void TCalendarGrid::setRowHeight(int height) {
    // Never 0, because cellAt divides by it.
    rowHeight_ = std::max(1, height);
    updateScrollBar();
    viewport()->update();
}

void TCalendarGrid::setColumnWidths(const std::vector<int>& widths) {
    // A list of another length is ignored and the old widths stay: cellRect and cellAt index
    // widths_ for every column.
    if (widths.size() == kColumns)
        widths_ = widths;
    viewport()->update();
}

int TCalendarGrid::columnWidth(int column) const {
    return column >= 0 && column < kColumns ? widths_[column] : 0;
}

void TCalendarGrid::select(int column, int row) {
    // Clamping lets the arrow keys pass column_ - 1 or row_ + 1 unchecked. At an edge the
    // selection stays put and does not wrap into the next week.
    column_ = std::clamp(column, 0, kColumns - 1);
    row_ = std::clamp(row, 0, rowCount_ - 1);
    viewport()->update();
}

QRect TCalendarGrid::cellRect(int column, int row) const {
    int left = 0;
    for (int c = 0; c < column; ++c) left += widths_[c];
    // With rows 100 high and the bar at 150, row 3 starts at 3 * 100 - 150 = 150. Rows scrolled
    // off the top get a negative one.
    return QRect(left, row * rowHeight_ - verticalScrollBar()->value(), columnWidth(column),
                 rowHeight_);
}

// The outputs count only when the result is true; row may already be written when the point turns
// out to lie in no cell.
bool TCalendarGrid::cellAt(const QPoint& pos, int& column, int& row) const {
    // Refused before the division: -5 / 100 truncates to 0, so a point above the grid would pass
    // for row 0.
    if (pos.x() < 0 || pos.y() < 0)
        return false;
    const int y = pos.y() + verticalScrollBar()->value();
    row = y / rowHeight_;
    if (row >= rowCount_)
        return false;
    int left = 0;
    for (int c = 0; c < kColumns; ++c) {
        // The right edge belongs to the next column: with widths of 100, x = 99 is column 0 and x
        // = 100 is column 1.
        if (pos.x() < left + widths_[c]) {
            column = c;
            return true;
        }
        left += widths_[c];
    }
    return false;
}

void TCalendarGrid::updateScrollBar() {
    const int content = rowCount_ * rowHeight_;
    // Six rows of 100 in a viewport 450 high give a range of 0 to 150. When everything fits the
    // maximum is 0, and the bar hides under its as-needed policy.
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(std::max(1, rowHeight_ / 4));
}

void TCalendarGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
}

bool TCalendarGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        int column = 0, row = 0;
        // The order of the tests matters: cellAt fills column and row before hintOf is called with
        // them.
        const QString hint =
            hintOf && cellAt(help->pos(), column, row) ? hintOf(column, row) : QString();
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), hint, viewport(), cellRect(column, row));
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TCalendarGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    for (int row = 0; row < rowCount_; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const QRect rect = cellRect(column, row);
            // Cells outside the area to repaint are skipped, so the callback runs just for those
            // that need drawing.
            if (!rect.intersects(event->rect()))
                continue;
            if (drawCell) {
                // Saving and restoring keeps the callback's pen, font and the clip from leaking
                // into the next cell or the focus frame.
                painter.save();
                painter.setClipRect(rect);
                drawCell(painter, column, row, rect);
                painter.restore();
            }
        }
    }
    // The keyboard's place, only while the grid has the focus.
    if (hasFocus()) {
        QPen pen(palette().color(QPalette::Highlight));
        pen.setWidth(2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Half of the two-pixel pen falls outside the rectangle it draws, so the inset keeps the
        // frame within its own cell.
        painter.drawRect(cellRect(column_, row_).adjusted(1, 1, -2, -2));
    }
}

void TCalendarGrid::mousePressEvent(QMouseEvent* event) {
    int column = 0, row = 0;
    lastPressInCell_ = cellAt(event->position().toPoint(), column, row);
    // A left press selects at once. A right click selects on release, together with its menu
    // request.
    if (lastPressInCell_ && event->button() == Qt::LeftButton)
        select(column, row);
    QAbstractScrollArea::mousePressEvent(event);
}

void TCalendarGrid::mouseReleaseEvent(QMouseEvent* event) {
    int column = 0, row = 0;
    if (event->button() == Qt::RightButton && cellAt(event->position().toPoint(), column, row)) {
        // Selected before the signal, which carries only a position: the receiver takes the day
        // from the selection.
        select(column, row);
        emit cellMenuRequested(event->globalPosition().toPoint());
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void TCalendarGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    int column = 0, row = 0;
    if (event->button() == Qt::LeftButton && cellAt(event->position().toPoint(), column, row)) {
        select(column, row);
        emit cellActivated();
        return;
    }
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void TCalendarGrid::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
            select(column_ - 1, row_);
            break;
        case Qt::Key_Right:
            select(column_ + 1, row_);
            break;
        case Qt::Key_Up:
            select(column_, row_ - 1);
            break;
        case Qt::Key_Down:
            select(column_, row_ + 1);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit cellActivated();
            break;
        case Qt::Key_Menu:
            // The keyboard gives no pointer position, so the menu opens at the centre of the
            // selected cell.
            emit cellMenuRequested(viewport()->mapToGlobal(cellRect(column_, row_).center()));
            break;
        // F10 without Shift goes on to the base class and leaves the scroll position alone.
        case Qt::Key_F10:
            if (event->modifiers() & Qt::ShiftModifier) {
                emit cellMenuRequested(viewport()->mapToGlobal(cellRect(column_, row_).center()));
                break;
            }
            [[fallthrough]];
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    // Keep the selected row in sight.
    const QRect rect = cellRect(column_, row_);
    // The rectangle is in viewport coordinates, so a negative top is exactly the hidden part: at
    // -40 the bar goes back by 40 and the row starts at the upper edge.
    if (rect.top() < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + rect.top());
    else if (rect.bottom() > viewport()->height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + rect.bottom() -
                                      viewport()->height());
}
