/*
 * Edits a copy of a schedule: daily, weekly or monthly, with a start, an optional end and a
 * virtual flag. Execute loads the copy into the controls, and SetKind shows those that suit the
 * kind and rebuilds the check list. The kind and the weekday and month masks are written to the
 * copy as the user clicks, while the other values stay in the controls until GetSchedule merges
 * them in. OK closes the dialog once Refusal finds nothing wrong; the caller then fetches the
 * result with GetSchedule.
 */
#include "ui/transactions/FormScheduler.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/DayTime.h"
#include "kit/DateTyping.h"
#include "kit/Drawing.h"
#include "kit/MessageBox.h"
#include "kit/NullableDateEdit.h"
#include "kit/RunModal.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/DBSettings.h"
#include "store/Settings.h"
#include "ui/common/FormParts.h"
#include "ui/translation/TranslationButton.h"

namespace {

// Largest step in days. The refusal text 17028 spells out the same number, so the two must change
// together; the step must also fit the 16-bit dayNumber.
constexpr int kMaximumStep = 10000;

QString Tr(uint32_t id, const QString& text) {
    return Localization::Translate(QStringLiteral("Scheduler"), id, text);
}

// Schedule days count from 1 January 1970 as day 0, so day 31 is 1 February 1970. DayOf is the
// inverse, and dates before 1970 give negative days.
QDate DateOf(int32_t day) {
    return QDate(1970, 1, 1).addDays(day);
}

int32_t DayOf(const QDate& date) {
    return static_cast<int32_t>(QDate(1970, 1, 1).daysTo(date));
}

}  // namespace

TFormScheduler::TFormScheduler(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormScheduler"));
    auto* layout = new QVBoxLayout(this);
    CBType = new QComboBox(this);
    CBType->setObjectName(QStringLiteral("CBType"));
    // Empty places that ApplyTexts fills by index. The order is fixed: 0 is daily, 1 weekly and 2
    // monthly in both Execute and CBTypeChange.
    CBType->addItems({QString(), QString(), QString()});
    // The activated signal comes from a choice by the user, not from setCurrentIndex, so Execute
    // can set the item without starting CBTypeChange.
    connect(CBType, &QComboBox::activated, this, &TFormScheduler::CBTypeChange);
    layout->addWidget(CBType);

    PanelDaily = new QWidget(this);
    PanelDaily->setObjectName(QStringLiteral("PanelDaily"));
    auto* daily = new QHBoxLayout(PanelDaily);
    daily->setContentsMargins(0, 0, 0, 0);
    LbEveryDay1 = new QLabel(PanelDaily);
    EdEveryDay = new QSpinBox(PanelDaily);
    EdEveryDay->setObjectName(QStringLiteral("EdEveryDay"));
    EdEveryDay->setRange(1, kMaximumStep);
    LbEveryDay1->setBuddy(EdEveryDay);
    LbEveryDay2 = new QLabel(PanelDaily);
    daily->addWidget(LbEveryDay1);
    daily->addWidget(EdEveryDay);
    daily->addWidget(LbEveryDay2);
    daily->addStretch();
    layout->addWidget(PanelDaily);

    auto* weekly = new QHBoxLayout;
    CBEveryWeek = new QComboBox(this);
    CBEveryWeek->setObjectName(QStringLiteral("CBEveryWeek"));
    CBEveryWeek->addItems({QString(), QString(), QString()});
    connect(CBEveryWeek, &QComboBox::activated, this, &TFormScheduler::CBEveryWeekChange);
    LbCurrentWeek = new QLabel(this);
    LbCurrentWeek->setObjectName(QStringLiteral("LbCurrentWeek"));
    weekly->addWidget(CBEveryWeek);
    weekly->addWidget(LbCurrentWeek, 1);
    layout->addLayout(weekly);

    auto* monthly = new QHBoxLayout;
    CBDayOfMonth = new QComboBox(this);
    CBDayOfMonth->setObjectName(QStringLiteral("CBDayOfMonth"));
    CBDayOfMonth->setMaxVisibleItems(15);
    for (int day = 1; day <= 31; ++day) CBDayOfMonth->addItem(QString::number(day));
    // Two more items follow the 31 numbers: index 31 is the last day and index 32 the penultimate
    // one, stored as dayNumber 32 and 33.
    CBDayOfMonth->addItems({QString(), QString()});
    LbMonthly = new QLabel(this);
    LbMonthly->setObjectName(QStringLiteral("LbMonthly"));
    monthly->addWidget(CBDayOfMonth);
    monthly->addWidget(LbMonthly, 1);
    layout->addLayout(monthly);

    CheckBoxList = new QListWidget(this);
    CheckBoxList->setObjectName(QStringLiteral("CheckBoxList"));
    // Unlike activated, itemChanged also fires when code changes an item. The filling_ flag keeps
    // rows that SetKind is still building from being taken for clicks.
    connect(CheckBoxList, &QListWidget::itemChanged, this, [this] {
        if (!filling_)
            CheckBoxListClickCheck();
    });
    layout->addWidget(CheckBoxList, 1);

    auto* dates = new QFormLayout;
    LbStart = new QLabel(this);
    EdBeginDate = new QDateEdit(this);
    kit::DateTyping::install(*EdBeginDate);
    EdBeginDate->setObjectName(QStringLiteral("EdBeginDate"));
    EdBeginDate->setCalendarPopup(true);
    EdBeginDate->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    Utils::FitDateField(*EdBeginDate);
    LbEnds = new QLabel(this);
    EdEndDate = new kit::NullableDateEdit(kit::NullableDateEdit::CheckBox, this);
    EdEndDate->setObjectName(QStringLiteral("EdEndDate"));
    EdEndDate->dateEdit()->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    Utils::FitDateField(*EdEndDate->dateEdit());
    dates->addRow(LbStart, EdBeginDate);
    dates->addRow(LbEnds, EdEndDate);
    layout->addLayout(dates);
    CBVirtual = new QCheckBox(this);
    CBVirtual->setObjectName(QStringLiteral("CBVirtual"));
    layout->addWidget(CBVirtual);

    BtTranslation = TranslationButton::New(this);
    BtOk = FormParts::NewButton(this, QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    connect(BtOk, &QPushButton::clicked, this, &TFormScheduler::BtOkClick);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(FormParts::NewBottomRow(BtTranslation, BtOk, BtCancel));
    FormParts::ApplyFontSize(*this);
    resize(404, 404);
}

// Monday comes first because the position in this list is the bit number in the weekdays mask; a
// different order would tick the wrong days.
QStringList TFormScheduler::WeekdayNames() const {
    // 203 was misspelt in the first language file; its id stays.
    return {Tr(200, QStringLiteral("Monday")),    Tr(201, QStringLiteral("Tuesday")),
            Tr(202, QStringLiteral("Wednesday")), Tr(203, QStringLiteral("Thursday")),
            Tr(204, QStringLiteral("Friday")),    Tr(205, QStringLiteral("Saturday")),
            Tr(206, QStringLiteral("Sunday"))};
}

// The ids run from 100 for January to 111 for December, and the position is also the bit number in
// the months mask.
QStringList TFormScheduler::MonthNames() const {
    static const char* const english[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    QStringList names;
    for (uint32_t i = 0; i < 12; ++i) names << Tr(100 + i, QString::fromLatin1(english[i]));
    return names;
}

// An even index therefore means an odd week: index 0 is odd, index 1 even, index 2 odd again.
bool TFormScheduler::WeekIsOdd(int32_t day) {
    // Weeks count from 0 for the week of 1 January, which is an odd week.
    return moxel::DayTime::weekOfYear(moxel::DayTime{day, 0}) % 2 == 0;
}

void TFormScheduler::ApplyTexts() {
    setWindowTitle(Tr(17000, QStringLiteral("Schedule")));
    CBType->setItemText(0, Tr(17002, QStringLiteral("Regular")));
    CBType->setItemText(1, Tr(17003, QStringLiteral("Weekly")));
    CBType->setItemText(2, Tr(17004, QStringLiteral("Monthly")) + QStringLiteral(" (") +
                               Tr(17011, QStringLiteral("Annually")) + QStringLiteral(")"));
    LbEveryDay1->setText(Tr(17013, QStringLiteral("Every")));
    LbEveryDay2->setText(Tr(17014, QStringLiteral("day(s)")));
    CBEveryWeek->setItemText(0, Tr(17018, QStringLiteral("Every week")));
    CBEveryWeek->setItemText(1, Tr(17019, QStringLiteral("Every odd week")));
    CBEveryWeek->setItemText(2, Tr(17020, QStringLiteral("Every even week")));
    // Worked out from today's date each time the texts are applied, not from the start date in the
    // dialog.
    LbCurrentWeek->setText(WeekIsOdd(moxel::DayTime::today())
                               ? Tr(17021, QStringLiteral("Current week is odd"))
                               : Tr(17022, QStringLiteral("Current week is even")));
    CBDayOfMonth->setItemText(31, Tr(17023, QStringLiteral("Last")));
    CBDayOfMonth->setItemText(32, Tr(78, QStringLiteral("Penultimate")));
    LbMonthly->setText(Tr(17010, QStringLiteral("day of the month(s)")));
    LbStart->setText(Tr(17017, QStringLiteral("Start")));
    LbEnds->setText(Tr(17016, QStringLiteral("End")));
    CBVirtual->setText(Tr(17027, QStringLiteral("Virtual (don't create entries)")));
    BtOk->setText(Tr(1, QStringLiteral("OK")));
    BtCancel->setText(Tr(2, QStringLiteral("Cancel")));
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    // The accessible names are copied from the label texts and the title, so they have to be set
    // after those.
    EdBeginDate->setAccessibleName(LbStart->text());
    EdEndDate->setAccessibleName(LbEnds->text());
    CheckBoxList->setAccessibleName(windowTitle());
}

bool TFormScheduler::Execute(std::shared_ptr<TDocument> document, const moxel::Schedule& schedule) {
    ApplyTexts();
    document_ = std::move(document);
    schedule_ = schedule;
    // Qt numbers the days from 1 for Monday to 7 for Sunday. The stored 0 gives 1, Monday, and 6
    // gives 7, Sunday; 7 wraps round to Monday.
    if (document_)
        if (auto settings = document_->settings->getDBSettings())
            EdBeginDate->calendarWidget()->setFirstDayOfWeek(
                Qt::DayOfWeek(settings->firstDayOfWeek % 7 + 1));
    SetKind(schedule_.kind);
    EdBeginDate->setDate(DateOf(schedule_.start));
    EdEndDate->setDate(DateOf(schedule_.end));
    // Set after the date, so that hasEnd has the last word on whether the field counts as empty.
    EdEndDate->setNull(!schedule_.hasEnd);
    CBVirtual->setChecked(schedule_.isVirtual);
    if (schedule_.kind == moxel::kScheduleWeekly) {
        CBType->setCurrentIndex(1);
    } else if (schedule_.kind == moxel::kScheduleMonthly) {
        CBType->setCurrentIndex(2);
        // Day numbers start at 1 and items at 0: day 15 selects index 14, and 32 selects index 31,
        // the last day. A stored 0 is shown as day 1, and anything above 33 as the penultimate
        // day.
        CBDayOfMonth->setCurrentIndex(std::clamp<int>(schedule_.dayNumber, 1, 33) - 1);
    } else {
        CBType->setCurrentIndex(0);
        EdEveryDay->setValue(std::clamp<int>(schedule_.dayNumber, 1, kMaximumStep));
    }
    // The signed cast makes a byte such as 255 read as -1, which clamps to 0, every week; without
    // it 255 would clamp to 2, every even week.
    CBEveryWeek->setCurrentIndex(std::clamp<int>(static_cast<int8_t>(schedule_.weekParity), 0, 2));
    // SetKind has already set this, but from the item the combo box had before the line above, so
    // it is decided again here.
    LbCurrentWeek->setVisible(schedule_.kind == moxel::kScheduleWeekly &&
                              CBEveryWeek->currentIndex() != 0);
    return kit::runModal(*this) == QDialog::Accepted;
}

// Shows the controls of one kind and refills the check list from the mask for that kind. Both
// masks stay in the copy, so going from weekly to monthly and back brings the ticked weekdays
// back.
void TFormScheduler::SetKind(uint8_t kind) {
    const bool weekly = kind == moxel::kScheduleWeekly;
    const bool monthly = kind == moxel::kScheduleMonthly;
    CBEveryWeek->setVisible(weekly);
    LbCurrentWeek->setVisible(weekly && CBEveryWeek->currentIndex() != 0);
    CheckBoxList->setVisible(weekly || monthly);
    CBDayOfMonth->setVisible(monthly);
    LbMonthly->setVisible(monthly);
    PanelDaily->setVisible(kind == moxel::kScheduleDaily);
    schedule_.kind = kind;
    filling_ = true;
    CheckBoxList->clear();
    const QStringList names = weekly ? WeekdayNames() : monthly ? MonthNames() : QStringList();
    const unsigned bits = weekly ? schedule_.weekdays : schedule_.months;
    for (int i = 0; i < names.size(); ++i) {
        auto* item = new QListWidgetItem(names[i], CheckBoxList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Bit i belongs to row i: a mask of 5, binary 101, ticks Monday and Wednesday in the
        // weekly list, or January and March in the monthly one.
        item->setCheckState((bits >> i) & 1u ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
}

void TFormScheduler::CBTypeChange() {
    const int item = CBType->currentIndex();
    SetKind(item == 1   ? moxel::kScheduleWeekly
            : item == 2 ? moxel::kScheduleMonthly
                        : moxel::kScheduleDaily);
}

// The hint about the current week matters just for the odd and even choices; index 0 is every
// week.
void TFormScheduler::CBEveryWeekChange() {
    LbCurrentWeek->setVisible(CBEveryWeek->currentIndex() != 0);
}

// Reads the whole list back into the mask of the current kind, whichever row changed. With Monday
// to Wednesday ticked the mask is 7, and unticking Tuesday leaves 5. Bits beyond the 7 days or 12
// months are kept as they were loaded.
void TFormScheduler::CheckBoxListClickCheck() {
    if (schedule_.kind != moxel::kScheduleWeekly && schedule_.kind != moxel::kScheduleMonthly)
        return;
    const bool weekly = schedule_.kind == moxel::kScheduleWeekly;
    unsigned bits = weekly ? schedule_.weekdays : schedule_.months;
    for (int i = 0; i < CheckBoxList->count() && i < (weekly ? 7 : 12); ++i) {
        if (CheckBoxList->item(i)->checkState() == Qt::Checked)
            bits |= 1u << i;
        else
            bits &= ~(1u << i);
    }
    if (weekly)
        schedule_.weekdays = static_cast<uint8_t>(bits);
    else
        schedule_.months = static_cast<uint16_t>(bits);
}

// Starts from the edited copy, which holds the kind and both masks, and adds what the controls
// hold. The copy itself is not changed.
moxel::Schedule TFormScheduler::GetSchedule() const {
    moxel::Schedule result = schedule_;
    result.start = DayOf(EdBeginDate->date());
    result.end = DayOf(EdEndDate->dateEdit()->date());
    result.hasEnd = !EdEndDate->isNull();
    result.isVirtual = CBVirtual->isChecked();
    // dayNumber has two meanings, a step in days for daily and a day of the month for monthly, so
    // it is read from the control of the current kind. A weekly schedule keeps the dayNumber it
    // came with.
    if (result.kind == moxel::kScheduleDaily)
        result.dayNumber = static_cast<uint16_t>(EdEveryDay->value());
    else if (result.kind == moxel::kScheduleWeekly)
        result.weekParity = static_cast<uint8_t>(CBEveryWeek->currentIndex());
    else if (result.kind == moxel::kScheduleMonthly)
        result.dayNumber = static_cast<uint16_t>(CBDayOfMonth->currentIndex() + 1);
    return result;
}

// A rule that can never occur is refused, so that a schedule saved here always produces
// occurrences.
QString TFormScheduler::Refusal() const {
    // The spin box keeps its value between 1 and 10,000, so the test is on the typed text, which
    // can be empty or unfinished.
    if (schedule_.kind == moxel::kScheduleDaily && !EdEveryDay->hasAcceptableInput())
        return Tr(17028,
                  QStringLiteral("The number of days must be a whole number from 1 to 10,000."));
    // The mask leaves out bits above the seven weekdays, which have no row to tick and must not
    // pass for a chosen day. The months are tested likewise with 12 bits.
    if (schedule_.kind == moxel::kScheduleWeekly && (schedule_.weekdays & 0x7F) == 0)
        return Tr(17029, QStringLiteral("Choose at least one day of the week."));
    if (schedule_.kind == moxel::kScheduleMonthly && (schedule_.months & 0x0FFF) == 0)
        return Tr(17030, QStringLiteral("Choose at least one month."));
    // An end on the start date itself is accepted, and a schedule without an end skips the test.
    if (!EdEndDate->isNull() && EdEndDate->dateEdit()->date() < EdBeginDate->date())
        return Tr(17031, QStringLiteral("The end date is before the start date."));
    // An empty text means that nothing stands against the schedule; BtOkClick relies on that.
    return {};
}

void TFormScheduler::BtOkClick() {
    // Moving the focus lets a field that is still being typed in take over its text before Refusal
    // reads it, since Enter can press the default button without leaving the field.
    BtOk->setFocus();
    const QString refusal = Refusal();
    if (!refusal.isEmpty()) {
        kit::MessageBox::show(
            this, {kit::Icon::Error, QString(), refusal, QString(), {kit::Ok}, kit::Ok});
        // The dialog stays open with all entries kept, so the user can correct the one named in
        // the message.
        return;
    }
    accept();
}
