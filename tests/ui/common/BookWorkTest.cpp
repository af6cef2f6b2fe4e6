#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "../NewBook.h"
#include "../WorkMeanwhile.h"
#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "accounts/Currencies.h"
#include "kit/NotificationCenter.h"
#include "kit/TNotificationCenter.h"
#include "kit/Worker.h"
#include "services/BookGate.h"
#include "services/CloudSync.h"
#include "services/CloudThreads.h"
#include "services/Document.h"
#include "services/TempHome.h"
#include "store/VersionHistory.h"
#include "ui/common/BookWork.h"

namespace {

bool hasCategory(TDocument& document, const std::string& name) {
    for (const auto& category : document.categories->list())
        if (category->categoryName == name)
            return true;
    return false;
}

int64_t currencyOf(TDocument& document, const std::string& code) {
    for (const auto& currency : document.currencies->list())
        if (currency->code == code)
            return currency->id();
    return 0;
}

}  // namespace

// A long change of the books runs on a worker: the caller gets its result as from a call, while
// the window that asked takes no input and the main window is marked busy, and the event loop
// goes on meanwhile; what arrives meanwhile and would change the books waits for the work.
class BookWorkTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() {
        BookWork::SetWindowBusy = nullptr;
        QTRY_COMPARE(BookGate::Waiting(), size_t(0));
        QVERIFY(kit::Worker::waitForIdle(10000));
    }

    void theResultComesBackWhileTheWindowWaitsAndAnswers() {
        QPushButton owner("Import");
        owner.show();
        std::vector<bool> busy;
        BookWork::SetWindowBusy = [&busy](bool on) { busy.push_back(on); };
        std::atomic<bool> release{false};
        bool ownerEnabledMeanwhile = true;
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] {
            if (++ticks == 3) {
                ownerEnabledMeanwhile = owner.isEnabled();
                release = true;  // the worker ends only once the loop has ticked
            }
        });
        ticker.start(5);
        const std::thread::id caller = std::this_thread::get_id();
        const std::pair<int, bool> result = BookWork::Run<std::pair<int, bool>>(
            &owner, [&release, caller](std::atomic<int>& progress) {
                progress = 500;
                while (!release) std::this_thread::yield();
                return std::make_pair(42, std::this_thread::get_id() != caller);
            });
        ticker.stop();
        QCOMPARE(result.first, 42);
        QVERIFY(result.second);  // not on the window's thread
        QVERIFY(ticks >= 3);
        QVERIFY(!ownerEnabledMeanwhile);
        QVERIFY(owner.isEnabled());
        QCOMPARE(busy, (std::vector<bool>{true, false}));
    }

    // What arrives by itself while the work writes the books (a download's or a
    // synchronisation's result) waits for it, then runs as a step of its own, in arrival order,
    // and every view hears of it.
    void downloadsThatArriveMeanwhileWaitForTheWork() {
        TempHome home;
        auto book = newBook(qEnvironmentVariable("HOME"));
        QVERIFY(book);
        const int64_t euro = currencyOf(*book, "EUR"), dollar = currencyOf(*book, "USD");
        QVERIFY(euro && dollar);
        const int32_t today = moxel::DayTime::today();
        const auto rate = [&] {
            return book->currencies->getRate(euro, dollar, today,
                                             moxel::Currencies::RateDate::kExact);
        };
        const double before = rate();
        int notified = 0;
        QObject listener;
        kit::NotificationCenter::instance().setHandler(NotificationId::DataChanged, &listener,
                                                       [&notified] { ++notified; });
        MoxelCloud::TDownloadQuotesThread answer(book, today);
        answer.HttpStatus = 200;
        answer.Quotes = nlohmann::json::parse(R"({"EUR":{"USD":1.25}})");
        MoxelCloud::TDownloadCurrenciesThread list(book);
        list.HttpStatus = 200;
        list.Response = R"({"currencies":[{"id":7002,"code":"XTS","name":"Test Crown"}]})";
        // One for a book closed before the work ends is dropped.
        QTemporaryDir otherHome;
        auto closed = newBook(otherHome.path());
        QVERIFY(closed);
        MoxelCloud::TDownloadQuotesThread late(closed, today);
        late.HttpStatus = 200;
        late.Quotes = answer.Quotes;
        const size_t undoBefore = book->storage->versionHistory().undoList().size();

        double rateMeanwhile = 0;
        runImportLike(*book, [&] {
            MoxelCloud::OnQuotesTerminate(answer);
            MoxelCloud::OnQuotesTerminate(late);
            MoxelCloud::OnCurrenciesTerminate(list);
            closed.reset();
            rateMeanwhile = rate();
        });
        QCOMPARE(rateMeanwhile, before);
        QCOMPARE(rate(), before);  // not before the caller of the work went on
        QTRY_COMPARE(rate(), 1.25);
        QVERIFY(currencyOf(*book, "XTS"));
        QCOMPARE(BookGate::Waiting(), size_t(0));
        QTRY_COMPARE(notified, 2);
        QVERIFY(book->settings->getDBSettings()->lastQuotesTime > 0);
        // Each download is a step of its own after the work's, in the order they came; the
        // work's second half is in none of them.
        QCOMPARE(book->storage->versionHistory().undoList().size(), undoBefore + 3);
        QVERIFY(book->storage->undo());
        QVERIFY(!currencyOf(*book, "XTS"));
        QCOMPARE(rate(), 1.25);
        QVERIFY(book->storage->undo());
        QCOMPARE(rate(), before);
        QVERIFY(hasCategory(*book, "Second half"));
        QVERIFY(book->storage->undo());
        QVERIFY(!hasCategory(*book, "First half"));
        QVERIFY(!hasCategory(*book, "Second half"));
        kit::NotificationCenter::instance().setHandler(NotificationId::DataChanged, &listener, {});
    }

    void whatASynchronisationReceivedMeanwhileIsMergedAfterTheWork() {
        TempHome home;
        auto book = newBook(qEnvironmentVariable("HOME"));
        QVERIFY(book);
        // Another copy of the same book writes a change part into this one's sync folder.
        const QString copyPath = home.path("copy.mfd");
        QVERIFY(book->SaveTo(copyPath) == moxel::DbResult::Ok);
        auto copy = std::make_shared<TDocument>();
        QVERIFY(copy->Open(copyPath) == moxel::DbResult::Ok);
        copy->setCurrentUser(moxel::FixedId::kAdministrator);
        copy->storage->beginAction(moxel::kActionAdd);
        copy->categories->create("Rent", moxel::CategoryDirectory::kCategories);
        QVERIFY(QDir().mkpath(book->GetSyncFolder()));
        const QString part = book->GetSyncFolder() +
                             QString::number(static_cast<int64_t>(book->stamp)) + '.' +
                             QString::number(moxel::DataBase::nowStamp() + 1000);
        QVERIFY(copy->ExportPart(part) == moxel::DbResult::Ok);
        MoxelCloud::TSyncThread received(book, MoxelCloud::TSyncThread::Scope::kChanges,
                                         MoxelCloud::TSyncThread::Polling::kOnce);
        received.ResultCode = 0;
        received.HttpStatus = 200;
        received.ReceivedFiles << part;
        int reported = 0;
        received.OnDone = [&reported](int32_t, uint32_t) { ++reported; };

        bool mergedMeanwhile = true;
        runImportLike(*book, [&] {
            MoxelCloud::OnSyncTerminate(received);
            mergedMeanwhile = hasCategory(*book, "Rent");
        });
        QVERIFY(!mergedMeanwhile);
        QCOMPARE(reported, 0);
        QTRY_VERIFY(hasCategory(*book, "Rent"));
        QCOMPARE(reported, 1);
        QVERIFY(book->settings->getSyncSettings()->lastSync.days > 0);
        QVERIFY(book->storage->undo());  // the receiving, as one step
        QVERIFY(!hasCategory(*book, "Rent"));
        QVERIFY(hasCategory(*book, "Second half"));
        MoxelCloud::StopLongPoll();
    }

    // The changes that waited run in the order they came, those whose receiver is gone dropped;
    // with the book free a change runs at once.
    void waitingChangesRunInArrivalOrder() {
        std::vector<int> ran;
        QObject receiver;
        auto gone = std::make_unique<QObject>();
        BookGate::WhenFree(&receiver, [&ran] { ran.push_back(0); });
        QCOMPARE(ran, std::vector<int>{0});
        {
            BookGate::Hold outer;
            {
                BookGate::Hold inner;
                BookGate::WhenFree(&receiver, [&ran] { ran.push_back(1); });
                BookGate::WhenFree(gone.get(), [&ran] { ran.push_back(2); });
            }
            QVERIFY(!BookGate::IsFree());
            BookGate::WhenFree(&receiver, [&ran] { ran.push_back(3); });
            gone.reset();
            QCoreApplication::processEvents();
            QCOMPARE(ran, std::vector<int>{0});
        }
        QVERIFY(BookGate::IsFree());
        // Free, but one still waits: a new one goes after it.
        BookGate::WhenFree(&receiver, [&ran] { ran.push_back(4); });
        QCOMPARE(ran, std::vector<int>{0});
        QTRY_COMPARE(ran, (std::vector<int>{0, 1, 3, 4}));
    }

    // A work that can be stopped shows its count beside the bar and a Cancel, which the worker
    // hears of and stops on.
    void aStoppableWorkShowsItsCountAndStopsOnCancel() {
        QPushButton owner("Import");
        owner.show();
        BookWork::Stoppable stoppable;
        stoppable.caption = QStringLiteral("Stored: %1 / %2");
        stoppable.total = 10;
        stoppable.done = [] { return int64_t{3}; };
        stoppable.thousandths = [] { return 300; };
        QString shown;
        QTimer press;
        connect(&press, &QTimer::timeout, [&] {
            auto* bar = owner.findChild<QProgressDialog*>(QStringLiteral("BookWorkProgress"));
            if (!bar || !bar->isVisible())
                return;
            shown = bar->labelText();
            for (auto* button : bar->findChildren<QPushButton*>())
                if (button->isEnabled())
                    QTest::mouseClick(button, Qt::LeftButton);
        });
        press.start(20);
        const int result = BookWork::Run<int>(
            &owner,
            [stop = stoppable.stop](std::atomic<int>&) {
                // A minute at most, so that a Cancel that never arrives fails the test.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                while (!stop->load() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                return stop->load() ? 1 : 2;
            },
            stoppable);
        press.stop();
        QCOMPARE(result, 1);
        QCOMPARE(shown, QStringLiteral("Stored: 3 / 10"));
    }

    void aFailedWorkGivesTheDefaultResult() {
        QWidget owner;
        owner.setEnabled(false);  // stays as it was
        const int result = BookWork::Run<int>(&owner, [](std::atomic<int>&) -> int {
            throw std::runtime_error("disk full");
        });
        QCOMPARE(result, 0);
        QVERIFY(!owner.isEnabled());
    }
};

QTEST_MAIN(BookWorkTest)
#include "BookWorkTest.moc"
