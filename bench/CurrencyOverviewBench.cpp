// The currency screens and the overview page on a large generated book with 150 enabled
// currencies and a week's rates for ten years, each step beside its target:
//   exchange-rate table built (150 x 150 cells)   target 100 ms
//   one screen of it painted                        target  30 ms
//   its date moved, the screen painted again        target  50 ms
//   overview page rebuilt (register rows, cash flow, accounts and loans figures)  target 300 ms
//   a keystroke in the overview's search           target  50 ms
//   currency_overview_bench [transactions=1000000] [accounts=50] [years=10] [repeats=5]
// Each figure is the median of the repeats, printed also as a share of its target.

#include <QApplication>
#include <QDateEdit>
#include <QDir>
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

#include "AppSettings.h"
#include "BookGenerator.h"
#include "Document.h"
#include "Settle.h"
#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "base/DayTime.h"
#include "kit/ButtonedEdit.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "reports/Reports.h"
#include "store/User.h"
#include "ui/common/ResourcesForm.h"
#include "ui/currencies/CurrenciesFrame.h"
#include "ui/currencies/ExchangeRatesForm.h"
#include "ui/overview/OverviewFrame.h"
#include "ui/register/TransactionsFrame.h"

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
// The page's rows come from a worker: each repeat runs `action` until the page is quiet.
double medianSettled(int repeats, const std::function<void()>& action) {
    return medianOf(repeats, [&] { return moxel::settledMs(action); });
}

// The rows of the page's register, its group rows' own counted as well.
int registerRows(TFrameOverview& page) {
    if (!page.Register())
        return 0;
    int rows = 0;
    for (const kit::NodeTreeView* view :
         page.Register()->Widget()->findChildren<kit::NodeTreeView*>())
        if (view->model())
            rows += moxel::countRows(*view->model());
    return rows;
}

void report(const char* step, double ms, double target) {
    std::printf("  %-52s %8.1f ms   %.2f of the %g ms target\n", step, ms, ms / target, target);
}

void paint(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&image);
}

constexpr int kEnabledCurrencies = 150;

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    AppSettings::ReleaseIniFile();
    TFormResources resources;
    kit::setTestMode(true);

    moxel::BookSpec shape = moxel::largeBookShape(argc, argv);
    shape.currencies = kEnabledCurrencies;
    const int repeats = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    auto doc = std::make_shared<TDocument>();
    // A new book starts from a template file; one that is no database gives the built-in one.
    QFile templ(home.filePath("template.txt"));
    if (!templ.open(QIODevice::WriteOnly) || templ.write("not a database") < 0) return 1;
    templ.close();
    if (doc->New(templ.fileName()) != moxel::DbResult::Ok) {
        std::fprintf(stderr, "no new book\n");
        return 1;
    }
    doc->setCurrentUser(moxel::FixedId::kAdministrator);
    std::printf("generating %lld transactions over %d years...\n",
                static_cast<long long>(shape.transactions), shape.years);
    moxel::generateBook(*doc, shape);

    // 150 enabled currencies, and every currency's rate against the first one each week.
    std::vector<int64_t> enabled;
    const auto all = doc->currencies->sortedList(moxel::Currencies::Shown::kAll, 0);
    for (const auto& row : all->children) {
        moxel::Currency c = doc->currencies->get(row->id);
        const bool on = static_cast<int>(enabled.size()) < kEnabledCurrencies;
        if (c.options.favorite != on) {
            c.options.favorite = on;
            doc->currencies->update(c);
        }
        if (on)
            enabled.push_back(row->id);
    }
    const int32_t today = moxel::DayTime::today();
    doc->storage->beginAction(moxel::kActionEdit);
    for (int32_t day = today - 3650; day <= today; day += 7)
        for (size_t i = 1; i < enabled.size(); ++i)
            doc->currencies->setRate(enabled[i], enabled[0],
                                     1.0 + double(i) / 7.0 + (day % 13) / 100.0, day);
    doc->storage->clearUndoRedo();
    std::printf("%zu enabled currencies, %zu rate dates\n", enabled.size(),
                doc->currencies->listRates().size());

    // The exchange-rate table, inside its modal run.
    kit::setNextModalHandler([&](QDialog& dialog) {
        auto& window = static_cast<TFormExchangeRates&>(dialog);
        window.resize(1100, 700);
        window.show();
        report("exchange-rate table built", medianMs(repeats, [&] { window.Reload(); }), 100);
        report("one screen of it painted", medianMs(repeats, [&] { paint(window); }), 30);
        int back = 0;
        report("its date moved and painted",
               medianMs(repeats,
                        [&] {
                            window.EdDate->setDate(window.EdDate->date().addDays(-(++back * 30)));
                            paint(window);
                        }),
               50);
        return int(QDialog::Rejected);
    });
    {
        TFormExchangeRates window(nullptr);
        window.Execute(doc);
    }

    // The overview page over the last month.
    doc->interval.setDates(moxel::DayTime{today - 30, 0}, moxel::DayTime{today, 0});
    TFrameOverview page(nullptr);
    page.resize(1100, 700);
    page.show();
    page.ApplyTexts();
    page.SetDocument(doc);
    // The page's first build and the book's own work end before anything is timed.
    moxel::settleBackground();
    const int64_t currency = doc->currencies->defaultCurrency();
    report("overview page rebuilt", medianSettled(repeats, [&] { page.SelectCurrency(currency); }),
           300);
    std::printf("    rows in its register: %d\n", registerRows(page));
    {
        // The two walks of the page's transactions, each alone: the register's rows and the
        // cash-flow report behind the chart and the balance figures.
        moxel::FilterList filters;
        for (int64_t account : doc->accounts->VisibleIds())
            filters.emplace_back(account, moxel::FilterKind::kAccount);
        const int32_t first = doc->interval.startDay();
        const int32_t last = doc->interval.endDay();
        std::printf("    of which the register's rows: %.1f ms\n",
                    medianMs(repeats, [&] {
                        doc->transactions->buildViewRows(
                            first, std::min(last, today), -2, currency, filters,
                            moxel::IncomeAndExpenses::kSplit,
                            moxel::Transactions::TransferRows::kWithOthers,
                            moxel::Transactions::DescriptionRows::kFlat,
                            moxel::Transactions::Placement::kByDate);
                    }));
        std::printf("    of which the cash-flow report: %.1f ms\n",
                    medianMs(repeats, [&] {
                        doc->reports->cashFlow(currency, first - 1, last, filters, 0,
                                               moxel::Reports::TransactionRows::kLeftOut);
                    }));
    }
    int key = 0;
    report("a keystroke in its search",
           medianSettled(repeats,
                         [&] { page.EdSearch->setText(QString("a").repeated(++key % 3 + 1)); }),
           50);
    std::printf("    rows in its register after the search: %d\n", registerRows(page));
    return 0;
}
