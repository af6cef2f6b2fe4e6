// The transactions page and its register on a large generated book, one account of which holds a
// tenth of the transactions, each step beside its target:
//   rows built and handed to the view, first screen painted     target  100 ms
//   a keystroke in the search box (rows filtered, painted)      target   50 ms
//   sorting by amount, painted                                  target  100 ms
//   select all and recount the totals                           target   50 ms
//   scrolling one page, painted                                 target   16 ms
//   deleting 10,000 selected transactions as one action         target 1000 ms
//   a batch edit of 10,000 transactions                         target 1000 ms
// Each figure is the median of the repeats (the two changes run once each), printed beside a
// reference: one plain pass over the stored transactions, measured in the same run.
//   register_bench [transactions=1000000] [accounts=10] [years=10] [repeats=5]
//                  [splits per thousand transactions=0] [categories: grouped by category, the
//                  steps up to scrolling]

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QItemSelection>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "BookGenerator.h"
#include "Document.h"
#include "Settle.h"
#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "kit/ButtonedEdit.h"
#include "kit/FreeLater.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "store/User.h"
#include "transactions/Transactions.h"
#include "ui/common/ResourcesForm.h"
#include "ui/register/BatchEditForm.h"
#include "ui/register/TransactionsFrame.h"
#include "ui/register/TransactionsView.h"

namespace {

double milliseconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Each repeat starts as a user's next action would, the list the last one replaced already
// freed: that happens on a thread of its own once the new list shows, and repeats run back to
// back would each pay for the one before.
double medianOf(int repeats, const std::function<double()>& timed) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        kit::waitForFreed();
        times.push_back(timed());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
double medianMs(int repeats, const std::function<void()>& f) {
    return medianOf(repeats, [&] { return milliseconds(f); });
}
// The page's rows come from a worker: each repeat runs `action` until the page is quiet, then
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

// The first `count` transaction rows of the flat register, selected as one range (below the
// one group row a flat register may still hang them under).
void selectFirst(kit::NodeTreeView& tree, int count) {
    QAbstractItemModel& model = *tree.model();
    QModelIndex parent;
    while (model.rowCount(parent) == 1 && model.hasChildren(model.index(0, 0, parent))) {
        parent = model.index(0, 0, parent);
        tree.expand(parent);
    }
    const int rows = std::min(count, model.rowCount(parent));
    QItemSelection selection(model.index(0, 0, parent),
                             model.index(rows - 1, model.columnCount(parent) - 1, parent));
    tree.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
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
    shape.accounts = argc > 2 ? std::atoi(argv[2]) : 10;
    // Splits of three neighbouring transactions, so many per thousand transactions.
    const int splitsPerThousand = argc > 5 ? std::max(0, std::atoi(argv[5])) : 0;
    shape.splits = shape.transactions * splitsPerThousand / 1000;
    const int repeats = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    // "categories": the list grouped by category, as the page first shows it, instead of flat.
    const bool byCategory = argc > 6 && std::string_view(argv[6]) == "categories";

    // A new book starts from a template file; one that is no database gives the built-in one.
    QFile templ(home.filePath("template.txt"));
    if (!templ.open(QIODevice::WriteOnly) || templ.write("not a database") < 0) return 1;
    templ.close();
    auto doc = std::make_shared<TDocument>();
    if (doc->New(templ.fileName()) != moxel::DbResult::Ok) return 1;
    doc->setCurrentUser(moxel::FixedId::kAdministrator);
    std::printf("generating %lld transactions in %d accounts over %d years, %lld splits...\n",
                static_cast<long long>(shape.transactions), shape.accounts, shape.years,
                static_cast<long long>(shape.splits));
    moxel::generateBook(*doc, shape);

    double sink = 0;
    std::map<int64_t, int64_t> perAccount;
    reference = medianMs(repeats, [&] {
        perAccount.clear();
        auto lock = doc->storage->readLock();
        for (const auto& t : moxel::listTransactions(*doc->storage)) {
            sink += t->destinationAmount + t->sourceAmount;
            ++perAccount[t->sourceAccountId ? t->sourceAccountId : t->destinationAccountId];
        }
    });
    std::printf("  reference pass over the stored transactions  %8.1f ms (%g)\n", reference, sink);

    // The whole book's period, and the account with the most transactions.
    doc->interval.setDates(moxel::DayTime{moxel::DayTime::today() - shape.years * 366, 0},
                           moxel::DayTime{moxel::DayTime::today(), 0});
    const int64_t account =
        std::max_element(perAccount.begin(), perAccount.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    std::printf("    account %lld holds %lld transactions\n", static_cast<long long>(account),
                static_cast<long long>(perAccount[account]));
    moxel::FilterItem item;
    item.value = account;
    item.kind = moxel::FilterKind::kAccount;
    const moxel::FilterList filter{item};
    const int64_t currency = doc->currencies->defaultCurrency();

    TFrameTransactionsView page(nullptr);
    page.resize(1100, 700);
    page.show();
    page.ApplyTexts();
    page.SetDocument(doc);
    // A flat list: selections below are plain ranges.
    for (QAction* grouping : {page.BtIncomeExpense, page.BtTransfers, page.BtDescriptions})
        grouping->setChecked(false);
    (byCategory ? page.BtCategories : page.BtNone)->trigger();
    QCoreApplication::processEvents();
    kit::NodeTreeView& tree = *page.Register()->TreeView;
    tree.setChangeDelay(0);
    // The first build of the page and the book's own work end before anything is timed.
    moxel::settleBackground();

    report("rows built and first screen painted",
           medianSettled(
               repeats, [&] { page.SetFilter(filter, currency); }, [&] { paint(page); }),
           100);
    std::printf("    rows in the register: %d, the first holding %d\n", tree.model()->rowCount(),
                tree.model()->rowCount(tree.model()->index(0, 0)));

    const char* typed[] = {"d", "de", "des", "de", "d", ""};
    std::vector<double> keys;
    for (int round = 0; round < repeats; ++round)
        for (const char* text : typed)
            keys.push_back(moxel::settledMs(
                [&] { page.EdSearch->setText(QString::fromLatin1(text)); }, [&] { paint(page); }));
    std::sort(keys.begin(), keys.end());
    report("a keystroke in the search box", keys[keys.size() / 2], 50);

    const int amountColumn = tree.columns().logicalOf(403);
    bool ascending = false;
    report("sorting by amount",
           medianSettled(
               repeats,
               [&] {
                   ascending = !ascending;
                   tree.header()->setSortIndicator(
                       amountColumn, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
               },
               [&] { paint(page); }),
           100);

    report("select all and recount the totals",
           medianSettled(repeats,
                         [&] {
                             tree.clearSelection();
                             tree.selectAll();
                         }),
           50);
    std::printf("    %s\n", qPrintable(page.LbTotalSelected->text()));
    tree.clearSelection();

    QScrollBar& bar = *tree.verticalScrollBar();
    report("scrolling one page",
           medianSettled(
               repeats * 4, [&] { bar.setValue(bar.value() + bar.pageStep()); },
               [&] { paint(*tree.viewport()); }),
           16);

    // The changes below select a range of transaction rows, which a flat list has.
    if (byCategory)
        return 0;

    // A batch edit of 10,000 transactions: a new description for all of them.
    moxel::settledMs([&] {
        tree.header()->setSortIndicator(tree.columns().logicalOf(400), Qt::DescendingOrder);
    });
    selectFirst(tree, 10'000);
    moxel::settleBackground();
    const auto chosen = tree.selectedRows();
    std::printf("    selected for the changes: %zu\n", chosen.size());
    double batch = 0;
    {
        TFormBatchEdit editor(nullptr);
        kit::setNextModalHandler([&](QDialog&) {
            editor.EdName->setText(QStringLiteral("batch"));
            kit::MessageBox::setNextAnswer(kit::Ok);
            // Until the register shows the edited rows.
            batch = moxel::settledMs([&] { editor.BtOkClick(); });
            return editor.result();
        });
        editor.Execute(doc, chosen);
    }
    report("a batch edit of 10,000 transactions", batch, 1000);

    // The rows to select arrive from the page's worker.
    moxel::settledMs([&] { page.SetFilter(filter, currency); });
    selectFirst(tree, 10'000);
    moxel::settleBackground();
    kit::MessageBox::setNextAnswer(kit::Yes);
    const size_t before = moxel::listTransactions(*doc->storage).size();
    report("deleting 10,000 selected transactions",
           moxel::settledMs([&] { page.Register()->DeleteSelected(); }), 1000);
    std::printf("    transactions removed: %zu\n",
                before - moxel::listTransactions(*doc->storage).size());
    for (const auto& shown : kit::MessageBox::shown())
        std::printf("    message: %s %s\n", qPrintable(shown.text), qPrintable(shown.details));
    for (const QString& dialog : kit::takeUnansweredDialogs())
        std::printf("    unanswered: %s\n", qPrintable(dialog));
    return 0;
}
