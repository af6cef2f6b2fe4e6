// Pictures of the calendar page for a month, its printout as PDF and its day menu, light and
// dark, at the default size and at font size 11, in the room the page has in a main window of
// 1100 x 700, written under the build folder for people to look at. Nothing compares them.

#include <QAction>
#include <QDir>
#include <QTest>

#include "BesideProgram.h"
#include "SampleBook.h"
#include "kit/DrawnMenu.h"
#include "kit/PrintJob.h"
#include "kit/TestMode.h"
#include "kit/Theme.h"
#include "ui/calendar/CalendarFrame.h"
#include "ui/calendar/CalendarGrid.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"

// One slot builds a single book and draws it four times with a new frame each time, so the
// pictures differ only in style and font size. The checks prove that each file was written, not
// how it looks.
class CalendarScreensTest : public QObject {
    Q_OBJECT

  private slots:
    // A function-local static lives until the program ends, so the resources outlast every frame
    // made here.
    void initTestCase() { static TFormResources resources; }

    void monthMenuAndPrintout() {
        kit::setTestMode(true);
        const QDir folder(
            QString::fromStdString(moxel::test::besideProgram(MOXEL_SCREENSHOT_FOLDER).string()));
        QDir().mkpath(folder.path());
        SampleBook book;
        QVERIFY(book.make());
        // fromDate counts months from 0, so 2 is March, and March 1, 2024 is a Friday.
        const int32_t first = moxel::DayTime::fromDate(2024, 2, 1).days;
        const int64_t food = book.category("Food", 4);
        const int64_t rent = book.category("Rent", 4);
        book.setExcludeUncleared(true);
        // Every third day from March 1 to March 31 gets an expense, eleven in all, rising from
        // 12.50 to 42.50.
        for (int d = 0; d < 31; d += 3) {
            book.transaction(first + d, 12.5 + d, "Groceries", book.cash, food);
            // On every second of those days a transaction is added that is still uncleared. With
            // uncleared ones excluded, the pictures show faint lines beside normal ones.
            if (d % 6 == 0)
                book.transaction(first + d, 40, "Coffee beans", book.cash, food, true);
        }
        // March 15 is 14 days on, which the loop above skips, so it holds exactly these seven
        // expenses.
        for (int i = 0; i < 7; ++i)
            book.transaction(first + 14, 5 + i, "Market stall", book.cash, food);
        book.transaction(first, 2500, "Salary", 0);
        book.transaction(first + 4, 900, "Rent", book.cash, rent);
        book.doc->interval.setDays(first, first + 30);
        for (const auto& [font, dark] :
             {std::pair{0, false}, std::pair{0, true}, std::pair{11, false}, std::pair{11, true}}) {
            AppSettings::ApplyStyle(dark);
            const QString suffix =
                QString(font ? "-font11" : "") + QString(dark ? "-dark" : "-light");
            TFrameCalendar frame(nullptr);
            frame.resize(800, 600);
            frame.SetDocument(book.doc);
            frame.ApplyTexts();
            if (font)
                FormParts::ApplyFontSize(frame, font);  // as the settings' font size does
            frame.show();
            QVERIFY(QTest::qWaitForWindowExposed(&frame));
            frame.SetFilter({}, book.currency);
            QVERIFY(frame.grab().save(folder.filePath("calendar" + suffix + ".png")));
            // Column 4 of the third week: the weeks start on Monday, February 26, so this is March
            // 15, the day with seven transactions.
            frame.CalendarGrid->select(4, 2);
            frame.ShowDetailsMenu(frame.mapToGlobal(QPoint(300, 300)));
            QTRY_VERIFY(frame.DetailsMenu->isVisible());
            QVERIFY(
                frame.DetailsMenu->grab().save(folder.filePath("calendar-menu" + suffix + ".png")));
            frame.DetailsMenu->close();
            // The printout has one fixed name without a suffix, so it is made in a single pass;
            // other passes would overwrite it.
            if (!dark && !font) {
                const QString pdf = folder.filePath("calendar-print.pdf");
                kit::PrintJob::setNextOutputFile(pdf);
                frame.Print();
                QVERIFY(QFileInfo(pdf).size() > 0);
            }
        }
        // The last pass leaves the dark style on, and the style belongs to the whole program
        // rather than to the frame.
        AppSettings::ApplyStyle(false);
    }
};

QTEST_MAIN(CalendarScreensTest)
#include "CalendarScreensTest.moc"
