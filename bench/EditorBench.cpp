// The transaction editor on a large book: how long from the command to the dialog on screen
// (the pickers and the description suggestions load on their own threads meanwhile; target:
// under 100 ms), and how long a recompute of the linked amounts takes after a keystroke in an
// amount field and leaving it (target: under 1 ms).
//   editor_bench [transactions=1000000] [accounts=50] [years=10]
// Run with QT_QPA_PLATFORM=offscreen.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "AppSettings.h"
#include "BookGenerator.h"
#include "Document.h"
#include "Stopwatch.h"
#include "kit/ButtonedEdit.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "kit/Worker.h"
#include "ui/common/ResourcesForm.h"
#include "ui/transactions/EditTransactionForm.h"

int main(int argc, char** argv) {
    moxel::BookSpec shape = moxel::largeBookShape(argc, argv);
    shape.categories = 5000;
    shape.payees = 20000;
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
    kit::setTestMode(false);
    return 0;
}
