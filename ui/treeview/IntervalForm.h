#pragma once

// The "Custom" period: two month calendars for the first and the last day.

#include <QDialog>

class QCalendarWidget;
class QLabel;
class QPushButton;
class QToolButton;

class TFormInterval : public QDialog {
    Q_OBJECT

  public:
    explicit TFormInterval(QWidget* owner);

    // Dates are date-times as the program keeps them (days since 1899-12-30). Only OK changes
    // them; it returns true.
    bool Run(double& begin, double& end, int firstDayOfWeek);
    void ApplyTexts();

    QCalendarWidget* CalendarBegin;
    QCalendarWidget* CalendarEnd;

  private:
    QLabel* LbBegin;
    QLabel* LbEnd;
    QToolButton* BtTranslation;
    QPushButton* BtOk;
    QPushButton* BtCancel;
};
