// The categories page, the calendar and the transactions window on a large generated book
// with a category tree and many payees, each step beside its target:
//   categories page for one year rebuilt and painted     target 300 ms
//   a keystroke in its search box                         target  30 ms
//   calendar for a year of 100,000 transactions reloaded  target 300 ms
//   the same with its first screen painted                 target 300 ms
//   one screen of its cells painted                        target  30 ms
//   transactions window of a 100,000-row period shown      target 150 ms
// Each figure is the median of the repeats, printed beside a reference: one plain pass over
// the stored transactions, measured in the same run.
//   categories_calendar_bench [transactions=1000000] [accounts=50] [years=10] [repeats=5]

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "BookGenerator.h"
#include "Document.h"
#include "Settle.h"
#include "accounts/Currencies.h"
#include "kit/ButtonedEdit.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "store/User.h"
#include "transactions/Transactions.h"
#include "ui/calendar/CalendarFrame.h"
#include "ui/calendar/CalendarGrid.h"
#include "ui/categories/CategoriesFrame.h"
#include "ui/common/ResourcesForm.h"
#include "ui/register/TransactionsForm.h"

namespace {

double milliseconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double medianOf(int repeats, const std::function<double()>& timed) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) times.push_back(timed());
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
double medianMs(int repeats, const std::function<void()>& f) {
    return medianOf(repeats, [&] { return milliseconds(f); });
}
// The pages' rows come from a worker: each repeat runs `action` until the page is quiet, then
// `paint`.
double medianSettled(
    int repeats, const std::function<void()>& action, const std::function<void()>& paint = [] {}) {
    return medianOf(repeats, [&] { return moxel::settledMs(action, paint); });
}

double reference = 1.0;

void report(const char* step, double ms, double target) {
    std::printf("  %-52s %8.1f ms   %.2f of the %g ms target, %.2f x reference\n", step, ms,
                ms / target, target, ms / reference);
}

void paint(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    widget.render(&painter);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    TFormResources resources;
    kit::setTestMode(true);

    moxel::BookSpec shape = moxel::largeBookShape(argc, argv);
    shape.categories = 5000;
    shape.payees = 20000;
    const int repeats = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;

    // A new book starts from a template file; one that is no database gives the built-in one.
    QFile templ(home.filePath("template.txt"));
    if (!templ.open(QIODevice::WriteOnly) || templ.write("not a database") < 0) return 1;
    templ.close();
    auto doc = std::make_shared<TDocument>();
    if (doc->New(templ.fileName()) != moxel::DbResult::Ok) return 1;
    doc->setCurrentUser(moxel::FixedId::kAdministrator);
    std::printf("generating %lld transactions, %d categories, %d payees over %d years...\n",
                static_cast<long long>(shape.transactions), shape.categories, shape.payees,
                shape.years);
    moxel::generateBook(*doc, shape);

    double sink = 0;
    reference = medianMs(repeats, [&] {
        auto lock = doc->storage->readLock();
        for (const auto& t : moxel::listTransactions(*doc->storage))
            sink += t->destinationAmount + t->sourceAmount;
    });
    std::printf("  reference pass over the stored transactions  %8.1f ms (%g)\n", reference, sink);

    // The book's last year: a tenth of its transactions.
    const int32_t last = moxel::DayTime::today();
    doc->interval.setDates(moxel::DayTime{last - 365, 0}, moxel::DayTime{last, 0});
    const int64_t currency = doc->currencies->defaultCurrency();
    const moxel::FilterList none;
    {
        TFrameCategories page(nullptr);
        page.resize(1100, 700);
        page.show();
        page.ApplyTexts();
        page.SetDocument(doc);
        // The page's first build and the book's own work end before anything is timed.
        moxel::settleBackground();
        report("categories page for a year rebuilt and painted",
               medianSettled(
                   repeats, [&] { page.SetFilter(none, currency); }, [&] { paint(page); }),
               300);
        std::printf("    rows on the page: %d\n",
                    page.TreeView->model() ? moxel::countRows(*page.TreeView->model()) : 0);
        const char* typed[] = {"c", "ca", "cat", "ca", "c", ""};
        std::vector<double> keys;
        for (int round = 0; round < repeats; ++round)
            for (const char* text : typed)
                keys.push_back(
                    moxel::settledMs([&] { page.EdSearch->setText(QString::fromLatin1(text)); },
                                     [&] { paint(page); }));
        std::sort(keys.begin(), keys.end());
        report("a keystroke in its search box", keys[keys.size() / 2], 30);
    }
    {
        TFrameCalendar page(nullptr);
        page.resize(1100, 700);
        page.show();
        page.ApplyTexts();
        page.SetDocument(doc);
        moxel::settleBackground();
        report("calendar for the year reloaded",
               medianSettled(repeats, [&] { page.SetFilter(none, currency); }), 300);
        // A day's lines get their texts when the day is first drawn: the first screen after a
        // reload costs more than a repaint.
        report("calendar reloaded and its first screen painted",
               medianSettled(
                   repeats, [&] { page.SetFilter(none, currency); },
                   [&] { paint(*page.CalendarGrid); }),
               300);
        report("one screen of its cells painted",
               medianMs(repeats, [&] { paint(*page.CalendarGrid); }), 30);
    }
    {
        // The median, as every step; the first opening, which meets the year's rows in memory
        // for the first time, printed beside it.
        std::vector<double> shown;
        int rows = 0;
        for (int round = 0; round < repeats; ++round) {
            TFormTransactions window(nullptr);
            std::chrono::steady_clock::time_point start;
            kit::setNextModalHandler([&](QDialog& dialog) {
                // Its rows come from a worker once it shows.
                const double settled = moxel::settleFrom(start);
                shown.push_back(settled + milliseconds([&] { paint(dialog); }));
                rows = static_cast<int>(window.Rows() ? window.Rows()->children.size() : 0);
                return int(QDialog::Rejected);
            });
            start = std::chrono::steady_clock::now();
            window.Execute(doc, QStringLiteral("BenchTransactionsWindow"), {},
                           moxel::DayTime{last - 365, 0}, moxel::DayTime{last, 0}, currency, none,
                           false);
        }
        const double first = shown.empty() ? 0 : shown.front();
        std::sort(shown.begin(), shown.end());
        report("transactions window of the year shown", shown.empty() ? 0 : shown[shown.size() / 2],
               150);
        std::printf("    the first opening: %.1f ms; top rows in the window: %d\n", first, rows);
    }
    for (const QString& dialog : kit::takeUnansweredDialogs())
        std::printf("    unanswered: %s\n", qPrintable(dialog));
    return 0;
}
