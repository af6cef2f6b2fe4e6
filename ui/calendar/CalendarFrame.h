#pragma once

// The Calendar page of the accounting view: the document's period as weeks of days, each with its
// transactions, cash flow and closing balance, all from one cash-flow report per reload. A right
// click shows a day's details, a double click (or Enter) opens its transactions in a window of
// their own, "Add transaction" adds one on the selected day, and the figures of every day export
// to a CSV file.

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

#include "base/FilterItem.h"
#include "ui/calendar/CalendarDay.h"
#include "ui/common/PageBuild.h"

class QLabel;
class QToolButton;
class TCalendarGrid;
class TDocument;
namespace kit {
class DrawnMenu;
}
namespace moxel {
class Transaction;
}

class TFrameCalendar : public QWidget {
    Q_OBJECT

  public:
    explicit TFrameCalendar(QWidget* owner);
    ~TFrameCalendar() override;

    // The accounting view's operations. SetDocument does not reload; SetFilter does.
    void SetDocument(std::shared_ptr<TDocument> document);
    void SetFilter(const moxel::FilterList& filter, int64_t currency);
    void ApplyTexts();
    void Print();

    void Reload();
    void SetWeekdayHeaders(int firstDayOfWeek);
    void UpdateLayout();

    // The day of the grid's selected cell.
    int32_t SelectedDay() const;
    // What the cell of `day` shows; `topLeft` for the grid's first cell (its month is named).
    // At most `mostLines` transaction lines are made, the rest only counted.
    DayCell DayCellOf(int32_t day, bool topLeft, size_t mostLines = SIZE_MAX) const;
    // The frame's drawing of the cell, for the grid and the printout.
    void DrawDay(QPainter& painter, int32_t day, const QRect& rect, double scale, bool topLeft);

    // The day details of the selected cell, at a global position; nothing outside the period.
    void ShowDetailsMenu(const QPoint& global);
    void BtAddClick();
    void BtExportClick();
    void OnEditAction(int code);
    void CalendarGridDblClick();
    // The account new transactions start with: the first included account of the filter list.
    int64_t PresetAccount() const;

    QWidget* TopPanel;
    std::array<QLabel*, 7> DayLabels{};
    TCalendarGrid* CalendarGrid;
    QWidget* BottomPanel;
    QToolButton* BtAdd;
    QToolButton* BtExport;
    QToolButton* BtTranslation;
    kit::DrawnMenu* DetailsMenu;

    const CalendarReport& Report() const { return report; }
    int32_t FirstShownDay = 0;
    int32_t LastShownDay = 0;
    moxel::FilterList Filter;
    int64_t DisplayCurrency = 0;
    // Where the last export was written (the name completed with ".csv").
    QString ExportFileName;

  protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    int FirstDayOfWeek() const;
    // Takes the built report: the grid shows its days.
    void ShowReport(std::shared_ptr<CalendarReport> built);
    double Scale() const { return 1.0; }
    void BuildDetailsMenu(int32_t day);
    void DrawMenuItem(QPainter& painter, const QAction& item, QRect rect, bool selected);
    QSize MeasureMenuItem(const QAction& item) const;
    void DetailsMenuItemClick(int64_t transactionId);
    QString Money(double amount) const;
    // The amount without the currency, for a cell too narrow for it.
    QString ShortMoney(double amount) const;
    // A transaction line's amount (`amount`, as its cell shows it) without the currencies of its
    // accounts.
    QString ShortAmount(const moxel::Transaction& t, const QString& amount) const;

    std::shared_ptr<TDocument> document;
    CalendarReport report;
    int32_t menuDay_ = 0;
    PageBuild build_{this};
};
