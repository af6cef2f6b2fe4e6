#include "ui/calendar/CalendarDay.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QStringList>
#include <cmath>

#include "kit/Drawing.h"
#include "kit/Theme.h"
#include "transactions/Transaction.h"

namespace {

constexpr int kBalanceRow = 0, kIncomeRow = 1, kExpensesRow = 2, kCashFlowRow = 3;

const std::vector<std::shared_ptr<moxel::Node>> kNoRows;

QColor color(TColor c, const QPainter&) {
    return kit::toQColor(c, QGuiApplication::palette());
}

int truncated(double value) {
    return static_cast<int>(value);
}

// The full text where it fits the room, else its shorter form (when there is one).
QString fitting(const QFontMetrics& metrics, const QString& full, const QString& shorter,
                int room) {
    return shorter.isEmpty() || metrics.horizontalAdvance(full) <= room ? full : shorter;
}

// Floor division, so that days before 1970 fall into the right week.
int32_t weekdayOf(int32_t day) {
    // 1970-01-01 was a Thursday (3).
    const int32_t w = (day + 3) % 7;
    return w < 0 ? w + 7 : w;
}

}  // namespace

CalendarReport::CalendarReport() : root_(std::make_shared<moxel::Node>(0, 0)) {}

CalendarReport::CalendarReport(std::shared_ptr<moxel::Node> root, LineFiller filler)
    : root_(std::move(root)), filler_(std::move(filler)) {
    if (!root_)
        root_ = std::make_shared<moxel::Node>(0, 0);
    const auto& rows = root_->visibleChildren;
    if (rows.size() <= kCashFlowRow)
        return;
    balance_ = rows[kBalanceRow].get();
    income_ = rows[kIncomeRow].get();
    expenses_ = rows[kExpensesRow].get();
    cashFlow_ = rows[kCashFlowRow].get();
    for (const auto& row : cashFlow_->children) {
        if (!row || row->kind != moxel::EntryType::kTransaction)
            continue;
        const auto* transaction = dynamic_cast<const moxel::Transaction*>(row->entry.get());
        if (!transaction)
            continue;
        byDay_[transaction->date.days].push_back(row);
    }
}

std::optional<double> CalendarReport::valueOf(const moxel::Node* row, int32_t day) {
    if (!row)
        return std::nullopt;
    const auto cell = row->pairCells.find(day);
    if (cell == row->pairCells.end())
        return std::nullopt;
    return (*cell).second.first;
}

const std::vector<std::shared_ptr<moxel::Node>>& CalendarReport::transactions(int32_t day) const {
    const auto it = byDay_.find(day);
    if (it == byDay_.end())
        return kNoRows;
    if (filler_ && filledDays_.insert(day).second) {
        moxel::Node lines(moxel::RowKind::kGroup, 0);
        lines.children.assign(it->second.begin(), it->second.end());
        filler_(lines);
    }
    return it->second;
}

CalendarRange calendarRange(int32_t startDay, int32_t endDay, int firstDayOfWeek) {
    const int first = ((firstDayOfWeek % 7) + 7) % 7;
    CalendarRange range;
    range.firstDay = startDay - ((weekdayOf(startDay) - first + 7) % 7);
    const int last = (first + 6) % 7;
    range.lastDay = endDay + ((last - weekdayOf(endDay) + 7) % 7);
    range.rows = static_cast<int>((int64_t(range.lastDay) + 1 - range.firstDay) / 7);
    return range;
}

int weekdayTextId(int firstDayOfWeek, int column) {
    return 207 + (((firstDayOfWeek + column) % 7) + 7) % 7;
}

int calendarRowHeight(int clientHeight, int rows, double scale) {
    const int minimum = truncated(100 * scale);
    const int height = rows > 0 ? clientHeight / rows : clientHeight;
    return std::max(height, minimum);
}

std::vector<int> calendarColumnWidths(int clientWidth) {
    const int w = std::max(0, clientWidth) / 7;
    std::vector<int> widths(7, w);
    widths[0] = std::max(0, clientWidth) - 6 * w;
    return widths;
}

DayLayout layoutDay(const QRect& cell, double scale, int transactions) {
    DayLayout layout;
    layout.margin = truncated(6 * scale);
    layout.lineHeight = truncated(24 * scale);
    layout.iconSide = truncated(18 * scale);
    layout.textLeft = truncated(cell.left() + layout.margin + 1.4 * 18 * scale);
    const int m = layout.margin, L = layout.lineHeight;
    const int bottom = cell.top() + cell.height();
    int y = cell.top() + 5 * m;
    for (int i = 0; i < transactions; ++i) {
        layout.lineTops.push_back(y);
        y += L;
        if (i + 1 < transactions && bottom - (y + L) < 8 * m) {
            layout.moreTop = y;
            break;
        }
    }
    if (transactions > 0)
        layout.closingLine = y;
    return layout;
}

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
    const int right = cell.left() + cell.width(), bottom = cell.top() + cell.height();
    QPen dotted(color(Utils::GridLineColor(), painter));
    dotted.setStyle(Qt::DotLine);
    painter.setFont(font);
    painter.setPen(dotted);
    const DayLayout layout = layoutDay(cell, scale, static_cast<int>(day.lines.size()));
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
            if (!line.amount.isEmpty()) {
                // The amount shows whole: without its currency where the cell is too narrow.
                const QString amount = fitting(metrics, line.amount, line.shortAmount,
                                               right - left - 2 * m);
                painter.setPen(color(dayAmountColor(line), painter));
                Utils::DrawImageText(painter,
                                     QRect(left + m, y, right - left - m, layout.lineHeight),
                                     amount, kit::TextAlignment::kRight, nullptr, QString());
                textRight = right - m - metrics.horizontalAdvance(amount);
            }
            painter.setPen(color(dayDescriptionColor(line), painter));
            if (line.hasIcon)
                Utils::DrawEntryIcon(
                    painter,
                    Utils::IconRect(QRect(left + m, y, layout.iconSide, layout.lineHeight),
                                    layout.iconSide),
                    line.icon, line.description, line.colorKey);
            Utils::DrawImageText(painter,
                                 QRect(layout.textLeft, y, std::max(0, textRight - layout.textLeft),
                                       layout.lineHeight),
                                 line.description, kit::TextAlignment::kLeft, nullptr, QString());
        }
        if (layout.moreTop) {
            const int side = layout.iconSide;
            more.paint(&painter, QRect(left + m, *layout.moreTop, side, side));
        }
        if (layout.closingLine) {
            painter.setPen(dotted);
            painter.drawLine(left, *layout.closingLine, right, *layout.closingLine);
        }
        TColor balanceColor = Utils::DimTextColor();
        if (day.cashFlow) {
            const QString flow =
                fitting(metrics, day.cashFlowText, day.shortCashFlowText, right - left - 2 * m);
            const int w = metrics.horizontalAdvance(flow);
            const int h = metrics.height();
            painter.setPen(color(cashFlowColor(*day.cashFlow), painter));
            painter.drawText(QRect(right - m - w, bottom - m - 2 * h, w, h),
                             Qt::AlignLeft | Qt::AlignTop, flow);
            balanceColor = Utils::TextColor();
        }
        const QString balance =
            fitting(metrics, day.balanceText, day.shortBalanceText, right - left - 2 * m);
        const int w = metrics.horizontalAdvance(balance);
        const int h = metrics.height();
        painter.setPen(color(balanceColor, painter));
        painter.drawText(QRect(right - m - w, bottom - m - h, w, h), Qt::AlignLeft | Qt::AlignTop,
                         balance);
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
        painter.drawText(QPoint(left + m, truncated(top + 0.7 * m) + numberMetrics.ascent()),
                         number);
    }
    if (!day.monthName.isEmpty()) {
        painter.setPen(color(Utils::DimTextColor(), painter));
        const int w = numberMetrics.horizontalAdvance(day.monthName);
        painter.drawText(QPoint(right - m - w, truncated(top + 0.7 * m) + numberMetrics.ascent()),
                         day.monthName);
    }
    painter.setFont(font);
    painter.setPen(dotted);
}
