// Times the budget page on a large generated book with 20 budgets and 2,000 budgeted
// categories: the page for 12 months rebuilt and painted (and the model's rows alone), a plan
// typed in place stored and the page reloaded, and the history of one budget over the book's
// years by month shown. Each figure is the median of the repeats, in milliseconds.
//   budget_page_bench [transactions=1000000] [accounts=50] [years=10] [repeats=5]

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

#include "AppSettings.h"
#include "BookGenerator.h"
#include "Document.h"
#include "Settle.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "format/Codes.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "plans/Budgets.h"
#include "ui/budget/BudgetFrame.h"
#include "ui/budget/BudgetHistoryForm.h"
#include "ui/common/ResourcesForm.h"

namespace {

double median(int repeats, const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The page builds its rows on a worker: each repeat runs `action` until the page is quiet, then
// `paint`.
double medianSettled(int repeats, const std::function<void()>& action,
                     const std::function<void()>& paint) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) times.push_back(moxel::settledMs(action, paint));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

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
    shape.categories = 2000;
    const int repeats = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    auto doc = std::make_shared<TDocument>();
    // A template that is no database gives the default new book.
    {
        QFile none(home.filePath("none.txt"));
        if (none.open(QIODevice::WriteOnly))
            none.write("none");
    }
    if (doc->New(home.filePath("none.txt")) != moxel::DbResult::Ok) {
        std::fprintf(stderr, "no new book\n");
        return 1;
    }
    doc->setCurrentUser(moxel::FixedId::kAdministrator);
    std::printf("generating %lld transactions in %d accounts over %d years...\n",
                static_cast<long long>(shape.transactions), shape.accounts, shape.years);
    std::fflush(stdout);
    moxel::generateBook(*doc, shape);
    const int32_t endDay = moxel::DayTime::fromDate(2025, 11, 31).days;
    doc->interval.setDays(endDay - 30, endDay);
    const auto accounts = doc->accounts->list();
    const auto categories = doc->categories->list();

    // Every category budgeted, 20 budgets, the first over the whole book.
    doc->storage->beginAction(moxel::kActionEdit);
    int budgeted = 0;
    for (const auto& category : categories) {
        moxel::Category copy = *category;
        copy.budgetMode = moxel::kBudgetAmount;
        copy.budgetAmount = 50 + budgeted % 200;
        budgeted += doc->categories->update(copy) ? 1 : 0;
    }
    std::vector<int64_t> budgets;
    for (int i = 0; i < 20; ++i) {
        moxel::Budget b;
        b.title = "Budget " + std::to_string(i + 1);
        b.currencyId = doc->currencies->defaultCurrency();
        b.amount = 1000 + 100 * i;
        b.isExpense = i % 4 == 3 ? 0 : 1;
        b.beginDay = i == 0 ? endDay - 366 * shape.years : endDay - 365;
        b.filters.push_back(moxel::FilterItem(accounts[i % accounts.size()]->id(), 0));
        budgets.push_back(doc->budgets->addBudget(b));
    }
    doc->storage->clearUndoRedo();
    std::printf("%d budgeted categories, %zu budgets\n", budgeted, budgets.size());

    AppSettings::WriteInteger(AppSettings::GetIniFile(), QString(TFrameBudget::kSection),
                              QStringLiteral("HistoryDepth"), 12);
    TFrameBudget frame(nullptr);
    frame.resize(1100, 700);
    frame.SetDocument(doc);
    frame.ApplyTexts();
    frame.show();
    QImage canvas(frame.size(), QImage::Format_ARGB32_Premultiplied);
    const auto paint = [&] {
        QPainter painter(&canvas);
        frame.render(&painter);
    };
    // The page's first build and the book's own work end before anything is timed.
    moxel::settleBackground();

    const double rows = median(repeats, [&] {
        doc->budgets->buildBudgetRows(doc->currencies->defaultCurrency(), 2, endDay, 12,
                                      moxel::RowsShown::kAll, moxel::Favourites::kAll,
                                      moxel::Amortization::kIgnored,
                                      moxel::Transactions::Placement::kByDate);
    });
    const double page = medianSettled(
        repeats, [&] { frame.Reload(); }, paint);
    size_t shownRows = 0;
    for (const auto& group : frame.RootRow()->visibleChildren)
        shownRows += 1 + group->visibleChildren.size();
    // After a change of a transaction the page walks the book again: the first reload after
    // any change of what the walk reads.
    const auto anyTransaction = doc->storage->listEntries(moxel::EntryType::kTransaction,
                                                          doc->storage->actingUser());
    int changed = 0;
    const double afterChange = medianSettled(
        repeats,
        [&] {
            moxel::Transaction t = doc->transactions->get(anyTransaction.front()->id());
            t.description = "changed " + std::to_string(++changed);
            doc->storage->beginAction(moxel::kActionEdit);
            doc->transactions->update(t);
            frame.Reload();
        },
        paint);
    const int column = frame.TreeView->columns().logicalOf(frame.ShownPeriods().front().tag);
    int typed = 0;
    const double plan = medianSettled(
        repeats,
        [&] {
            moxel::Node* row = nullptr;
            for (const auto& group : frame.RootRow()->visibleChildren)
                for (const auto& child : group->visibleChildren)
                    if (!row && child->kind == moxel::EntryType::kBudget)
                        row = child.get();
            if (!row)
                return;
            ++typed;
            frame.CommitAmount(*row, column, QString::number(500 + typed), 500 + typed);
            frame.Reload();
        },
        paint);
    const double history = median(repeats, [&] {
        kit::setNextModalHandler([](QDialog&) { return int(QDialog::Rejected); });
        TFormBudgetHistory window(nullptr);
        window.Execute(doc, budgets.front(), 0, false, false);
    });
    std::printf("budget page model rows, 12 months:        %8.1f ms (target 100 ms)\n", rows);
    std::printf("budget page rebuilt and painted:          %8.1f ms (target 150 ms)\n", page);
    std::printf("  rows on the page: %zu\n", shownRows);
    std::printf("plan typed in place, stored, reloaded:    %8.1f ms (target 150 ms)\n", plan);
    std::printf("a transaction changed, page reloaded:     %8.1f ms\n", afterChange);
    std::printf("history of one budget, %d years by month: %8.1f ms (target 100 ms)\n",
                shape.years, history);
    return 0;
}
