// Times the loans page on a large generated book with 200 loans and their repayments: the page
// rebuilt (the model's rows, their cells and the tree) and painted, and the repayments panel
// filled for one focused loan. Each figure is the median of the repeats, in milliseconds.
//   loans_page_bench [transactions=1000000] [accounts=50] [years=10] [repeats=5]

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
#include "kit/NodeTreeView.h"
#include "kit/TestMode.h"
#include "plans/Loans.h"
#include "store/User.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"
#include "ui/common/ResourcesForm.h"
#include "ui/loans/LoansFrame.h"

namespace {

// Sorts the times and takes the middle one, so a single slow run doesn't move the result. Five
// repeats give the third fastest, four give the slower of the two middle ones. At least one repeat
// is needed, or there is no element to return.
double medianMs(int repeats, const std::function<void()>& f) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The ratio is time over target: 50 ms against 100 prints 0.50, and anything above 1 misses the
// target.
void report(const char* step, double ms, double target) {
    std::printf("  %-52s %8.1f ms   %.2f of the %g ms target\n", step, ms, ms / target, target);
}

// Rendering to an image forces a full draw at the widget's present size, without waiting for a
// paint event.
void paint(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&image);
}

// With the next constant this adds 200 * 24 = 4800 transactions to the generated book.
constexpr int kLoans = 200;
constexpr int kRepaymentsPerLoan = 24;

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which chooses the platform plugin as it is built.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    AppSettings::ReleaseIniFile();
    TFormResources resources;
    kit::setTestMode(true);

    const moxel::BookSpec shape = moxel::largeBookShape(argc, argv);
    // The fourth argument, after the three that describe the book. It is kept at 1 or more because
    // medianMs can't work on an empty list.
    const int repeats = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    // A template that is no book gives the default new one.
    QFile templ(home.filePath("none.txt"));
    if (!templ.open(QIODevice::WriteOnly) || templ.write("not a database") < 0)
        return 1;
    templ.close();
    auto doc = std::make_shared<TDocument>();
    if (doc->New(home.filePath("none.txt")) != moxel::DbResult::Ok) {
        std::fprintf(stderr, "no new book\n");
        return 1;
    }
    doc->setCurrentUser(moxel::FixedId::kAdministrator);
    std::printf("generating %lld transactions over %d years...\n",
                static_cast<long long>(shape.transactions), shape.years);
    moxel::generateBook(*doc, shape);

    const auto accounts = doc->accounts->list();
    // Read once, so all loans and repayments count back from the same day even if midnight passes
    // during the set-up.
    const int32_t today = moxel::DayTime::today();
    std::vector<int64_t> loans;
    for (int i = 0; i < kLoans; ++i) {
        moxel::Loan loan;
        loan.title = "Loan " + std::to_string(i + 1);
        loan.amount = 1000 + 50 * i;
        // Mixes the kinds of loan: every third one is not borrowed (i = 0, 3, 6...), and every
        // tenth is already paid (i = 9, 19...), which makes 20 paid loans of the 200.
        loan.isBorrowed = i % 3 == 0 ? 0 : 1;
        loan.isPaid = i % 10 == 9 ? 1 : 0;
        loan.isOnceInterest = 0;
        loan.interestRate = 5 + i % 7;
        loan.paymentCount = kRepaymentsPerLoan;
        // Computed from the amount, rate and payment count, so those fields have to be set first.
        loan.amountToPay = moxel::Loans::totalPayment(loan.amount, loan.interestRate, 0, 1,
                                                      loan.paymentCount);
        // Loans go round the accounts in turn: with 50 accounts each gets four. The currency is
        // taken from the same account so that the two agree. The book must have at least one
        // account, or the remainder divides by zero.
        loan.accountId = accounts[static_cast<size_t>(i) % accounts.size()]->id();
        loan.currencyId = accounts[static_cast<size_t>(i) % accounts.size()]->currencyId;
        // 31 * 24 = 744 days back, earlier than the oldest repayment at 30 * 23 = 690 days, so no
        // loan starts after its own repayments.
        loan.date = moxel::DayTime{today - 31 * kRepaymentsPerLoan, 0};
        // The loan is added before its repayments because they need its id for the link.
        const int64_t id = doc->loans->add(loan);
        loans.push_back(id);
        for (int k = 0; k < kRepaymentsPerLoan; ++k) {
            moxel::Transaction t;
            t.sourceAccountId = loan.accountId;
            t.sourceAmount = loan.amountToPay / kRepaymentsPerLoan;
            // Runs backwards in steps of 30 days: k = 0 is today, k = 23 is 690 days ago.
            t.date = moxel::DayTime{today - 30 * k, 0};
            t.description = "Repayment";
            t.setLoanId(id);
            doc->transactions->add(t);
        }
    }
    doc->storage->clearUndoRedo();
    std::printf("%d loans with %d repayments each\n", kLoans, kRepaymentsPerLoan);

    TFrameLoans page(nullptr);
    page.resize(1100, 700);
    page.ApplyTexts();
    page.SetDocument(doc);
    page.show();
    // Lets the events raised by showing the page run now rather than inside a measured step.
    QCoreApplication::processEvents();
    // The first build also stores the payments that fell due and warms the caches: not timed.
    page.Reload();
    paint(page);
    // The book's own work (and any of the page's) ends before anything is timed.
    moxel::settleBackground();
    report("loans page rebuilt and painted", medianMs(repeats, [&] {
               page.Reload();
               paint(page);
           }),
           100);
    std::printf("    rows on the page: %d\n",
                page.TreeView->model() ? moxel::countRows(*page.TreeView->model()) : 0);
    // The switch to payees is made outside the clock, so the figure covers only a rebuild in that
    // state.
    page.BtPayees->trigger();
    report("loans page by payee rebuilt and painted", medianMs(repeats, [&] {
               page.Reload();
               paint(page);
           }),
           100);
    // Back to the ungrouped page before loans are looked up in the tree.
    page.BtNone->trigger();
    int at = 0;
    report("repayments of the focused loan shown", medianMs(repeats, [&] {
               // Steps through the loans 37 at a time: 0, 37, 74, 111, 148 for five repeats. As 37
               // and 200 share no factor, no loan comes up twice within 200 repeats, so each run
               // has to show a different one.
               const int64_t id = loans[static_cast<size_t>(at++ * 37) % loans.size()];
               page.TreeView->setCurrentIndex(page.TreeView->nodes().indexOfId(id));
               // Called directly so that the work for the newly focused loan falls inside the
               // measured time.
               page.SelectionChanged();
               paint(page);
           }),
           100);
    return 0;
}
