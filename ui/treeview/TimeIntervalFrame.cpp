/*
 * Lets the user choose a period through presets, a dialog with two dates, or steps back and forth.
 * Each of these paths changes Interval first and then calls IntervalChanged, which renews the
 * caption and tells the host through OnChange. The document supplies the first day of the week and
 * the earliest date; without one the three buttons are disabled and the caption is empty. Setting
 * the document or the texts renews the caption only and does not call OnChange.
 */
#include "ui/treeview/TimeIntervalFrame.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "base/DayTime.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/IntervalCaption.h"
#include "services/Localization.h"
#include "store/DBSettings.h"
#include "store/Settings.h"
#include "transactions/Transactions.h"
#include "ui/common/ResourcesForm.h"
#include "ui/treeview/IntervalForm.h"

TFrameTimeInterval::TFrameTimeInterval(QWidget* owner) : QWidget(owner) {
    setObjectName("FrameTimeInterval");
    Interval.setToday();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BtBack = new QToolButton(this);
    BtBack->setObjectName("BtBack");
    BtBack->setToolTip("Previous interval");
    // From the shared icons: they follow the appearance and look disabled without a document.
    BtBack->setIcon(TFormResources::Image("back"));
    BtNext = new QToolButton(this);
    BtNext->setObjectName("BtNext");
    BtNext->setToolTip("Next interval");
    BtNext->setIcon(TFormResources::Image("forward"));
    BtInterval = new QPushButton(this);
    BtInterval->setObjectName("BtInterval");
    BtInterval->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(BtBack);
    layout->addWidget(BtInterval, 1);
    layout->addWidget(BtNext);

    IntervalMenu = new QMenu(this);
    IntervalMenu->setObjectName("IntervalMenu");
    // Builds one preset. The change runs before IntervalChanged, so the caption and the host see
    // the new period; it is captured by copy because the action outlives this constructor.
    auto item = [this](const char* name, const QString& caption, std::function<void()> change) {
        QAction* action = IntervalMenu->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, [this, change] {
            change();
            IntervalChanged();
        });
        return action;
    };
    // Asked at each click, not once here, so a program left open past midnight still uses the
    // current day.
    const auto today = [] { return moxel::DayTime::today(); };
    BtIntervalDay = item("BtIntervalDay", "Day", [this] { Interval.setToday(); });
    BtIntervalWeek = item("BtIntervalWeek", "Week",
                          [this, today] { Interval.setWeek(FirstDayOfWeek(), today()); });
    BtIntervalMonth =
        item("BtIntervalMonth", "Month", [this, today] { Interval.setMonth(today()); });
    BtIntervalQuarter =
        item("BtIntervalQuarter", "Quarter", [this, today] { Interval.setQuarter(today()); });
    BtIntervalYear = item("BtIntervalYear", "Year", [this, today] { Interval.setYear(today()); });
    // From the earliest date the transactions report up to today; without a document both ends are
    // today.
    BtIntervalAll = item("BtIntervalAll", "All", [this, today] {
        Interval.setDays(document ? document->transactions->earliestDate() : today(), today());
    });
    IntervalMenu->addSeparator();
    // Not built with `item`: the dialog can be cancelled, and then IntervalChanged must not run.
    BtIntervalCustom = IntervalMenu->addAction("Custom");
    BtIntervalCustom->setObjectName("BtIntervalCustom");
    connect(BtIntervalCustom, &QAction::triggered, this, &TFrameTimeInterval::Custom);

    connect(BtInterval, &QPushButton::clicked, this, [this] {
        IntervalMenu->popup(BtInterval->mapToGlobal(QPoint(0, BtInterval->height())));
    });
    connect(BtNext, &QToolButton::clicked, this, [this] {
        Interval.next();
        IntervalChanged();
    });
    connect(BtBack, &QToolButton::clicked, this, [this] {
        Interval.previous();
        IntervalChanged();
    });
    // Last, once the buttons exist: it disables them until the host sets a document.
    SetDocument(nullptr);
}

void TFrameTimeInterval::ApplyTexts(const QString& context) {
    BtIntervalDay->setText(Localization::Translate(context, 21012, "Day"));
    BtIntervalWeek->setText(Localization::Translate(context, 21011, "Week"));
    BtIntervalMonth->setText(Localization::Translate(context, 21013, "Month"));
    BtIntervalQuarter->setText(Localization::Translate(context, 21014, "Quarter"));
    BtIntervalYear->setText(Localization::Translate(context, 21015, "Year"));
    BtIntervalAll->setText(Localization::Translate(context, 18024, "All"));
    BtIntervalCustom->setText(Localization::Translate(context, 1025, "Custom"));
    BtNext->setToolTip(Localization::Translate(context, 1024, "Next interval"));
    BtBack->setToolTip(Localization::Translate(context, 1023, "Previous interval"));
    ShowCaption();
    QFont f = font();
    f.setPointSize(AppSettings::GetFontSize(AppSettings::GetIniFile()));
    setFont(f);
}

void TFrameTimeInterval::SetDocument(std::shared_ptr<TDocument> d) {
    document = std::move(d);
    for (QWidget* w : {static_cast<QWidget*>(BtInterval), static_cast<QWidget*>(BtBack),
                       static_cast<QWidget*>(BtNext)})
        w->setEnabled(document != nullptr);
    ShowCaption();
}

void TFrameTimeInterval::ShowCaption() {
    BtInterval->setText(document ? Utils::FormatInterval(Interval.start, Interval.end) : QString());
}

void TFrameTimeInterval::IntervalChanged() {
    ShowCaption();
    if (OnChange)
        OnChange();
}

int TFrameTimeInterval::FirstDayOfWeek() const {
    // Without a document, its settings or a settings record, 0 is used as the first day.
    if (!document || !document->settings)
        return 0;
    auto settings = document->settings->getDBSettings();
    return settings ? settings->firstDayOfWeek : 0;
}

void TFrameTimeInterval::Custom() {
    // The dialog works with date-times, so both days go in with time 0.
    double begin = moxel::DayTime::toDateTime({Interval.startDay(), 0});
    double end = moxel::DayTime::toDateTime({Interval.endDay(), 0});
    TFormInterval dialog(this);
    // begin and end get new values only on OK; a cancel leaves Interval as it was and the host is
    // not told.
    if (!dialog.Run(begin, end, FirstDayOfWeek()))
        return;
    Interval.setDates(moxel::DayTime::fromDateTime(begin), moxel::DayTime::fromDateTime(end));
    IntervalChanged();
}
