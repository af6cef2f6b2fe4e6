// The two report pages on a large generated book (a category tree, 20,000 payees, two
// currencies): the reports page's description report listed and its first screen painted,
// sorting it by amount, trend charts of 20 rows by month over ten years and by day over one
// year, and the profit-and-loss page for 12 months with comparison over 2,000 categories.
// Each figure is printed beside the report function alone, measured in the same run.
//   report_pages_bench [transactions=1000000] [accounts=20] [years=10] [repeats=3]

#include <QApplication>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "AppSettings.h"
#include "BookGenerator.h"
#include "Document.h"
#include "Settle.h"
#include "accounts/Accounts.h"
#include "kit/NodeTreeView.h"
#include "reports/Reports.h"
#include "rows/RowCells.h"
#include "store/Storage.h"
#include "transactions/Transactions.h"
#include "ui/common/ResourcesForm.h"
#include "ui/reports/PnLReportFrame.h"
#include "ui/reports/ReportsFrame.h"

using namespace moxel;

namespace {

double MedianOf(int repeats, const std::function<double()>& timed) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) times.push_back(timed());
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
double Median(int repeats, const std::function<void()>& f) {
    return MedianOf(repeats, [&] {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    });
}
// The pages build their rows on a worker: each repeat runs `action` until the page is quiet,
// then `paint`.
double MedianSettled(
    int repeats, const std::function<void()>& action, const std::function<void()>& paint = [] {}) {
    return MedianOf(repeats, [&] { return settledMs(action, paint); });
}

void Print(const char* what, double ms, double limit, double reference = 0) {
    if (reference > 0)
        std::printf("%-58s %9.1f ms  (limit %4.0f ms; %.2f x the report's %.1f ms)\n", what, ms,
                    limit, ms / reference, reference);
    else
        std::printf("%-58s %9.1f ms  (limit %4.0f ms)\n", what, ms, limit);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    QApplication app(argc, argv);
    TFormResources resources;

    BookSpec shape = largeBookShape(argc, argv);
    if (argc <= 2)
        shape.accounts = 20;
    shape.currencies = 2;
    shape.categories = 2000;
    shape.payees = 20000;
    // About 50,000 different descriptions in the last year.
    shape.descriptions = 65000;
    const int repeats = std::max(1, argc > 4 ? std::atoi(argv[4]) : 3);

    auto doc = std::make_shared<TDocument>();
    QFile templ(home.filePath("template.txt"));
    templ.open(QIODevice::WriteOnly);
    templ.write("no database");
    templ.close();
    if (doc->New(home.filePath("template.txt")) != DbResult::Ok)
        return 1;
    doc->setCurrentUser(FixedId::kAdministrator);
    std::printf("generating %lld transactions...\n", static_cast<long long>(shape.transactions));
    std::fflush(stdout);
    generateBook(*doc, shape);
    const int32_t yearStart = DayTime::fromDate(2025, 0, 1).days;
    const int32_t yearEnd = DayTime::fromDate(2025, 11, 31).days;
    const int64_t currency = doc->currencies->defaultCurrency();
    auto& ini = AppSettings::GetIniFile();

    // The reports page: description report of one year.
    doc->interval.setDays(yearStart, yearEnd);
    AppSettings::WriteInteger(ini, u"ReportsView", u"GroupBy", 0);
    AppSettings::WriteInteger(ini, u"ReportsView", u"ReportType", 0);
    AppSettings::WriteInteger(ini, u"ReportsView", u"ReportExpenses", 0);
    TFrameReports page(nullptr);
    page.resize(1100, 700);
    page.SetDocument(doc);
    page.ApplyTexts();
    page.show();
    // The page's first build and the book's own work end before anything is timed.
    settleBackground();
    const FilterList none;
    const double report = Median(repeats, [&] {
        auto root = doc->reports->byDescription(currency, yearStart, yearEnd, none, Reports::kDay,
                                                Reports::kExpenses, RowsShown::kRelevant,
                                                TotalRow::kAppended);
        // Folded as the reports page folds.
        RowCells::MergeSameNamedRowsByKey(*root, TFrameReports::FoldedText);
    });
    Print("description report alone", report, 300);
    {
        std::shared_ptr<Node> kept;
        const double function = Median(repeats, [&] {
            kept = doc->reports->byDescription(currency, yearStart, yearEnd, none, Reports::kDay,
                                               Reports::kExpenses, RowsShown::kRelevant,
                                               TotalRow::kAppended);
        });
        std::printf("  of which the report function: %.1f ms\n", function);
        const double freed = Median(1, [&] { kept.reset(); });
        std::printf("  of which freeing its rows: %.1f ms\n", freed);
    }
    // The page runs the same report (and folding) on its worker: what it adds is the difference.
    const double listed = MedianSettled(
        repeats, [&] { page.SetFilter({}, currency); }, [&] { page.TreeView->viewport()->grab(); });
    std::printf("  rows listed: %zu\n", page.DisplayedRows().size());
    Print("description report listed and first screen painted", listed - report, 150, report);
    QHeaderView* header = page.TreeView->header();
    const int amount = page.TreeView->columns().logicalOf(TFrameReports::kAmount);
    const double sorted = MedianSettled(
        repeats, [&] { emit header->sectionClicked(amount); },
        [&] { page.TreeView->viewport()->grab(); });
    Print("sorting it by amount (list and chart)", sorted, 100);

    // Trends: 20 account rows by month over ten years, by day over one year.
    AppSettings::WriteInteger(ini, u"ReportsView", u"GroupBy", 1);
    AppSettings::WriteInteger(ini, u"ReportsView", u"ReportType", 1);
    page.SetDocument(doc);
    page.ApplyTexts();
    page.BtMonth->setChecked(true);
    doc->interval.setDays(DayTime::fromDate(2016, 0, 1).days, yearEnd);
    // The chart is drawn of the rows the page's worker built: they are there before it is timed.
    settledMs([&] { page.SetFilter({}, currency); });
    std::printf("  chart rows: %zu\n", page.DrawnRows().size());
    Print("trend chart, 20 rows by month over ten years",
          MedianSettled(repeats, [&] { page.UpdateChart(); }), 200);
    page.BtDay->setChecked(true);
    doc->interval.setDays(yearStart, yearEnd);
    settledMs([&] { page.SetFilter({}, currency); });
    std::printf("  chart rows: %zu\n", page.DrawnRows().size());
    Print("trend chart, 20 rows by day over one year",
          MedianSettled(repeats, [&] { page.UpdateChart(); }), 300);

    // The profit-and-loss page: 12 months with comparison, 2,000 categories.
    AppSettings::WriteInteger(ini, u"PnLReport", u"HistoryDepth", 12);
    AppSettings::WriteInteger(ini, u"PnLReport", u"PnlReportCompare", 1);
    TFramePnLReport pnl(nullptr);
    pnl.resize(1100, 700);
    pnl.ApplyTexts();
    pnl.SetDocument(doc);
    pnl.show();
    settleBackground();
    Reports::PeriodColumns columns;
    const double pnlReport = Median(repeats, [&] {
        doc->reports->profitAndLoss(0, 4, yearEnd, currency, none, Reports::kMonth, 12, columns,
                                    IncomeAndExpenses::kSplit, Reports::PreviousYear::kCompared,
                                    Amortization::kIgnored, Transactions::Placement::kByDate);
    });
    Print("profit and loss report alone", pnlReport, 0);
    const double pnlPage = MedianSettled(
        repeats, [&] { pnl.SetFilter({}, currency); }, [&] { pnl.TreeView->viewport()->grab(); });
    std::printf("  profit and loss rows: %d\n",
                pnl.TreeView->model() ? countRows(*pnl.TreeView->model()) : 0);
    Print("profit and loss page rebuilt and painted", pnlPage, 300, pnlReport);
    return 0;
}
