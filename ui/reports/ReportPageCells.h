#pragma once

// What the two report pages draw in their cells and charts, as pure functions of the values, so
// that the drawing reads no more than it needs and the choices can be checked by tables.

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "kit/Color.h"
#include "rows/Node.h"

namespace ReportPage {

// Formats a percentage number (the documents' FormatNumber with exactly one decimal).
using PercentFormat = std::function<QString(double)>;

// The colour of the row at display position `position` of the shown level: grey for an "Other"
// row (id 0), the report palette for the first twelve, then the chart colour of the row's id.
TColor RowColor(int64_t rowId, int position);

enum class Direction { kNone, kUp, kDown };

// The change of a current value against the previous interval's, as the previous-interval
// columns of the reports page show it: "▲ 50.0%", "▼ ∞%", "0.0%".
struct Change {
    QString text;
    Direction direction = Direction::kNone;
};
Change PreviousChange(double current, double previous, const PercentFormat& percent);

// Whose money a report counts, for the colour of a change: spending that rises is bad news.
struct ChangeContext {
    bool cashFlowReport = false;
    bool expensesKind = false;  // the kind selector is Expenses
    int64_t rowKind = 0;
};
TColor ChangeColor(Direction direction, const ChangeContext& context);

// A percentage cell of the profit-and-loss page: the change from the older period's value to
// the newer one's. On group rows holding negative amounts the arrow turns, the colour does not.
struct PnlPercent {
    QString number;  // "50.0" or "∞"
    Direction direction = Direction::kNone;
    TColor color = 0;
    QString Shown() const;     // "▲ 50.0%"
    QString Exported() const;  // "+50.0%", "-50.0%": a sign in place of the arrow
};
PnlPercent PnlPercentCell(double older, double newer, int64_t rowKind,
                          const PercentFormat& percent);

// The caption of the chart point of the period holding `day` (period kinds 0 day ... 4 year).
QString PeriodLabel(int periodKind, int32_t day, int firstDayOfWeek);

// The days a period chart puts its points at: the first day of the interval and every later day
// that starts a new period, with each period's key.
struct PeriodPoint {
    int32_t day;
    int key;
};
std::vector<PeriodPoint> PeriodPoints(int32_t firstDay, int32_t lastDay, int periodKind,
                                      int firstDayOfWeek);

// The profit-and-loss column caption of a period key: "March 2024", "Q1 2024", "2024".
QString PnlPeriodCaption(int periodKind, int key);

}  // namespace ReportPage
