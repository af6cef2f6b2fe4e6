// The transaction editor on a large book: how long from the command to the dialog on screen
// (the pickers and the description suggestions load on their own threads meanwhile; target:
// under 100 ms), how long a recompute of the linked amounts takes after a keystroke in an
// amount field and leaving it (target: under 1 ms), and the OK's own work on the window thread,
// the book quiet (an amount changed, a copy added; target: well under 100 ms), and how long its
// writes waited for readers as the lock's watchdog counts them (WriteWaits.h), beside a
// reference pass over every transaction of the book measured in the same run.
//   editor_bench [transactions=1000000] [accounts=50] [years=10] [busy]
// busy: every transaction within the last 90 days, each with a description of its own, a quarter
// of them uncleared, as a bank's imported statement lines. Run with QT_QPA_PLATFORM=offscreen.

#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "AppSettings.h"
#include "BookGenerator.h"
#include "Document.h"
#include "MainCopyWriter.h"
#include "Stopwatch.h"
#include "WriteWaits.h"
#include "accounts/Accounts.h"
#include "kit/ButtonedEdit.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "kit/Worker.h"
#include "store/Storage.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"
#include "ui/common/ResourcesForm.h"
#include "ui/transactions/EditTransactionForm.h"

namespace {

double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// One pass over every transaction of the book under the read lock, summing amounts: the best of
// three, in ms.
double referencePass(const TDocument& document) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        double sum = 0;
        best = std::min(best, moxel::milliseconds([&] {
            auto lock = document.storage->readLock();
            const auto& table = document.storage->entries();
            const auto found = table.find(moxel::EntryType::kTransaction);
            if (found != table.end())
                for (const auto& [id, entry] : found->second) {
                    const auto& t = static_cast<const moxel::Transaction&>(*entry);
                    sum += t.sourceAmount - t.destinationAmount;
                }
        }));
        if (sum == 0.5)
            std::printf(" ");  // keeps the pass from being optimised away
    }
    return best;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    moxel::BookSpec shape = moxel::largeBookShape(argc, argv);
    const bool busy = argc > 4 && std::strcmp(argv[4], "busy") == 0;
    shape.categories = 5000;
    shape.payees = 20000;
    if (busy) {
        shape.days = 90;
        shape.descriptions = 0;
        shape.unclearedPercent = 25;
    }
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    TFormResources resources;
    kit::setTestMode(true);

    QFile templ(home.filePath("template.txt"));
    if (!templ.open(QIODevice::WriteOnly) || templ.write("not a database") < 0)
        return 1;
    templ.close();
    auto doc = std::make_shared<TDocument>();
    if (doc->New(templ.fileName()) != moxel::DbResult::Ok)
        return 1;
    doc->setCurrentUser(moxel::FixedId::kAdministrator);
    const double generated = moxel::milliseconds([&] { moxel::generateBook(*doc, shape); });
    std::printf("book: %lld transactions, %d accounts, %d categories, %d payees (%.0f ms)\n",
                static_cast<long long>(shape.transactions), shape.accounts, shape.categories,
                shape.payees, generated);

    std::vector<double> opens;
    std::vector<double> recomputes;
    for (int round = 0; round < 5; ++round) {
        TFormEditTransaction editor(nullptr);
        QElapsedTimer clock;
        kit::setNextModalHandler([&](QDialog& dialog) {
            opens.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            auto& form = static_cast<TFormEditTransaction&>(dialog);
            for (int i = 0; i < 200; ++i) {
                form.EdWithdrawAmount->selectAll();
                QTest::keyClick(form.EdWithdrawAmount, Qt::Key_1 + (i % 9));
                recomputes.push_back(
                    moxel::milliseconds([&] { emit form.EdWithdrawAmount->left(); }));
            }
            return int(QDialog::Rejected);
        });
        clock.start();
        editor.OpenEditor(doc, 0, false);
        kit::Worker::waitForIdle(60000);
    }
    std::sort(opens.begin(), opens.end());
    std::sort(recomputes.begin(), recomputes.end());
    std::printf("dialog shown after: median %.2f ms, worst %.2f ms (target under 100 ms)\n",
                opens[opens.size() / 2], opens.back());
    std::printf("linked amounts recomputed in: median %.4f ms, worst %.4f ms (target under 1 ms)\n",
                recomputes[recomputes.size() / 2], recomputes.back());

    // The OK: an existing transaction's amount changed, or a copy of one added, with the pickers
    // and suggestions loaded and nothing else running, so that only the OK's own work is timed.
    // As the window has them once the book is shown: the accounts panel's balances made, and with
    // them what the transactions keep for the registers. The first OK does not pay for those.
    const double warmUp = moxel::milliseconds([&] {
        doc->accounts->BuildAccountRows(moxel::DayTime::today(), moxel::TotalRow::kAppended,
                                        moxel::Accounts::Balances::kComputed);
    });
    std::printf("accounts panel's balances made before the OKs: %.1f ms\n", warmUp);
    std::vector<int64_t> picked;
    {
        const auto all = moxel::listTransactions(*doc->storage);
        for (size_t i = 1; i <= 20; ++i) picked.push_back(all[all.size() * i / 21]->id());
    }
    struct Ok {
        double wall = 0, cpu = 0;
        bool stored = false;
        // The balances the accounts panel shows after it, made on the window thread as the
        // panel makes them.
        double balances = 0;
    };
    std::vector<Ok> edits, copies;
    WriteWaits::restart();
    for (size_t round = 0; round < picked.size(); ++round) {
        const bool copy = round % 2 == 1;
        TFormEditTransaction editor(nullptr);
        kit::setNextModalHandler([&](QDialog& dialog) {
            auto& form = static_cast<TFormEditTransaction&>(dialog);
            kit::Worker::waitForIdle(120000);
            form.EdWithdrawAmount->setText(QString::number(11 + round) + ".25");
            emit form.EdWithdrawAmount->left();
            Ok ok;
            const double cpu = threadCpuMs();
            ok.wall = moxel::milliseconds([&] { form.BtOk->click(); });
            ok.cpu = threadCpuMs() - cpu;
            ok.stored = dialog.result() == QDialog::Accepted;
            ok.balances = moxel::milliseconds([&] {
                doc->accounts->BuildAccountRows(moxel::DayTime::today(),
                                                moxel::TotalRow::kAppended,
                                                moxel::Accounts::Balances::kComputed);
            });
            (copy ? copies : edits).push_back(ok);
            return dialog.result();
        });
        editor.OpenEditor(doc, picked[round], copy);
        kit::Worker::waitForIdle(120000);
    }
    const auto report = [](const char* what, const std::vector<Ok>& oks) {
        std::vector<double> walls, cpus, balances;
        int stored = 0;
        for (const Ok& ok : oks) {
            walls.push_back(ok.wall);
            cpus.push_back(ok.cpu);
            balances.push_back(ok.balances);
            stored += ok.stored ? 1 : 0;
        }
        std::printf("OK, %s: median %.2f ms (own processor time %.2f ms), worst %.2f ms; %d of %zu "
                    "stored (target well under 100 ms); the accounts panel's balances after it: "
                    "median %.2f ms, worst %.2f ms\n",
                    what, median(walls), median(cpus),
                    walls.empty() ? 0.0 : *std::max_element(walls.begin(), walls.end()), stored,
                    oks.size(), median(balances),
                    balances.empty() ? 0.0 : *std::max_element(balances.begin(), balances.end()));
    };
    report("an amount changed", edits);
    report("a copy added", copies);
    // The first OK found the sync folder's whole copy due (a book not yet copied there): beside
    // it, that copy written on this thread, as the first OK wrote it before it went to a thread
    // of its own.
    doc->MainCopy()->wait();
    const double wholeCopy = moxel::milliseconds(
        [&] { doc->SaveSnapshot(doc->GetSyncFolder() + QStringLiteral("main")); });
    if (!edits.empty())
        std::printf("first OK, the sync folder's whole copy due: %.2f ms (own processor time "
                    "%.2f ms); that copy written on the window thread instead: %.1f ms\n",
                    edits.front().wall, edits.front().cpu, wholeCopy);
    std::printf("the OKs' writes: %llu, the longest waited %.1f ms for readers (a reader worked "
                "%.1f ms at most meanwhile; aim under 50 ms)\n",
                static_cast<unsigned long long>(WriteWaits::writes()), WriteWaits::longestMs(),
                WriteWaits::longestReaderWorkMs());
    std::printf("reference: one pass over every transaction %.1f ms; load average %s\n",
                referencePass(*doc), loadAverage().c_str());
    kit::setTestMode(false);
    return 0;
}
