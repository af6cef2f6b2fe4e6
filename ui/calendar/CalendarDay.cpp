/*
 * Groups a report's transactions by day and draws the cells of a month calendar. The constructor
 * takes the four figure rows from the report tree and keeps, per day, just each transaction's
 * entry and mark; rowsOf turns these back into nodes on demand and passes them to the filler once.
 * calendarRange and the size helpers give the grid in whole weeks. For each cell DrawCalendarDay
 * asks layoutDay where the lines go, then paints background, transaction lines, bottom figures and
 * the day's number in that order, since each lies over what came before.
 */
#include "ui/calendar/CalendarDay.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "kit/Drawing.h"
#include "kit/Theme.h"
#include "transactions/Transaction.h"

namespace {

// Positions among the root's visible children. They must match the order in which the report lists
// its rows, and kCashFlowRow must stay the highest because the constructor's size check relies on
// it.
constexpr int kBalanceRow = 0, kIncomeRow = 1, kExpensesRow = 2, kCashFlowRow = 3;

// Gives rowsOf something lasting to refer to for a day that has no transactions, as it returns a
// reference.
const std::vector<std::shared_ptr<moxel::Node>> kNoRows;

QColor color(TColor c, const QPainter&) {
    return kit::toQColor(c, QGuiApplication::palette());
}

int truncated(double value) {
    return static_cast<int>(value);
}

// A figure as it fits its room whole: the first of its forms (full, without currency, ...) that
// fits, else the last in a smaller font (down to `least` times the cell's) rather than with
// digits cut off. Empty forms are skipped.
struct Figure {
    QString text;
    QFont font;
    int width = 0;
};

// When nothing fits, the result is the last non-empty form at the smallest size tried, and its
// width can still exceed the room, so callers that care compare the width again. With `least` at
// 1.0 no smaller font is tried at all.
Figure fitting(const QFont& font, std::initializer_list<QString> forms, int room, double least) {
    Figure figure{QString(), font, 0};
    const QFontMetrics metrics(font);
    for (const QString& form : forms) {
        if (form.isEmpty())
            continue;
        figure.text = form;
        figure.width = metrics.horizontalAdvance(form);
        if (figure.width <= room)
            return figure;
    }
    // A QFont set in pixels reports a point size of -1, so whichever unit the font was given in is
    // the one scaled.
    const bool inPoints = font.pointSizeF() > 0;
    const double size = inPoints ? font.pointSizeF() : font.pixelSize();
    // Shrinks in steps of 1/24: for a least of 2/3 it tries 23/24 down to 16/24. The small
    // tolerance keeps the last step from being lost to the rounding of repeated subtraction.
    for (double factor = 1.0 - 1.0 / 24; factor >= least - 1e-9; factor -= 1.0 / 24) {
        if (inPoints)
            figure.font.setPointSizeF(size * factor);
        else
            figure.font.setPixelSize(std::max(1, static_cast<int>(size * factor)));
        figure.width = QFontMetrics(figure.font).horizontalAdvance(figure.text);
        if (figure.width <= room)
            break;
    }
    return figure;
}

// Floor division, so that days before 1970 fall into the right week.
int32_t weekdayOf(int32_t day) {
    // 1970-01-01 was a Thursday (3).
    const int32_t w = (day + 3) % 7;
    // The remainder of a negative number is negative in C++: day -4 gives -1, which becomes 6, a
    // Sunday when Monday is 0.
    return w < 0 ? w + 7 : w;
}

}  // namespace

CalendarReport::CalendarReport() : root_(std::make_shared<moxel::Node>(0, 0)) {}

CalendarReport::CalendarReport(std::shared_ptr<moxel::Node> root, LineFiller filler)
    : root_(std::move(root)), filler_(std::move(filler)) {
    if (!root_)
        root_ = std::make_shared<moxel::Node>(0, 0);
    const auto& rows = root_->visibleChildren;
    // A tree without all four rows leaves the days empty, so each day then counts no transactions.
    if (rows.size() <= kCashFlowRow)
        return;
    // These pointers don't own their rows; root_ keeps them alive and must be held as long as they
    // are used.
    balance_ = rows[kBalanceRow].get();
    income_ = rows[kIncomeRow].get();
    expenses_ = rows[kExpensesRow].get();
    cashFlow_ = rows[kCashFlowRow].get();
    // The rows are let go here, on the thread that builds the report: a row costs some 300
    // bytes, its transaction and mark 24.
    moxel::Node::Children& listed = rows[kCashFlowRow]->children;
    for (const auto& row : listed) {
        if (!row || row->kind != moxel::EntryType::kTransaction)
            continue;
        const auto* transaction = dynamic_cast<const moxel::Transaction*>(row->entry.get());
        if (!transaction)
            continue;
        byDay_[transaction->date.days].listed.push_back({row->entry, row->unchecked});
    }
    // Only the children go. The cash flow row itself stays, because its cells still give the
    // figures of the days.
    listed.clear();
}

// Hands the tree and the day rows over as one untyped owner, so the caller decides when and where
// they are destroyed. References given out by transactions() stay valid while that owner lives,
// since moving the map doesn't move its elements.
std::shared_ptr<const void> CalendarReport::takeRows() {
    struct Rows {
        std::shared_ptr<moxel::Node> root;
        std::unordered_map<int32_t, Day> byDay;
    };
    // The row pointers still point into the moved tree, so the whole report is then replaced by an
    // empty one, which also gives it a fresh root.
    auto rows = std::make_shared<Rows>(Rows{std::move(root_), std::move(byDay_)});
    *this = CalendarReport();
    return rows;
}

// No value means that the row or its cell for the day is missing, which differs from a stored
// zero.
std::optional<double> CalendarReport::valueOf(const moxel::Node* row, int32_t day) {
    if (!row)
        return std::nullopt;
    const auto cell = row->pairCells.find(day);
    if (cell == row->pairCells.end())
        return std::nullopt;
    return (*cell).second.first;
}

const std::vector<std::shared_ptr<moxel::Node>>& CalendarReport::transactions(int32_t day,
                                                                            size_t filled) const {
    return rowsOf(day, SIZE_MAX, filled);
}

// Counts the kept entries, so asking for the number makes no rows.
size_t CalendarReport::transactionCount(int32_t day) const {
    const auto it = byDay_.find(day);
    return it == byDay_.end() ? 0 : it->second.listed.size();
}

// The vector can be longer than `count` if an earlier call made more rows of the day; callers must
// not take its size as the count asked for.
const std::vector<std::shared_ptr<moxel::Node>>& CalendarReport::leadingTransactions(
    int32_t day, size_t count) const {
    return rowsOf(day, count, count);
}

// Makes the first `made` rows of the day and has the first `filled` of them filled. Although
// const, it changes the day's cached rows, and later calls continue from there: with 3 rows made
// and 5 wanted, only the rows at 3 and 4 are added.
const std::vector<std::shared_ptr<moxel::Node>>& CalendarReport::rowsOf(int32_t day, size_t made,
                                                                        size_t filled) const {
    const auto it = byDay_.find(day);
    if (it == byDay_.end())
        return kNoRows;
    Day& d = it->second;
    auto& rows = d.rows;
    const size_t wantedRows = std::min(made, d.listed.size());
    if (rows.size() < wantedRows) {
        // Room for the whole day at once: a reference handed out before stays valid as the
        // day's other rows are made.
        rows.reserve(d.listed.size());
        for (size_t i = rows.size(); i < wantedRows; ++i) {
            // As the report made it.
            auto row = std::make_shared<moxel::Node>(d.listed[i].entry);
            row->unchecked = d.listed[i].unchecked;
            rows.push_back(std::move(row));
        }
    }
    if (filler_) {
        const size_t wanted = std::min(filled, rows.size());
        if (d.filled < wanted) {
            // The filler gets a temporary group holding only the rows not yet filled. The group
            // shares the nodes with the day, so what is written into them stays after the group is
            // gone.
            moxel::Node lines(moxel::RowKind::kGroup, 0);
            lines.children.assign(rows.begin() + static_cast<std::ptrdiff_t>(d.filled),
                                  rows.begin() + static_cast<std::ptrdiff_t>(wanted));
            filler_(lines);
            d.filled = wanted;
        }
    }
    return rows;
}

// Widens the span to whole weeks. With weeks starting on day 0, days 0 (Thursday, 3) to 30
// (Saturday, 5) become -3 to 31, which is 35 days or 5 rows.
CalendarRange calendarRange(int32_t startDay, int32_t endDay, int firstDayOfWeek) {
    const int first = ((firstDayOfWeek % 7) + 7) % 7;
    CalendarRange range;
    range.firstDay = startDay - ((weekdayOf(startDay) - first + 7) % 7);
    const int last = (first + 6) % 7;
    range.lastDay = endDay + ((last - weekdayOf(endDay) + 7) % 7);
    range.rows = static_cast<int>((int64_t(range.lastDay) + 1 - range.firstDay) / 7);
    return range;
}

// The column wraps round the week: with 6 as first day, column 0 gives 213 and column 1 gives 207.
int weekdayTextId(int firstDayOfWeek, int column) {
    return 207 + (((firstDayOfWeek + column) % 7) + 7) % 7;
}

// Rows can together be taller than the client area: at scale 1, 480 pixels for 6 rows would give
// 80 each, but each gets 100 and the grid needs 600.
int calendarRowHeight(int clientHeight, int rows, double scale) {
    const int minimum = truncated(100 * scale);
    const int height = rows > 0 ? clientHeight / rows : clientHeight;
    return std::max(height, minimum);
}

std::vector<int> calendarColumnWidths(int clientWidth) {
    const int w = std::max(0, clientWidth) / 7;
    std::vector<int> widths(7, w);
    // The first column takes the remainder so that the widths add up to the client width: 706
    // gives 106 and six times 100.
    widths[0] = std::max(0, clientWidth) - 6 * w;
    return widths;
}

// At scale 1 a cell 150 high with its top at 0 and 5 transactions gets lines at 30, 54 and 78, and
// the "more" mark at 102. The first line is placed however low the cell is.
DayLayout layoutDay(const QRect& cell, double scale, int transactions) {
    DayLayout layout;
    layout.margin = truncated(6 * scale);
    layout.lineHeight = truncated(24 * scale);
    layout.iconSide = truncated(18 * scale);
    layout.textLeft = truncated(cell.left() + layout.margin + 1.4 * 18 * scale);
    const int m = layout.margin, L = layout.lineHeight;
    const int bottom = cell.top() + cell.height();
    // Starts below the day's number, whose ring reaches down to 4.5 margins.
    int y = cell.top() + 5 * m;
    for (int i = 0; i < transactions; ++i) {
        layout.lineTops.push_back(y);
        y += L;
        // Stops when a further line would leave less than 8 margins at the bottom for the cash
        // flow and balance. After the last transaction no check is made, so the mark appears only
        // if something is left out.
        if (i + 1 < transactions && bottom - (y + L) < 8 * m) {
            layout.moreTop = y;
            break;
        }
    }
    if (transactions > 0)
        layout.closingLine = y;
    return layout;
}

// Uses the full texts, including those the cell had to shorten or drop, but only of the entries in
// day.lines; those merely counted in moreLines are not listed.
QString dayHint(const DayCell& day) {
    if (!day.hasData)
        return {};
    QStringList lines;
    for (const DayLine& line : day.lines)
        lines << (line.amount.isEmpty() ? line.description
                                        : line.description + QStringLiteral(": ") + line.amount);
    if (day.cashFlow)
        lines << day.cashFlowText;
    lines << day.balanceText;
    return lines.join(u'\n');
}

// Faint goes before income, so a faint income line isn't shown in the positive colour.
TColor dayAmountColor(const DayLine& line) {
    if (line.faint)
        return Utils::FaintTextColor();
    return line.income ? Utils::PositiveColor() : Utils::TextColor();
}

TColor dayDescriptionColor(const DayLine& line) {
    return line.faint ? Utils::FaintTextColor() : Utils::TextColor();
}

TColor dayNumberColor(const DayCell& cell) {
    if (!cell.hasData)
        return Utils::DimTextColor();
    return cell.weekend ? Utils::NegativeColor() : Utils::TextColor();
}

TColor cashFlowColor(double cashFlow) {
    return cashFlow >= 0 ? Utils::PositiveColor() : Utils::NegativeColor();
}

void DrawCalendarDay(QPainter& painter, const QRect& cell, double scale, const DayCell& day,
                     const QFont& font, const QIcon& more) {
    const int left = cell.left(), top = cell.top();
    // One past the last pixel, unlike QRect::right() and bottom(), so widths below are plain
    // differences.
    const int right = cell.left() + cell.width(), bottom = cell.top() + cell.height();
    QPen dotted(color(Utils::GridLineColor(), painter));
    dotted.setStyle(Qt::DotLine);
    painter.setFont(font);
    painter.setPen(dotted);
    // The extra lines are counted so that the "more" mark appears for them. In return day.lines
    // must hold at least as many entries as the layout finds room for, because it is indexed by
    // the layout's lines.
    const DayLayout layout =
        layoutDay(cell, scale, static_cast<int>(day.lines.size() + day.moreLines));
    const int m = layout.margin;
    const QFontMetrics metrics(font);

    if (!day.hasData) {
        painter.fillRect(cell, color(Utils::PanelColor(), painter));
    } else {
        painter.fillRect(cell, color(Utils::WindowColor(), painter));
        for (size_t i = 0; i < layout.lineTops.size(); ++i) {
            const DayLine& line = day.lines[i];
            const int y = layout.lineTops[i];
            painter.setPen(dotted);
            painter.drawLine(left, y, right, y);
            int textRight = right;
            bool amountInIconsPlace = false;
            // The least a description is drawn in: a letter or two and the ellipsis.
            const int quarter = layout.lineHeight / 4;
            const int leastText =
                quarter + metrics.horizontalAdvance(QChar(0x2026)) + 2 * metrics.averageCharWidth();
            if (!line.amount.isEmpty()) {
                // The amount shows whole beside the entry's icon, leaving the description some
                // room where its form without currency does; where it finds no room there, it
                // takes the icon's place (the day's menu and hint show both). The text keeps a
                // quarter line's margin at the right.
                int amountLeft = layout.textLeft;
                const int beside = right - amountLeft - quarter;
                Figure amount =
                    fitting(font, {line.amount, line.shortAmount}, beside - leastText - m, 1.0);
                // Second try: the amount may use the description's room but stays beside the icon.
                // With right at 100, text from 31 and a quarter of 6, that is 63 pixels; the
                // description is then left out further down, as too little remains for it.
                if (amount.width > beside - leastText - m)
                    amount = fitting(font, {line.amount, line.shortAmount}, beside, 1.0);
                // Last try, from the left margin over the icon's place: in the same example 88
                // pixels. Only here are the shortest form and a smaller font allowed.
                if (amount.width > beside) {
                    amountLeft = left + m;
                    amount = fitting(font, {line.amount, line.shortAmount, line.leastAmount},
                                     right - amountLeft - quarter, 2.0 / 3);
                    amountInIconsPlace = true;
                }
                painter.setFont(amount.font);
                painter.setPen(color(dayAmountColor(line), painter));
                Utils::DrawImageText(painter,
                                     QRect(amountLeft, y, right - amountLeft, layout.lineHeight),
                                     amount.text, kit::TextAlignment::kRight, nullptr, QString());
                painter.setFont(font);
                textRight = right - quarter - amount.width - m;
            }
            painter.setPen(color(dayDescriptionColor(line), painter));
            if (line.hasIcon && !amountInIconsPlace)
                Utils::DrawEntryIcon(
                    painter,
                    Utils::IconRect(QRect(left + m, y, layout.iconSide, layout.lineHeight),
                                    layout.iconSide),
                    line.icon, line.description, line.colorKey);
            if (!amountInIconsPlace && textRight - layout.textLeft >= leastText)
                Utils::DrawImageText(
                    painter,
                    QRect(layout.textLeft, y, textRight - layout.textLeft, layout.lineHeight),
                    line.description, kit::TextAlignment::kLeft, nullptr, QString());
        }
        QRect moreMark;
        // Without a mark the rectangle stays invalid, which drawFigure takes as nothing to avoid.
        if (layout.moreTop) {
            const int side = layout.iconSide;
            moreMark = QRect(left + m, *layout.moreTop, side, side);
            more.paint(&painter, moreMark);
        }
        if (layout.closingLine) {
            painter.setPen(dotted);
            painter.drawLine(left, *layout.closingLine, right, *layout.closingLine);
        }
        TColor balanceColor = Utils::DimTextColor();
        // Both on lines of the cell's font at the right, clear of the "more" mark where it
        // reaches their line; a smaller font stays in its line.
        const int h = metrics.height();
        const auto drawFigure = [&](const QString& full, const QString& shorter, int lineTop) {
            int figureLeft = left + m;
            if (moreMark.isValid() && moreMark.bottom() >= lineTop && moreMark.top() < lineTop + h)
                figureLeft = moreMark.right() + 1 + m / 2;
            const Figure figure = fitting(font, {full, shorter}, right - m - figureLeft, 2.0 / 3);
            painter.setFont(figure.font);
            // The rectangle is exactly as wide as the text, so left alignment still ends it one
            // margin from the cell's right edge. Its height is that of the cell's font, which
            // centres a shrunken figure in its line.
            painter.drawText(QRect(right - m - figure.width, lineTop, figure.width, h),
                             Qt::AlignLeft | Qt::AlignVCenter, figure.text);
            painter.setFont(font);
        };
        // The cash flow stands on the line above the balance. A day without one shows its balance
        // dimmed.
        if (day.cashFlow) {
            painter.setPen(color(cashFlowColor(*day.cashFlow), painter));
            drawFigure(day.cashFlowText, day.shortCashFlowText, bottom - m - 2 * h);
            balanceColor = Utils::TextColor();
        }
        painter.setPen(color(balanceColor, painter));
        drawFigure(day.balanceText, day.shortBalanceText, bottom - m - h);
    }

    // The day's number, one point larger; today in a ring of the highlight colour.
    QFont numberFont = font;
    if (numberFont.pointSizeF() > 0)
        numberFont.setPointSizeF(numberFont.pointSizeF() + 1);
    else
        numberFont.setPixelSize(numberFont.pixelSize() + 1);
    painter.setFont(numberFont);
    const QFontMetrics numberMetrics(numberFont);
    const QString number = QString::number(day.dayOfMonth);
    if (day.today) {
        const QColor highlight = color(clHighlight, painter);
        // The corner points are both inside the rectangle, hence the -1: with a margin of 6 and
        // the cell at 0 it runs from 3 to 26, a square of 24.
        const QRect ring(QPoint(left + m / 2, top + m / 2),
                         QPoint(truncated(left + 4.5 * m) - 1, truncated(top + 4.5 * m) - 1));
        painter.setPen(highlight);
        painter.setBrush(highlight);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.drawEllipse(ring);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(color(Utils::SelectedTextColor(), painter));
        painter.drawText(ring, Qt::AlignCenter, number);
    } else {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(color(dayNumberColor(day), painter));
        // Drawing at a point places the baseline there, so the ascent is added to set the top of
        // the text. The month's name uses the same sum and so shares the baseline.
        painter.drawText(QPoint(left + m, truncated(top + 0.7 * m) + numberMetrics.ascent()),
                         number);
    }
    if (!day.monthName.isEmpty()) {
        // A space apart from the number: shortened to three letters where the cell is narrow,
        // left out where even those do not fit.
        const int numberRight = day.today ? truncated(left + 4.5 * m)
                                          : left + m + numberMetrics.horizontalAdvance(number);
        const int room = right - m - numberRight - numberMetrics.horizontalAdvance(u' ');
        QString month = day.monthName;
        if (numberMetrics.horizontalAdvance(month) > room)
            month = month.left(3);
        if (numberMetrics.horizontalAdvance(month) > room)
            month.clear();
        painter.setPen(color(Utils::DimTextColor(), painter));
        const int w = numberMetrics.horizontalAdvance(month);
        painter.drawText(QPoint(right - m - w, truncated(top + 0.7 * m) + numberMetrics.ascent()),
                         month);
    }
    // Puts back the cell's font and dotted pen in place of the larger number font and its colour.
    painter.setFont(font);
    painter.setPen(dotted);
}
