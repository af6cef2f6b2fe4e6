// The period selector: presets, steps, the custom dialog, and what it tells its host.

#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "NewBook.h"
#include "base/DayTime.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "services/Document.h"
#include "services/TempHome.h"
#include "ui/common/ResourcesForm.h"
#include "ui/treeview/IntervalForm.h"
#include "ui/treeview/TimeIntervalFrame.h"

class TimeIntervalFrameTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::shared_ptr<TDocument> doc;
    std::unique_ptr<TFrameTimeInterval> frame;
    // Counts the frame's OnChange calls, so a test can tell a changed interval from one that was
    // also reported.
    int changes = 0;

  private slots:
    // Function-local so that it is built after QTEST_MAIN has created the application, once for
    // all tests.
    void initTestCase() { static TFormResources resources; }
    void init() {
        kit::setTestMode(true);
        // TempHome comes first because the book's place is read from HOME right after.
        home = std::make_unique<TempHome>();
        doc = newBook(qEnvironmentVariable("HOME"));
        QVERIFY(doc);
        frame = std::make_unique<TFrameTimeInterval>(nullptr);
        changes = 0;
        frame->OnChange = [this] { ++changes; };
    }
    void cleanup() {
        // Taken down in reverse order of creation: the frame uses the document, and the document
        // was made under the temporary home.
        frame.reset();
        doc.reset();
        home.reset();
        QVERIFY(kit::takeUnansweredDialogs().isEmpty());
    }

    void withoutDocumentEverythingIsOff() {
        QVERIFY(!frame->BtInterval->isEnabled());
        QVERIFY(!frame->BtBack->isEnabled());
        QVERIFY(!frame->BtNext->isEnabled());
        QVERIFY(frame->BtInterval->text().isEmpty());
        frame->SetDocument(doc);
        QVERIFY(frame->BtInterval->isEnabled());
        QVERIFY(!frame->BtInterval->text().isEmpty());
        QCOMPARE(changes, 0);  // SetDocument alone tells nothing
    }

    void presetsAndSteps() {
        frame->SetDocument(doc);
        const int32_t today = moxel::DayTime::today();
        frame->BtIntervalWeek->trigger();
        // endDay is the last day inside the interval, so seven days differ by 6.
        QCOMPARE(frame->Interval.endDay() - frame->Interval.startDay(), 6);
        QVERIFY(frame->Interval.startDay() <= today && today <= frame->Interval.endDay());
        QCOMPARE(QDate(1970, 1, 1).addDays(frame->Interval.startDay()).dayOfWeek(), 1);  // Monday
        frame->BtIntervalDay->trigger();
        QCOMPARE(frame->Interval.startDay(), today);
        // A step moves by the preset's own length: from today, one forward and two back end at
        // yesterday.
        frame->BtNext->click();
        QCOMPARE(frame->Interval.startDay(), today + 1);
        frame->BtBack->click();
        frame->BtBack->click();
        QCOMPARE(frame->Interval.startDay(), today - 1);
        frame->BtIntervalMonth->trigger();
        const QDate first = QDate(1970, 1, 1).addDays(frame->Interval.startDay());
        QCOMPARE(first.day(), 1);
        frame->BtNext->click();
        // A month step goes by the calendar, first to first, whatever the number of days between.
        QCOMPARE(QDate(1970, 1, 1).addDays(frame->Interval.startDay()), first.addMonths(1));
        frame->BtIntervalAll->trigger();  // no transactions: today to today
        QCOMPARE(frame->Interval.startDay(), today);
        QCOMPARE(frame->Interval.endDay(), today);
        // Four presets and four steps, each reported exactly once.
        QCOMPARE(changes, 8);
    }

    void customRangeIsOrdered() {
        frame->SetDocument(doc);
        kit::setNextModalHandler([](QDialog& dialog) {
            auto& form = static_cast<TFormInterval&>(dialog);
            // Begin lies after end here; accepting swaps them, so the interval runs from 2 to 20
            // May.
            form.CalendarBegin->setSelectedDate(QDate(2026, 5, 20));
            form.CalendarEnd->setSelectedDate(QDate(2026, 5, 2));
            return int(QDialog::Accepted);
        });
        frame->BtIntervalCustom->trigger();
        QCOMPARE(changes, 1);
        QCOMPARE(QDate(1970, 1, 1).addDays(frame->Interval.startDay()), QDate(2026, 5, 2));
        QCOMPARE(QDate(1970, 1, 1).addDays(frame->Interval.endDay()), QDate(2026, 5, 20));
        kit::setNextModalHandler([](QDialog&) { return int(QDialog::Rejected); });
        frame->BtIntervalCustom->trigger();
        QCOMPARE(changes, 1);  // cancelled: no change, no call
        QCOMPARE(QDate(1970, 1, 1).addDays(frame->Interval.startDay()), QDate(2026, 5, 2));
    }

    void buttonOpensTheMenuUnderIt() {
        frame->SetDocument(doc);
        frame->show();
        frame->BtInterval->click();
        // click() has to return with the menu still open; a menu run in its own blocking loop
        // would keep this line and close() from being reached. Closing without a choice reports no
        // change.
        QTRY_VERIFY(frame->IntervalMenu->isVisible());
        frame->IntervalMenu->close();
        QCOMPARE(changes, 0);
    }
};

QTEST_MAIN(TimeIntervalFrameTest)
#include "TimeIntervalFrameTest.moc"
