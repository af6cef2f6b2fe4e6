/*
 * Asks for a begin and an end date on two calendars in a modal dialog. The constructor builds the
 * widgets with English texts; Run translates them, sets both calendars from the caller's values,
 * waits and writes the chosen days back. Dates go through DayTime both ways, which keeps the whole
 * day and loses the time.
 */
#include "ui/treeview/IntervalForm.h"

#include <QCalendarWidget>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/DayTime.h"
#include "kit/Drawing.h"
#include "kit/RunModal.h"
#include "services/Localization.h"
#include "ui/common/FormParts.h"
#include "ui/translation/TranslationButton.h"

namespace {

const QString kContext = QStringLiteral("CustomInterval");
const QDate kDayZero(1970, 1, 1);

QDate toDate(double dateTime) {
    return kDayZero.addDays(moxel::DayTime::fromDateTime(dateTime).days);
}
// Yields midnight, so a value of 45000.75 that goes through toDate and back returns as 45000.
double fromDate(const QDate& date) {
    return moxel::DayTime::toDateTime({static_cast<int32_t>(kDayZero.daysTo(date)), 0});
}

}  // namespace

TFormInterval::TFormInterval(QWidget* owner) : QDialog(owner) {
    setObjectName("FormInterval");
    setWindowTitle("Custom Interval");
    resize(458, 306);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    LbBegin = new QLabel("Begin", this);
    LbBegin->setObjectName("LbBegin");
    LbEnd = new QLabel("End", this);
    LbEnd->setObjectName("LbEnd");
    CalendarBegin = new QCalendarWidget(this);
    CalendarBegin->setObjectName("CalendarBegin");
    CalendarEnd = new QCalendarWidget(this);
    CalendarEnd->setObjectName("CalendarEnd");
    for (QCalendarWidget* calendar : {CalendarBegin, CalendarEnd}) {
        calendar->setDateTextFormat(QDate::currentDate(), QTextCharFormat());  // today not marked
        calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    }
    grid->addWidget(LbBegin, 0, 0);
    grid->addWidget(LbEnd, 0, 1);
    grid->addWidget(CalendarBegin, 1, 0);
    grid->addWidget(CalendarEnd, 1, 1);
    layout->addLayout(grid);
    auto* bottom = new QHBoxLayout;
    // After translations are saved the callback refreshes the open dialog, without waiting for the
    // next Run.
    BtTranslation = TranslationButton::New(this, kContext, [this] { ApplyTexts(); });
    BtOk = FormParts::NewButton(this, "BtOk");
    BtOk->setText("OK");
    BtOk->setDefault(true);
    BtCancel = FormParts::NewButton(this, "BtCancel");
    BtCancel->setText("Cancel");
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    layout->addLayout(bottom);
    connect(BtOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    FormParts::ApplyFontSize(*this);
}

// Called by Run and again after each saved translation, so it has to work on texts already
// translated: title and labels pass on what they show now, the buttons a fixed English text.
void TFormInterval::ApplyTexts() {
    setWindowTitle(Localization::Translate(kContext, 13001, windowTitle()));
    LbBegin->setText(Localization::Translate(kContext, 13002, LbBegin->text()));
    LbEnd->setText(Localization::Translate(kContext, 13003, LbEnd->text()));
    BtOk->setText(Localization::Translate(kContext, 1, "OK"));
    BtCancel->setText(Localization::Translate(kContext, 2, "Cancel"));
    BtTranslation->setToolTip(Localization::TranslateId(644, "Translation"));
}

// Begin and end are changed only on OK. Even an untouched date then comes back as midnight,
// because it is read from the calendar again.
bool TFormInterval::Run(double& begin, double& end, int firstDayOfWeek) {
    ApplyTexts();
    // Set on each run, since the caller may pass another first day.
    Utils::SetCalendarFirstDay(*CalendarBegin, firstDayOfWeek);
    Utils::SetCalendarFirstDay(*CalendarEnd, firstDayOfWeek);
    CalendarBegin->setSelectedDate(toDate(begin));
    CalendarEnd->setSelectedDate(toDate(end));
    if (kit::runModal(*this) != QDialog::Accepted)
        return false;
    // Without a valid selection the caller's value stays as it was, time included.
    if (CalendarBegin->selectedDate().isValid())
        begin = fromDate(CalendarBegin->selectedDate());
    if (CalendarEnd->selectedDate().isValid())
        end = fromDate(CalendarEnd->selectedDate());
    return true;
}
