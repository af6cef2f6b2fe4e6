// A change of the book never waits long for a page or a picker being built. On a book where many
// transactions wait for approval, every page of the main window and every picker is built on
// workers, again and again, while the window thread edits, undoes and saves; the watchdog of the
// book's lock (on in every test) times each write's wait for the readers and reports where they
// were when one waits long. No reader may work longer than 50 ms while a write waits for it: its
// processor time, not the wall clock's, so that a loaded machine, which runs a reader that gave
// way late, does not count against it.

#include <QAction>
#include <QActionGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <vector>

#include "BookGenerator.h"
#include "ShellFixture.h"
#include "format/ReadWatch.h"
#include "kit/ButtonedEdit.h"
#include "kit/RunModal.h"
#include "kit/SearchController.h"
#include "kit/TNotificationCenter.h"
#include "kit/Worker.h"
#include "store/BookLock.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"
#include "ui/common/PageBuild.h"
#include "ui/main/LoginForm.h"
#include "ui/main/MainForm.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/pickers/CategorySearchController.h"
#include "ui/pickers/CurrencySearchController.h"
#include "ui/pickers/FilterSearchController.h"
#include "ui/pickers/LoanSearchController.h"
#include "ui/pickers/TransactionSearchController.h"
#include "ui/users/UserSearchController.h"

namespace {

// The aim: a reader works at most this long while a write waits for it.
constexpr double kLongestReaderWorkMs = 50.0;
// A book of a few seconds' work in all, with many more uncleared transactions than a build
// would make in 50 ms without giving way.
constexpr int64_t kTransactions = 60'000;
constexpr int kUnclearedPercent = 50;

}  // namespace

class WritesBesideBuildsTest : public QObject, ShellFixture {
    Q_OBJECT

    std::unique_ptr<TFormMain> form;

    QString generatedBook() {
        TDocument doc;
        writeFile(path("template.txt"), "no database");
        if (doc.New(path("template.txt")) != moxel::DbResult::Ok)
            qFatal("no new book");
        doc.setCurrentUser(moxel::FixedId::kAdministrator);
        moxel::BookSpec shape;
        shape.transactions = kTransactions;
        shape.accounts = 6;
        shape.currencies = 2;
        shape.categories = 30;
        shape.days = 90;
        shape.descriptions = 0;
        shape.unclearedPercent = kUnclearedPercent;
        moxel::generateBook(doc, shape);
        const QString file = path("Busy.mfd");
        if (doc.SaveTo(file) != moxel::DbResult::Ok)
            qFatal("cannot save the book");
        return file;
    }

    void open(const QString& file) {
        kit::setNextModalHandler([](QDialog& dialog) {
            auto* login = dynamic_cast<TFormLogin*>(&dialog);
            if (!login)
                return int(QDialog::Rejected);
            login->OnUserSelected(moxel::FixedId::kAdministrator);
            login->BtOk->click();
            return login->result();
        });
        form = std::make_unique<TFormMain>();
        form->CommandLine = {file};
        form->resize(1100, 700);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->ApplicationEventsActivate();
        QVERIFY(QTest::qWaitFor([&] { return form->Document && !form->IsBusy(); }, 120000));
    }

    // Until a page's build or a picker's load reads the book, so that the next write meets it;
    // a short while at most, as a build may have ended already.
    static void untilSomethingReads() {
        (void)QTest::qWaitFor([] { return moxel::format::ReadWatch::readers() > 0; }, 2000);
    }

  private slots:
    void initTestCase() { initProgram(); }
    void init() {
        initHome();
        PageBuild::WorkerThreshold = 0;  // every page of the book on a worker
        if (moxel::BookLock::watchThreshold() == 0)
            moxel::BookLock::watch(20);  // run by hand without the test's environment
    }
    void cleanup() {
        form.reset();
        QVERIFY(kit::Worker::waitForIdle(120000));
        PageBuild::WorkerThreshold = 100'000;
        cleanupHome();
    }

    void noWriteWaitsLongForThePagesAndPickersBeingBuilt() {
        open(generatedBook());
        TDocument& book = *form->Document;
        const std::shared_ptr<TDocument> document = form->Document;

        // Every picker, each on a field of its own, loading on its worker when asked.
        QWidget host;
        std::vector<std::unique_ptr<kit::SearchController>> pickers;
        const auto field = [&host] { return new kit::ButtonedEdit(&host); };
        pickers.push_back(std::make_unique<TAccountSearchController>(
            field(), new QToolButton(&host), document, 0));
        for (int64_t kind : {moxel::CategoryDirectory::kCategories,
                             moxel::CategoryDirectory::kPayees, moxel::CategoryDirectory::kTags})
            pickers.push_back(std::make_unique<TCategorySearchController>(
                field(), new QToolButton(&host), document, kind, 0, true));
        pickers.push_back(std::make_unique<TCurrencySearchController>(new QToolButton(&host),
                                                                      document, 0, true));
        pickers.push_back(std::make_unique<TFilterSearchController>(
            field(), new QWidget(&host), document, [] {}, true, true));
        pickers.push_back(std::make_unique<TLoanSearchController>(field(), new QToolButton(&host),
                                                                  document, 0));
        pickers.push_back(std::make_unique<TTransactionSearchController>(
            new QLineEdit(&host), document, [](std::shared_ptr<moxel::Node>) {}));
        pickers.push_back(std::make_unique<TUserSearchController>(field(), new QToolButton(&host),
                                                                  document, 0));

        // The transactions the edits change: uncleared ones among them.
        std::vector<int64_t> edited;
        for (const auto& t : moxel::listTransactions(*book.storage)) {
            if (edited.size() == 64)
                break;
            edited.push_back(t->id());
        }
        int writes = 0;
        const auto write = [&] {
            switch (writes++ % 3) {
            case 0: {
                book.storage->beginAction(moxel::kActionEdit);
                moxel::Transaction t = book.transactions->get(edited[writes % edited.size()]);
                t.sourceAmount += 1;
                t.destinationAmount += 1;
                QVERIFY(book.transactions->update(t));
                TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
                break;
            }
            case 1:
                form->BtUndo->trigger();
                break;
            default:
                form->BtSave->trigger();
                break;
            }
        };

        moxel::BookLock::resetWriteWaits();
        const QList<QAction*> pages = form->PageButtons->actions();
        QVERIFY(pages.size() >= 8);
        for (int round = 0; round < 2; ++round) {
            for (QAction* page : pages) {
                page->trigger();
                for (const auto& picker : pickers) {
                    picker->resetData();
                    if (!picker->isLoading())
                        picker->requestLoad(kit::SearchController::kDropDown);
                }
                for (int k = 0; k < 3; ++k) {
                    untilSomethingReads();
                    write();
                    QCoreApplication::processEvents();
                }
            }
        }
        QVERIFY(QTest::qWaitFor([&] { return !form->IsBusy(); }, 120000));
        QVERIFY(kit::Worker::waitForIdle(120000));

        const moxel::BookLock::WriteWaits waits = moxel::BookLock::writeWaits();
        qInfo("%d steps (an edit, an undo or a save); %llu writes, %llu past the watchdog's "
              "threshold, the longest waited %.1f ms, a reader worked %.1f ms at most meanwhile",
              writes, static_cast<unsigned long long>(waits.writes),
              static_cast<unsigned long long>(waits.late), waits.longestMs,
              waits.longestReaderWorkMs);
        // Not every step writes: a save or an undo with nothing to do does not.
        QVERIFY(waits.writes > static_cast<uint64_t>(writes) / 2);
        QVERIFY2(waits.longestReaderWorkMs <= kLongestReaderWorkMs,
                 qPrintable(QString("a page or picker being built worked %1 ms while a write "
                                    "waited for it (where the readers were is written above)")
                                .arg(waits.longestReaderWorkMs, 0, 'f', 1)));
    }
};

QTEST_MAIN(WritesBesideBuildsTest)
#include "WritesBesideBuildsTest.moc"
