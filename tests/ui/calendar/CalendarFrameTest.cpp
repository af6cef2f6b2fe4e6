// The calendar page over a real book, as a user sees it: the shown weeks for the period and the
// first day of the week, what each day cell shows, the day menu, adding and opening, and the
// CSV export.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include "PdfText.h"
#include "SampleBook.h"
#include "kit/DrawnMenu.h"
#include "kit/FileDialog.h"
#include "kit/MessageBox.h"
#include "kit/NotificationCenter.h"
#include "kit/PrintJob.h"
#include "kit/TestMode.h"
#include "kit/Theme.h"
#include "services/Localization.h"
#include "ui/calendar/CalendarDay.h"
#include "ui/calendar/CalendarFrame.h"
#include "ui/calendar/CalendarGrid.h"
#include "ui/common/CsvFileName.h"
#include "ui/common/PageBuild.h"
#include "ui/common/ResourcesForm.h"
#include "ui/transactions/TransactionEditorCalls.h"

using moxel::DayTime;

namespace {
// 2024-03-01, a Friday; March 2024 has 31 days.
const int32_t kMarch1 = DayTime::fromDate(2024, 2, 1).days;
// 2023-10-01, a Sunday; October has 31 days.
const int32_t kOctober1 = DayTime::fromDate(2023, 9, 1).days;
// 2024-03-06, a Wednesday.
const int32_t kWednesday = DayTime::fromDate(2024, 2, 6).days;
}  // namespace

class CalendarFrameTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SampleBook> book;
    std::unique_ptr<TFrameCalendar> frame;
    std::vector<TransactionEditorCalls::NewTransaction> added;
    std::vector<int64_t> edited;

    void show(int32_t first, int32_t last, const moxel::FilterList& filter = {}) {
        book->doc->interval.setDays(first, last);
        frame->SetFilter(filter, book->currency);
    }
    QString header(int column) const { return frame->DayLabels[column]->text(); }

  private slots:
    void initTestCase() { static TFormResources resources; }
    void init() {
        kit::setTestMode(true);
        kit::NotificationCenter::instance().reset();
        book = std::make_unique<SampleBook>();
        QVERIFY(book->make());
        frame = std::make_unique<TFrameCalendar>(nullptr);
        frame->resize(1100, 700);
        frame->SetDocument(book->doc);
        frame->ApplyTexts();
        frame->show();
        added.clear();
        edited.clear();
        TransactionEditorCalls::SetHooks(
            [this](QWidget*, const TransactionEditorCalls::NewTransaction& preset) {
                added.push_back(preset);
            },
            [this](QWidget*, int64_t id) { edited.push_back(id); });
    }
    void cleanup() {
        QVERIFY(kit::Worker::waitForIdle(10000));
        PageBuild::WorkerThreshold = 100'000;
        TransactionEditorCalls::SetHooks(nullptr, nullptr);
        frame.reset();
        book.reset();
        QVERIFY(kit::takeUnansweredDialogs().isEmpty());
    }

    void shownWeeksFollowThePeriodAndTheFirstDayOfTheWeek_data() {
        QTest::addColumn<int32_t>("first");
        QTest::addColumn<int32_t>("last");
        QTest::addColumn<int>("firstDayOfWeek");
        QTest::addColumn<int32_t>("shownFirst");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("firstHeader");
        QTest::newRow("a single Wednesday")
            << kWednesday << kWednesday << 0 << kWednesday - 2 << 1 << "Mon";
        QTest::newRow("31 days from a Sunday")
            << kOctober1 << kOctober1 + 30 << 0 << kOctober1 - 6 << 6 << "Mon";
        QTest::newRow("Sunday first") << kMarch1 << kMarch1 + 30 << 6 << kMarch1 - 5 << 6 << "Sun";
        QTest::newRow("whole weeks, no widening")
            << kMarch1 + 3 << kMarch1 + 16 << 0 << kMarch1 + 3 << 2 << "Mon";
        // A value no week starts with, read from a file: taken modulo 7 (Wednesday).
        QTest::newRow("stored 9") << kMarch1 << kMarch1 << 9 << kMarch1 - 2 << 1 << "Wed";
    }
    void shownWeeksFollowThePeriodAndTheFirstDayOfTheWeek() {
        QFETCH(int32_t, first);
        QFETCH(int32_t, last);
        QFETCH(int, firstDayOfWeek);
        QFETCH(int32_t, shownFirst);
        QFETCH(int, rows);
        QFETCH(QString, firstHeader);
        book->setFirstDayOfWeek(firstDayOfWeek);
        frame->SetDocument(book->doc);
        show(first, last);
        QCOMPARE(frame->FirstShownDay, shownFirst);
        QCOMPARE(frame->CalendarGrid->rowCount(), rows);
        QCOMPARE(frame->LastShownDay, shownFirst + 7 * rows - 1);
        QCOMPARE(header(0), firstHeader);
        QCOMPARE(DayTime::weekday({frame->FirstShownDay, 0}), uint16_t(firstDayOfWeek % 7));
    }

    void headersBeforeAnyDocumentStartOnMonday() {
        TFrameCalendar empty(nullptr);
        empty.ApplyTexts();
        QCOMPARE(empty.DayLabels[0]->text(), QString("Mon"));
        QCOMPARE(empty.DayLabels[6]->text(), QString("Sun"));
        empty.Reload();  // no document: nothing happens
        QVERIFY(empty.Report().empty());
    }

    void layoutSharesTheRoomAndKeepsAMinimum() {
        QCOMPARE(calendarColumnWidths(703), (std::vector<int>{103, 100, 100, 100, 100, 100, 100}));
        QCOMPARE(calendarRowHeight(600, 6, 1.0), 100);
        QCOMPARE(calendarRowHeight(300, 6, 1.0), 100);  // too low: the grid scrolls
        QCOMPARE(calendarRowHeight(300, 6, 1.5), 150);
        QCOMPARE(calendarRowHeight(700, 1, 1.0), 700);
    }

    void dayLinesStopWithTheMoreMark_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("transactions");
        QTest::addColumn<QList<int>>("tops");
        QTest::addColumn<int>("more");  // -1: none
        QTest::addColumn<int>("closing");
        QTest::newRow("eight in 200") << 200 << 8 << QList<int>{30, 54, 78, 102, 126} << 150 << 150;
        QTest::newRow("five in 200") << 200 << 5 << QList<int>{30, 54, 78, 102, 126} << -1 << 150;
        QTest::newRow("low cell") << 40 << 3 << QList<int>{30} << 54 << 54;
        QTest::newRow("none") << 200 << 0 << QList<int>{} << -1 << -1;
    }
    void dayLinesStopWithTheMoreMark() {
        QFETCH(int, height);
        QFETCH(int, transactions);
        QFETCH(QList<int>, tops);
        QFETCH(int, more);
        QFETCH(int, closing);
        const DayLayout layout = layoutDay(QRect(0, 0, 150, height), 1.0, transactions);
        QCOMPARE(QList<int>(layout.lineTops.begin(), layout.lineTops.end()), tops);
        QCOMPARE(layout.moreTop.value_or(-1), more);
        QCOMPARE(layout.closingLine.value_or(-1), closing);
        QCOMPARE(layout.margin, 6);
        QCOMPARE(layout.lineHeight, 24);
    }

    void dayCellsShowTheirDayAsTheUserSeesIt() {
        const int32_t saturday = kMarch1 + 1;
        const int64_t food = book->category("Food", 4);
        book->transaction(kMarch1, 30, "bread", book->cash, food);
        book->transaction(kMarch1, 100, "salary", 0);
        show(kMarch1, kMarch1 + 30);

        const DayCell friday = frame->DayCellOf(kMarch1, false);
        QVERIFY(friday.hasData);
        QCOMPARE(friday.monthName, QString("March"));  // the 1st names its month
        QCOMPARE(friday.lines.size(), size_t(2));
        QCOMPARE(friday.lines[0].description, QString("bread"));
        // The lines get their texts when their day is first asked for.
        QCOMPARE(friday.lines[0].amount, QString("USD -30.00"));
        QCOMPARE(friday.lines[1].amount, QString("USD 100.00"));
        QVERIFY(friday.lines[0].hasIcon);
        QVERIFY(!friday.lines[0].income);
        QVERIFY(friday.lines[1].income);
        QCOMPARE(dayAmountColor(friday.lines[1]), Utils::PositiveColor());
        QCOMPARE(dayAmountColor(friday.lines[0]), Utils::TextColor());
        QCOMPARE(friday.cashFlow.value_or(0), 70.0);
        QCOMPARE(cashFlowColor(*friday.cashFlow), Utils::PositiveColor());
        QCOMPARE(cashFlowColor(0), Utils::PositiveColor());
        QCOMPARE(cashFlowColor(-1), Utils::NegativeColor());
        QCOMPARE(dayNumberColor(friday), Utils::TextColor());

        const DayCell weekend = frame->DayCellOf(saturday, false);
        QVERIFY(weekend.hasData && weekend.lines.empty() && !weekend.cashFlow);
        QCOMPARE(dayNumberColor(weekend), Utils::NegativeColor());
        QVERIFY(!weekend.balanceText.isEmpty());
        QVERIFY(weekend.monthName.isEmpty());

        // The Monday before the 1st: outside, dim, yet named by its month as the first cell.
        const DayCell outside = frame->DayCellOf(frame->FirstShownDay, true);
        QVERIFY(!outside.hasData);
        QCOMPARE(outside.monthName, QString("February"));
        QCOMPARE(dayNumberColor(outside), Utils::DimTextColor());
        const DayCell sunday = frame->DayCellOf(kMarch1 - 5, false);  // Sun, Feb 25: outside
        QCOMPARE(dayNumberColor(sunday), Utils::DimTextColor());

        const int32_t today = DayTime::today();
        QVERIFY(frame->DayCellOf(today, false).today);
        QVERIFY(!frame->DayCellOf(today - 1, false).today);

        // Painting every cell to an image reads only the index built at the reload.
        QImage image(frame->CalendarGrid->viewport()->size(), QImage::Format_ARGB32);
        frame->CalendarGrid->viewport()->render(&image);
    }

    // A cell drawn makes the lines it has room for and counts the others (a busy day holds
    // thousands, and every paint makes each cell again); its hint still lists every one.
    void aCellDrawnMakesOnlyTheLinesItShows() {
        for (const char* what : {"bread", "milk", "tea", "rent"})
            book->transaction(kMarch1, 10, what, book->cash, 0);
        show(kMarch1, kMarch1 + 30);
        const DayCell whole = frame->DayCellOf(kMarch1, false);
        QCOMPARE(whole.lines.size(), size_t(4));
        QCOMPARE(whole.moreLines, size_t(0));
        const DayCell two = frame->DayCellOf(kMarch1, false, 2);
        QCOMPARE(two.lines.size(), size_t(2));
        QCOMPARE(two.moreLines, size_t(2));
        QCOMPARE(two.lines[1].description, whole.lines[1].description);
        QCOMPARE(two.balanceText, whole.balanceText);
        // Only the lines made were filled: the rest of a busy day waits for its hint or menu.
        const auto& rows = frame->Report().transactions(kMarch1, 0);
        QCOMPARE(rows.size(), size_t(4));
        show(kMarch1, kMarch1 + 30);
        QCOMPARE(frame->DayCellOf(kMarch1, false, 2).lines[1].amount, whole.lines[1].amount);
        const auto& again = frame->Report().transactions(kMarch1, 0);
        QVERIFY(again[1]->textCells.count(403));
        QVERIFY(!again[2]->textCells.count(403));
        QCOMPARE(frame->DayCellOf(kMarch1, false).lines[3].amount, whole.lines[3].amount);
        QVERIFY(again[3]->textCells.count(403));
        // Drawn, it is laid out as the whole day: the same lines and the "more" mark.
        const QRect cell(0, 0, 140, 100);
        QCOMPARE(layoutDay(cell, 1.0, static_cast<int>(two.lines.size() + two.moreLines)).moreTop,
                 layoutDay(cell, 1.0, 4).moreTop);
        QVERIFY(dayHint(whole).contains("rent"));
    }

    // The report keeps each day's transactions and makes their rows only as a cell, hint or
    // menu asks for them: a busy month lists some 180,000, a screen draws a few of each day. The
    // rows made read as the report's own did (the transaction, the order, the faint mark), and
    // a cell drawn again, the menu and the hint read the same rows.
    void aDayMakesRowsOnlyForTheLinesAskedFor() {
        book->setExcludeUncleared(true);
        const int64_t bread = book->transaction(kMarch1, 30, "bread", book->cash);
        const int64_t pending = book->transaction(kMarch1, 50, "pending", book->cash, 0, true);
        book->transaction(kMarch1, 10, "milk", book->cash);
        book->transaction(kMarch1, 20, "tea", book->cash);
        show(kMarch1, kMarch1 + 30);
        const CalendarReport& report = frame->Report();
        QCOMPARE(report.transactionCount(kMarch1), size_t(4));
        QCOMPARE(report.transactionCount(kMarch1 + 1), size_t(0));
        QCOMPARE(report.leadingTransactions(kMarch1, 0).size(), size_t(0));

        const DayCell two = frame->DayCellOf(kMarch1, false, 2);
        QCOMPARE(two.lines.size(), size_t(2));
        QCOMPARE(two.moreLines, size_t(2));
        const auto& made = report.leadingTransactions(kMarch1, 0);
        QCOMPARE(made.size(), size_t(2));  // the other two are not made
        QCOMPARE(made[0]->id, bread);
        QCOMPARE(made[1]->id, pending);
        QVERIFY(!made[0]->unchecked);
        QVERIFY(made[1]->unchecked);
        QVERIFY(two.lines[1].faint);
        QCOMPARE(two.lines[0].description, QString("bread"));
        const moxel::Node* first = made[0].get();

        const DayCell whole = frame->DayCellOf(kMarch1, false);
        QCOMPARE(whole.lines.size(), size_t(4));
        QCOMPARE(whole.moreLines, size_t(0));
        const auto& all = report.transactions(kMarch1, 0);
        QCOMPARE(all.size(), size_t(4));
        QCOMPARE(all[0].get(), first);  // made once
        QCOMPARE(whole.lines[0].amount, two.lines[0].amount);
        QCOMPARE(whole.lines[2].description, QString("milk"));
        QCOMPARE(whole.lines[3].description, QString("tea"));
        QVERIFY(!whole.lines[2].faint && !whole.lines[3].faint);
        QCOMPARE(whole.cashFlow.value_or(0), -60.0);
        QVERIFY(dayHint(whole).contains("tea"));
        // A day with none draws no line.
        QCOMPARE(frame->DayCellOf(kMarch1 + 1, false).lines.size(), size_t(0));
    }

    // On a large book the month is read on a worker: the page is busy meanwhile and then shows
    // the days a reload on the window's thread shows.
    void aLargeBookReadsTheMonthOnAWorker() {
        PageBuild::WorkerThreshold = 0;
        book->transaction(kMarch1, 30, "bread", book->cash, 0);
        show(kMarch1, kMarch1 + 30);
        QCOMPARE(frame->cursor().shape(), Qt::BusyCursor);
        QVERIFY(!frame->DayCellOf(kMarch1, false).hasData);  // not yet
        QTRY_VERIFY(frame->cursor().shape() != Qt::BusyCursor);
        QCOMPARE(frame->CalendarGrid->rowCount(), 5);
        const DayCell friday = frame->DayCellOf(kMarch1, false);
        QVERIFY(friday.hasData);
        QCOMPARE(friday.lines.size(), size_t(1));
        QCOMPARE(friday.lines[0].description, QString("bread"));
        QCOMPARE(friday.cashFlow.value_or(0), -30.0);

        PageBuild::WorkerThreshold = 100'000;
        show(kMarch1, kMarch1 + 30);
        QCOMPARE(frame->DayCellOf(kMarch1, false).balanceText, friday.balanceText);
        QCOMPARE(frame->CalendarGrid->rowCount(), 5);
    }

    void unclearedTransactionsAreFaintAndCountNothing() {
        book->setExcludeUncleared(true);
        book->transaction(kMarch1, 30, "bread", book->cash);
        book->transaction(kMarch1, 50, "pending", book->cash, 0, true);
        show(kMarch1, kMarch1);
        const DayCell cell = frame->DayCellOf(kMarch1, false);
        QCOMPARE(cell.lines.size(), size_t(2));
        QVERIFY(!cell.lines[0].faint);
        QVERIFY(cell.lines[1].faint);
        QCOMPARE(dayAmountColor(cell.lines[1]), Utils::FaintTextColor());
        QCOMPARE(cell.cashFlow.value_or(0), -30.0);
    }

    void dayMenuListsTheDayAndOpensByIdAfterARebuild() {
        book->setExcludeUncleared(true);
        const int64_t bread = book->transaction(kMarch1, 30, "bread", book->cash);
        book->transaction(kMarch1, 50, "pending", book->cash, 0, true);
        show(kMarch1, kMarch1);
        frame->CalendarGrid->select(4, 0);  // Friday
        QCOMPARE(frame->SelectedDay(), kMarch1);
        frame->ShowDetailsMenu(frame->mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(frame->DetailsMenu->isVisible());
        const QList<QAction*> items = frame->DetailsMenu->actions();
        QCOMPARE(items.size(), 9);  // date, -, 2 lines, -, income, expenses, -, add
        QVERIFY(!items[0]->isEnabled());
        QCOMPARE(items[0]->text(), QString("March 1, 2024"));
        QVERIFY(items[1]->isSeparator() && items[4]->isSeparator() && items[7]->isSeparator());
        QCOMPARE(kit::DrawnMenu::rowOf(items[2])->id, bread);
        QVERIFY(kit::DrawnMenu::rowOf(items[3])->unchecked);  // drawn faint
        QVERIFY(!items[5]->isEnabled() && !items[6]->isEnabled());
        // Every item is painted (measure and draw over the rows the items keep).
        QImage image(frame->DetailsMenu->size(), QImage::Format_ARGB32);
        frame->DetailsMenu->render(&image);

        // A notification's reload while the menu is open replaces the report.
        frame->SetFilter(frame->Filter, frame->DisplayCurrency);
        items[2]->trigger();
        QCOMPARE(edited, std::vector<int64_t>{bread});
        // A transaction removed meanwhile is not opened.
        book->doc->transactions->remove(bread);
        items[2]->trigger();
        QCOMPARE(edited.size(), size_t(1));
        items[8]->trigger();  // "Add transaction" on the menu's day
        QCOMPARE(added.size(), size_t(1));
        QCOMPARE(added[0].date->days, kMarch1);
        frame->DetailsMenu->close();
    }

    void noMenuOutsideThePeriod() {
        show(kMarch1, kMarch1);
        frame->CalendarGrid->select(0, 0);  // the Monday before
        frame->ShowDetailsMenu(QPoint(10, 10));
        QVERIFY(!frame->DetailsMenu->isVisible());
        QVERIFY(frame->DetailsMenu->actions().isEmpty());
    }

    void addingProposesTheSelectedDayAndTheFirstIncludedAccount() {
        const moxel::FilterList filter{{book->bank, moxel::FilterKind::kAccount, 1},
                                       {book->cash, moxel::FilterKind::kAccount, 0}};
        show(kMarch1, kMarch1 + 30, filter);
        // Before any click the top-left cell is selected, outside the period.
        QTest::mouseClick(frame->BtAdd, Qt::LeftButton);
        QCOMPARE(added.size(), size_t(1));
        QCOMPARE(added[0].date->days, frame->FirstShownDay);
        QCOMPARE(added[0].account, book->cash);
        frame->CalendarGrid->select(2, 1);
        QTest::mouseClick(frame->BtAdd, Qt::LeftButton);
        QCOMPARE(added[1].date->days, frame->FirstShownDay + 9);
        // The Edit menu's Add: no day, the same account; other codes do nothing.
        kit::EditActionEvent remove(4), add(1);
        QCoreApplication::sendEvent(frame.get(), &remove);
        QCoreApplication::sendEvent(frame.get(), &add);
        QCOMPARE(added.size(), size_t(3));
        QVERIFY(!added[2].date);
        QCOMPARE(added[2].account, book->cash);
        frame->Filter = {{book->bank, moxel::FilterKind::kAccount, 1}};
        QCOMPARE(frame->PresetAccount(), int64_t(0));
    }

    void csvNamesAreCompleted() {
        QCOMPARE(CompleteCsvName("/a/report"), QString("/a/report.csv"));
        QCOMPARE(CompleteCsvName("/a/report.txt"), QString("/a/report.txt.csv"));
        QCOMPARE(CompleteCsvName("/a/report.CsV"), QString("/a/report.CsV"));
        QCOMPARE(CompleteCsvName("/a.csv/report"), QString("/a.csv/report.csv"));
    }

    void exportWritesEveryDayWithEveryFieldQuoted() {
        Localization::SetErrorReporter([](const QString&) {});
        Localization::Instance().SaveFile({{1038, "In;come"}});
        book->transaction(kMarch1 + 1, 30, "bread", book->cash);
        show(kMarch1, kMarch1 + 2);
        const QString file = QDir(qEnvironmentVariable("HOME")).filePath("days");
        kit::FileDialog::setNextFileName(file);
        kit::MessageBox::setNextAnswer(kit::No);
        QTest::mouseClick(frame->BtExport, Qt::LeftButton);
        Localization::Instance().SaveFile({{1038, ""}});
        QFile written(file + ".csv");
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.endsWith("\r\n"));
        const QList<QByteArray> lines = bytes.mid(3).split('\n');
        QCOMPARE(lines.size(), 5);  // titles, three days, the empty rest after the last CR LF
        QCOMPARE(lines[0], QByteArray("Date;\"In;come\";Expenses;Cashflow;Balance\r"));
        QCOMPARE(lines[2].count(';'), 4);
        QCOMPARE(kit::MessageBox::shown().back().text,
                 QString("Export successful. Show file location?"));
        QCOMPARE(frame->ExportFileName, file + ".csv");

        // A completed name that exists is asked about; No keeps the file.
        const QByteArray before = bytes;
        kit::FileDialog::setNextFileName(file);
        kit::MessageBox::setNextAnswer(kit::No);
        QTest::mouseClick(frame->BtExport, Qt::LeftButton);
        QVERIFY(kit::MessageBox::shown().back().text.contains("already exists"));
        QFile again(file + ".csv");
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), before);
    }

    void aFailedExportLeavesNoFile() {
        show(kMarch1, kMarch1);
        const QDir home(qEnvironmentVariable("HOME"));
        const QString file = home.filePath("missing/days.csv");
        kit::FileDialog::setNextFileName(file);
        kit::MessageBox::setNextAnswer(kit::Ok);
        const size_t boxes = kit::MessageBox::shown().size();
        QTest::mouseClick(frame->BtExport, Qt::LeftButton);
        QVERIFY(!QFile::exists(file));
        QCOMPARE(kit::MessageBox::shown().size(), boxes + 1);  // the error, no question
        QCOMPARE(kit::MessageBox::shown().back().icon, kit::Icon::Error);
        QVERIFY(kit::MessageBox::shown().back().text.contains("days.csv"));

        // Nothing computed yet: no dialog at all.
        TFrameCalendar fresh(nullptr);
        fresh.SetDocument(book->doc);
        const size_t requests = kit::FileDialog::requests().size();
        fresh.BtExportClick();
        QCOMPARE(kit::FileDialog::requests().size(), requests);
    }

    void printingPutsTheRangeOnOnePage() {
        show(kMarch1, kMarch1 + 30);
        const QString pdf = QDir(qEnvironmentVariable("HOME")).filePath("calendar.pdf");
        kit::PrintJob::setNextOutputFile(pdf);
        frame->Print();
        QVERIFY(QFileInfo(pdf).size() > 0);
    }

    // Paper is white: the month printed while the windows are dark is drawn in dark ink.
    void printingWhileDarkUsesDarkInk() {
        show(kMarch1, kMarch1 + 30);
        const QString pdf = QDir(qEnvironmentVariable("HOME")).filePath("dark.pdf");
        kit::PrintJob::setNextOutputFile(pdf);
        AppSettings::ApplyStyle(true);
        frame->Print();
        AppSettings::ApplyStyle(false);
        const QImage page = moxel::test::PdfText::firstPage(pdf);
        QVERIFY(!page.isNull());
        const QRect box = moxel::test::PdfText::wordBox(pdf, QStringLiteral("Mon"))
                              .toAlignedRect()
                              .intersected(page.rect());
        QVERIFY(!box.isNull());
        int darkest = 255;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                darkest = std::min(darkest, qGray(page.pixel(x, y)));
        QVERIFY2(darkest < 100, qPrintable(QStringLiteral("grey %1 at darkest").arg(darkest)));
    }
};

QTEST_MAIN(CalendarFrameTest)
#include "CalendarFrameTest.moc"
