// Pictures of the reports page (overview pie, trend lines, cash flow) and of the
// profit-and-loss page with comparison, light and dark, at the default size and at font size
// 11, written under the build folder for people to look at; nothing compares them.

#include <QDir>
#include <QTest>

#include "BesideProgram.h"
#include "ReportBook.h"
#include "kit/Theme.h"
#include "ui/reports/PnLReportFrame.h"
#include "ui/reports/ReportsFrame.h"

// The checks here are that a window appears and that its picture could be saved. Each page is
// built anew for each picture, after the settings it reads have been written.
class ReportPagesScreenshotTest : public QObject, ReportBook {
    Q_OBJECT

    QDir folder{QString::fromStdString(moxel::test::besideProgram(MOXEL_SCREENSHOT_FOLDER).string())};

    void fillYear() {
        int64_t travel = category("Travel");
        int64_t fuel = category("Fuel", travel);
        const int64_t cats[] = {food, groceries, rent, travel, fuel};
        // Adds 122 expenses from 1 February 2024 to 29 January 2025. The step of 3 shares no
        // factor with 5, so the five categories take turns; amounts lie between 10 and 97, for
        // example 31 on the second day.
        for (int d = 0; d < 365; d += 3)
            put(10 + (d * 7) % 90, Day(2024, 2, 1) + d, cats[d % 5],
                "Shop " + std::to_string(d % 7));
        for (int m = 1; m <= 12; ++m) put(2500, Day(2024, m, 1), salary, "Employer", true);
    }

  private slots:
    void initTestCase() {
        initProgram();
        folder.mkpath(".");
    }
    void init() {
        ReportBook::init();
        fillYear();
        doc->interval.setDays(Day(2024, 10, 1), Day(2024, 12, 31));
    }
    void cleanup() {
        // The style belongs to the whole program, so the light one is put back before the next
        // test.
        AppSettings::ApplyStyle(false);
        ReportBook::cleanup();
    }

    void pictures() {
        auto& ini = AppSettings::GetIniFile();
        // Two sizes, two styles and four pages make sixteen pictures.
        for (const int size : {10, 11})
            for (const bool dark : {false, true}) {
                // Font and style are set before the pages are constructed.
                AppSettings::SetFontSize(ini, size);
                AppSettings::ApplyStyle(dark);
                // Gives names such as "reports-trend-dark-11.png", so no picture overwrites
                // another.
                const QString suffix =
                    QStringLiteral("%1-%2.png").arg(dark ? "dark" : "light").arg(size);
                const struct {
                    int report;
                    const char* name;
                } reports[] = {
                    {0, "reports-overview-"}, {1, "reports-trend-"}, {2, "reports-cashflow-"}};
                for (const auto& r : reports) {
                    AppSettings::WriteInteger(ini, u"ReportsView", u"ReportType", r.report);
                    AppSettings::WriteInteger(ini, u"ReportsView", u"ReportInterval", 2);
                    TFrameReports page(nullptr);
                    page.resize(1100, 700);
                    page.SetDocument(doc);
                    page.ApplyTexts();
                    page.SetFilter({}, currency);
                    page.show();
                    // Waits until the window is on the screen, so that grab takes it in its shown
                    // state.
                    QVERIFY(QTest::qWaitForWindowExposed(&page));
                    QVERIFY(page.grab().save(folder.filePath(r.name + suffix)));
                }
                AppSettings::WriteInteger(ini, u"PnLReport", u"PnlReportCompare", 1);
                TFramePnLReport pnl(nullptr);
                pnl.resize(1100, 700);
                pnl.ApplyTexts();
                pnl.SetDocument(doc);
                pnl.SetFilter({}, currency);
                pnl.show();
                QVERIFY(QTest::qWaitForWindowExposed(&pnl));
                QVERIFY(pnl.grab().save(folder.filePath("pnl-compare-" + suffix)));
            }
    }
};

QTEST_MAIN(ReportPagesScreenshotTest)
#include "ReportPagesScreenshotTest.moc"
