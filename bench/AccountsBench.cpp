// The accounting page on a large generated book whose 1,000 accounts form a tree five levels
// deep, each step beside its target:
//   accounts tree rebuilt and painted                                 target 100 ms
//   a keystroke in the accounts' search box                           target  20 ms
//   a change of chips reaching the transactions page, repainted       target 150 ms
//   a change of chosen accounts reaching it, repainted                target 150 ms
//   reconciliation list of an account with 20,000 open transactions   target 100 ms
//   a tick recomputing the calculated balance                         target  10 ms
//   accounts_bench [transactions=1000000] [accounts=1000] [years=10] [repeats=5]
// Each figure is the median of the repeats, printed also as a share of its target.

#include <QApplication>
#include <QFile>
#include <QImage>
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
#include "base/DayTime.h"
#include "kit/ButtonedEdit.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "store/User.h"
#include "ui/accounting/AccountingView.h"
#include "ui/accounts/AccountsFrame.h"
#include "ui/accounts/ReconciliationForm.h"
#include "ui/common/ResourcesForm.h"
#include "ui/register/TransactionsFrame.h"
#include "ui/register/TransactionsView.h"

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
// The pages' rows come from a worker: each repeat runs `action` until the pages are quiet, then
// `paint`.
double medianSettled(
    int repeats, const std::function<void()>& action, const std::function<void()>& paint = [] {}) {
    return medianOf(repeats, [&] { return moxel::settledMs(action, paint); });
}

void report(const char* step, double ms, double target) {
    std::printf("  %-60s %8.1f ms   %.2f of the %g ms target\n", step, ms, ms / target, target);
}

void paint(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&image);
}

std::shared_ptr<TDocument> newDocument(const QTemporaryDir& home, const moxel::BookSpec& shape) {
    // A template that is no database: the book starts from the built-in defaults.
    QFile templ(home.filePath("template.txt"));
    if (!templ.open(QIODevice::WriteOnly) || templ.write("not a database") < 0)
        return nullptr;
    templ.close();
    auto doc = std::make_shared<TDocument>();
    if (doc->New(templ.fileName()) != moxel::DbResult::Ok)
        return nullptr;
    doc->setCurrentUser(moxel::FixedId::kAdministrator);
    moxel::generateBook(*doc, shape);
    doc->storage->clearUndoRedo();
    return doc;
}

// Six children per account: 1 + 6 + 36 + 216 + 1296 holds 1,000 accounts in five levels.
void makeTree(TDocument& doc) {
    const auto accounts = doc.accounts->list();
    doc.storage->beginAction(moxel::kActionEdit);
    for (size_t i = 1; i < accounts.size(); ++i) {
        moxel::Account copy = doc.accounts->GetAccount(accounts[i]->id());
        copy.setParentId(accounts[(i - 1) / 6]->id());
        doc.accounts->update(copy);
    }
    doc.storage->clearUndoRedo();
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
    shape.accounts = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    shape.currencies = 5;
    const int repeats = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("generating %lld transactions in %d accounts over %d years...\n",
                static_cast<long long>(shape.transactions), shape.accounts, shape.years);
    auto doc = newDocument(home, shape);
    if (!doc) {
        std::fprintf(stderr, "no new book\n");
        return 1;
    }
    makeTree(*doc);
    if (auto user = std::dynamic_pointer_cast<moxel::User>(doc->storage->currentUser()))
        user->showOverallBalance = 1;
    const int32_t today = moxel::DayTime::today();
    doc->interval.setDates(moxel::DayTime{today - 30, 0}, moxel::DayTime{today, 0});

    TFrameAccountingView view(nullptr);
    view.resize(1100, 700);
    view.SetDocument(doc);
    view.ApplyTexts();
    view.show();
    view.ShowTransactionsView();
    QCoreApplication::processEvents();
    TFrameAccounts& tree = *view.AccountsFrame;
    // The pages' first builds and the book's own work end before anything is timed.
    moxel::settleBackground();
    tree.TreeView->expandAll();
    report("accounts tree rebuilt and painted",
           medianSettled(
               repeats, [&] { tree.Reload(); }, [&] { paint(tree); }),
           100);
    report("  of which the account model's row build", medianMs(repeats, [&] {
               doc->accounts->BuildAccountRows(doc->interval.endDay(), moxel::TotalRow::kAppended,
                                               moxel::Accounts::Balances::kComputed);
           }),
           100);
    int key = 0;
    const char* keys[] = {"a", "ac", "acc", "ac", "a", ""};
    report("a keystroke in the accounts' search box",
           medianSettled(repeats, [&] { tree.EdSearch->setText(keys[key++ % 6]); }), 20);
    moxel::settledMs([&] { tree.EdSearch->clear(); });
    bool on = false;
    report("a change of chips reaching the transactions page",
           medianSettled(
               repeats,
               [&] {
                   on = !on;
                   if (on)
                       view.BtExpense->trigger();
                   else
                       view.BtClearFiltersClick();
               },
               [&] { paint(view); }),
           150);
    const auto accounts = doc->accounts->list();
    size_t pick = 0;
    report("a change of chosen accounts reaching it",
           medianSettled(
               repeats,
               [&] {
                   kit::NodeTreeView& t = *tree.TreeView;
                   t.selectionModel()->clearSelection();
                   t.selectionModel()->select(
                       t.nodes().indexOfId(accounts[(pick++ * 97) % accounts.size()]->id()),
                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
                   tree.NotifySelection();
               },
               [&] { paint(view); }),
           150);
    {
        const QAbstractItemModel* rows = view.TransactionsView->Register()->TreeView->model();
        std::printf("    accounts listed: %d; rows on the transactions page: %d\n",
                    moxel::countRows(*tree.TreeView->model()), rows ? moxel::countRows(*rows) : 0);
    }

    // One account with 20,000 transactions, none reconciled.
    moxel::BookSpec open = shape;
    open.transactions = 20'000;
    open.accounts = 1;
    open.currencies = 1;
    open.years = 2;
    auto single = newDocument(home, open);
    if (!single)
        return 1;
    // The generated account: a new book may start with one of its own, listed first.
    const int64_t account = single->accounts->list().back()->id();
    kit::setNextModalHandler([&](QDialog& dialog) {
        auto& window = static_cast<TFormReconciliation&>(dialog);
        moxel::settleBackground();
        report("reconciliation list of 20,000 open transactions built",
               medianSettled(repeats, [&] { window.Recalculate(); }), 100);
        std::printf("    (%zu date groups listed)\n", window.Rows()->children.size());
        moxel::Node* first = window.Rows()->children.empty()
                                 ? nullptr
                                 : window.Rows()->children.front()->children.front().get();
        // The calculated balance follows a tick at once; the list's running balances follow
        // on the next turn of the event loop, once a burst of ticks is done: timed apart.
        std::vector<double> ticks, listed;
        for (int i = 0; i < repeats && first; ++i) {
            const auto start = std::chrono::steady_clock::now();
            ticks.push_back(milliseconds([&] {
                first->unchecked = first->unchecked ? 0 : 1;
                window.Register()->OnRowChecked(*first);
            }));
            listed.push_back(moxel::settleFrom(start));
        }
        std::sort(ticks.begin(), ticks.end());
        std::sort(listed.begin(), listed.end());
        report("a tick recomputing the calculated balance",
               ticks.empty() ? 0 : ticks[ticks.size() / 2], 10);
        std::printf("    with the list's running balances: %.1f ms\n",
                    listed.empty() ? 0 : listed[listed.size() / 2]);
        return int(QDialog::Rejected);
    });
    TFormReconciliation dialog(nullptr);
    dialog.resize(1100, 700);
    dialog.Execute(single, account);
    return 0;
}
