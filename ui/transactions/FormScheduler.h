#pragma once

// How a scheduled transaction repeats: every N days, on chosen weekdays (of every, odd or even
// weeks), or on one day of chosen months; from a start day, optionally to an end day, and
// whether occurrences are only shown (virtual). Edits a copy of the rule; a rule that would
// never occur is refused with the reason. Main thread only.

#include <QDialog>
#include <memory>

#include "transactions/Schedule.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QToolButton;
class TDocument;
namespace kit {
class NullableDateEdit;
}

class TFormScheduler : public QDialog {
    Q_OBJECT

  public:
    explicit TFormScheduler(QWidget* owner);

    bool Execute(std::shared_ptr<TDocument> document, const moxel::Schedule& schedule);
    moxel::Schedule GetSchedule() const;
    void ApplyTexts();
    void SetKind(uint8_t kind);

    void CBTypeChange();
    void CBEveryWeekChange();
    void CheckBoxListClickCheck();
    void BtOkClick();

    // The text of "Current week is odd/even" for a day (weeks counted from the one of 1 January).
    static bool WeekIsOdd(int32_t day);

    QComboBox* CBType;
    QWidget* PanelDaily;
    QLabel* LbEveryDay1;
    QSpinBox* EdEveryDay;
    QLabel* LbEveryDay2;
    QComboBox* CBEveryWeek;
    QLabel* LbCurrentWeek;
    QComboBox* CBDayOfMonth;
    QLabel* LbMonthly;
    QListWidget* CheckBoxList;
    QLabel* LbStart;
    QDateEdit* EdBeginDate;
    QLabel* LbEnds;
    kit::NullableDateEdit* EdEndDate;
    QCheckBox* CBVirtual;
    QToolButton* BtTranslation;
    QPushButton* BtOk;
    QPushButton* BtCancel;

  private:
    // Why the dialog's rule would be refused; empty when it is sound.
    QString Refusal() const;
    QStringList WeekdayNames() const;
    QStringList MonthNames() const;

    std::shared_ptr<TDocument> document_;
    moxel::Schedule schedule_;
    bool filling_ = false;
};
