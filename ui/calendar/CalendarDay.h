#pragma once

// What the calendar page draws for one day, as functions of (day, rectangle, scale, report):
// the same code paints the screen at scale 1 and a printout at the printer's ratio. The report
// is indexed by day once per reload, so that painting a cell looks its day up instead of walking
// every transaction of the period.

#include <QFont>
#include <QRect>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kit/Color.h"
#include "rows/Node.h"

class QIcon;
class QPainter;

// The cash-flow report of the shown period: its four rows by position (balance, income,
// expenses, cash flow) and the transactions of each day, in the report's order. A day keeps its
// transactions, not rows for them, until it is asked for rows: a busy month lists some 180,000,
// and a screen draws a few of each of 42 days.
class CalendarReport {
  public:
    // Adds the text cells to the transaction rows below the row it is given (a holder that is
    // never shown).
    using LineFiller = std::function<void(moxel::Node& lines)>;

    // An empty report: no rows, every day outside.
    CalendarReport();
    // Takes the report's root; its visible rows must hold the four rows (fewer: an empty report).
    // The transaction rows listed under the cash-flow row are taken apart into each day's
    // transactions and freed. The filler, when given, fills a day's transaction rows the first
    // time the day is asked for: a year holds a hundred thousand of them, and a screen shows six
    // weeks.
    explicit CalendarReport(std::shared_ptr<moxel::Node> root, LineFiller filler = {});

    const std::shared_ptr<moxel::Node>& root() const { return root_; }
    // The report's rows, for the caller to free where it likes; the report is empty afterwards.
    std::shared_ptr<const void> takeRows();
    bool empty() const { return !balance_; }
    // The first value of a row's cell for the day; none when the row has no cell for it. Looking
    // a cell up adds none.
    std::optional<double> balance(int32_t day) const { return valueOf(balance_, day); }
    std::optional<double> income(int32_t day) const { return valueOf(income_, day); }
    std::optional<double> expenses(int32_t day) const { return valueOf(expenses_, day); }
    std::optional<double> cashFlow(int32_t day) const { return valueOf(cashFlow_, day); }
    // The day's transaction rows (kind 2000 with their transaction), in the report's order, the
    // first `filled` of them (all by default) filled by the filler: a cell drawn shows a few of a
    // busy day's thousands. The rows are made as the report's own were; once made they stay, and
    // the reference holds while the report does.
    const std::vector<std::shared_ptr<moxel::Node>>& transactions(
        int32_t day, size_t filled = SIZE_MAX) const;
    // How many transactions the day lists.
    size_t transactionCount(int32_t day) const;
    // The day's rows made so far, at least the first `count` of them (as many as the day has),
    // those filled: what a cell draws, without a row for each of the day's other transactions.
    const std::vector<std::shared_ptr<moxel::Node>>& leadingTransactions(int32_t day,
                                                                         size_t count) const;

  private:
    static std::optional<double> valueOf(const moxel::Node* row, int32_t day);
    // A transaction as the report listed it: enough to make its row again.
    struct Listed {
        std::shared_ptr<moxel::Storage::Entry> entry;
        uint8_t unchecked = 0;
    };
    struct Day {
        std::vector<Listed> listed;
        std::vector<std::shared_ptr<moxel::Node>> rows;  // the first listed, made when asked for
        size_t filled = 0;                               // of the rows, by the filler
    };
    // The day's rows, at least the first `made` made and the first `filled` filled.
    const std::vector<std::shared_ptr<moxel::Node>>& rowsOf(int32_t day, size_t made,
                                                            size_t filled) const;

    std::shared_ptr<moxel::Node> root_;
    const moxel::Node* balance_ = nullptr;
    const moxel::Node* income_ = nullptr;
    const moxel::Node* expenses_ = nullptr;
    const moxel::Node* cashFlow_ = nullptr;
    mutable std::unordered_map<int32_t, Day> byDay_;
    LineFiller filler_;
};

// The shown weeks around a period: from the latest first day of the week on or before its start
// to the last day of the week on or after its end. The first day of the week counts Monday 0 to
// Sunday 6; any other value is taken modulo 7.
struct CalendarRange {
    int32_t firstDay = 0, lastDay = 0;
    int rows = 1;
};
CalendarRange calendarRange(int32_t startDay, int32_t endDay, int firstDayOfWeek);
// The weekday caption's text id of a header column: 207 Monday .. 213 Sunday.
int weekdayTextId(int firstDayOfWeek, int column);

// Row height and column widths of the grid: rows share the client height but are never lower
// than trunc(100 × scale); column 0 takes what the integer division leaves.
int calendarRowHeight(int clientHeight, int rows, double scale);
std::vector<int> calendarColumnWidths(int clientWidth);

// Where a day cell's transaction lines go.
struct DayLayout {
    int margin = 0, lineHeight = 0, iconSide = 0, textLeft = 0;
    std::vector<int> lineTops;       // one per transaction drawn (the first is always drawn)
    std::optional<int> moreTop;      // the "more" mark at (left + margin, *moreTop)
    std::optional<int> closingLine;  // the dotted line under the last line drawn
};
DayLayout layoutDay(const QRect& cell, double scale, int transactions);

// One transaction line as the page shows it.
struct DayLine {
    QString description;
    QString amount;       // empty: no amount cell
    QString shortAmount;  // the amount without currency, where the cell has no room for it
    QString leastAmount;  // shorter still: a transfer's source side alone; empty: none
    bool faint = false;   // uncleared and left out of the totals
    bool income = false;  // no source account: money comes in
    bool hasIcon = false;
    int64_t icon = 0, colorKey = 0;
};

// Everything a day cell shows, already looked up and formatted.
struct DayCell {
    int32_t day = 0;
    bool hasData = false;  // inside the period and in the report
    bool today = false;
    bool weekend = false;
    int dayOfMonth = 1;
    QString monthName;  // empty: not shown
    std::vector<DayLine> lines;
    size_t moreLines = 0;  // the day's transactions past those in `lines`, left unmade
    std::optional<double> cashFlow;
    QString cashFlowText, balanceText;
    // The same without the currency, for a cell too narrow for the full texts.
    QString shortCashFlowText, shortBalanceText;
};

// What a day's cell holds, one line each, for its hint: every transaction with its amount, the
// cash flow and the balance. Empty for a day without data.
QString dayHint(const DayCell& day);

// The colour of a transaction's amount and of its description.
TColor dayAmountColor(const DayLine& line);
TColor dayDescriptionColor(const DayLine& line);
// The colour of the day number: dim outside, red at the weekend, plain otherwise (today's ring
// sets its own).
TColor dayNumberColor(const DayCell& cell);
TColor cashFlowColor(double cashFlow);

// Paints the cell. `font` is the grid's font; `more` the image under lines that did not fit.
// Leaves the pen dotted in the grid-line colour for the caller's cell edges.
void DrawCalendarDay(QPainter& painter, const QRect& cell, double scale, const DayCell& day,
                     const QFont& font, const QIcon& more);
