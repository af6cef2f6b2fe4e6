#include <QTest>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>
#include <algorithm>
#include <thread>

#include "NewBook.h"
#include "kit/FreeLater.h"
#include "kit/Worker.h"
#include "services/TempHome.h"
#include "accounts/Accounts.h"
#include "transactions/Transactions.h"
#include "format/GiveWay.h"
#include "store/VersionHistory.h"
#include "ui/common/PageBuild.h"

// A page's build runs on a worker once the book is large (here: any book with a transaction),
// the page busy meanwhile; the newest build wins; on a small book the build is a call.
class PageBuildTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::shared_ptr<TDocument> doc;
    int64_t id = 0;

  private slots:
    void init() {
        home = std::make_unique<TempHome>();
        doc = newBook(qEnvironmentVariable("HOME"));
        QVERIFY(doc);
        moxel::Account account;
        account.accountName = "Cash";
        account.currencyId = doc->storage->listAllEntries(moxel::EntryType::kCurrency).front()->id();
        moxel::Transaction t;
        t.sourceAccountId = doc->accounts->add(account);
        t.sourceAmount = 1;
        t.date = moxel::DayTime(moxel::DayTime::today(), 0);
        id = doc->transactions->add(t);
        QVERIFY(id != 0);
    }
    void cleanup() {
        QVERIFY(kit::Worker::waitForIdle(10000));
        PageBuild::WorkerThreshold = 100'000;
        doc.reset();
        home.reset();
    }

    void aSmallBookBuildsAtOnce() {
        QWidget page;
        PageBuild build(&page);
        int shown = 0;
        build.start<int>(*doc, [] { return 7; }, [&shown](int&& v) { shown = v; });
        QCOMPARE(shown, 7);
        QVERIFY(!build.isBusy());
    }

    void aLargeBookBuildsOnAWorkerAndTheNewestWins() {
        PageBuild::WorkerThreshold = 0;
        QWidget page;
        PageBuild build(&page);
        std::vector<int> shown;
        for (int v : {1, 2})
            build.start<int>(*doc, [v] { return v; }, [&shown](int&& got) { shown.push_back(got); });
        QVERIFY(shown.empty());  // not yet: on a worker
        QVERIFY(build.isBusy());
        QCOMPARE(page.cursor().shape(), Qt::BusyCursor);
        QTRY_VERIFY(!build.isBusy());
        QCOMPARE(shown, std::vector<int>{2});  // the first was overtaken
        QVERIFY(page.cursor().shape() != Qt::BusyCursor);

        build.start<int>(*doc, [] { return 3; }, [&shown](int&& got) { shown.push_back(got); });
        build.cancel();  // e.g. another book: what comes is dropped
        QTRY_VERIFY(!build.isBusy());
        QCOMPARE(shown, std::vector<int>{2});
    }

    // Starts that come while a build runs (the keystrokes of a search) wait for it: one build of
    // the page at a time, the overtaken ones in between never run, and the newest is shown.
    void aBurstOfStartsRunsOneBuildAtATime() {
        PageBuild::WorkerThreshold = 0;
        QWidget page;
        PageBuild build(&page);
        struct Runs {
            std::atomic<int> now{0}, most{0};
            std::atomic<bool> started{false}, open{false};
            std::mutex mutex;
            std::vector<int> ran;
        };
        auto runs = std::make_shared<Runs>();
        std::vector<int> shown;
        const auto start = [&](int v) {
            build.start<int>(
                *doc,
                [runs, v] {
                    const int now = ++runs->now;
                    runs->most = std::max(runs->most.load(), now);
                    {
                        std::lock_guard lock(runs->mutex);
                        runs->ran.push_back(v);
                    }
                    runs->started = true;
                    while (v == 1 && !runs->open) std::this_thread::yield();
                    --runs->now;
                    return v;
                },
                [&shown](int&& got) { shown.push_back(got); });
        };
        start(1);
        QTRY_VERIFY(runs->started);
        for (int v : {2, 3, 4}) start(v);
        runs->open = true;
        QTRY_VERIFY(!build.isBusy());
        QCOMPARE(shown, std::vector<int>{4});
        QCOMPARE(runs->ran, (std::vector<int>{1, 4}));
        QCOMPARE(runs->most.load(), 1);
        QVERIFY(page.cursor().shape() != Qt::BusyCursor);

        // A cancel drops the start that waits, too.
        runs->open = false;
        start(1);
        QTRY_VERIFY(runs->now.load() == 1);
        start(5);
        build.cancel();
        runs->open = true;
        QTRY_VERIFY(!build.isBusy());
        QCOMPARE(shown, std::vector<int>{4});
        QCOMPARE(runs->ran, (std::vector<int>{1, 4, 1}));
    }

    // A result nobody shows (overtaken on its way, or held and then overtaken) is freed off the
    // window thread: a busy month's rows take a while to free.
    void aResultNobodyShowsIsFreedOffTheWindowThread() {
        PageBuild::WorkerThreshold = 0;
        QWidget page;
        PageBuild build(&page);
        struct Freed {
            std::mutex mutex;
            std::vector<std::thread::id> on;
        };
        auto freed = std::make_shared<Freed>();
        struct Rows {
            explicit Rows(std::shared_ptr<Freed> freed) : freed(std::move(freed)) {}
            Rows(const Rows&) = delete;
            std::shared_ptr<Freed> freed;
            ~Rows() {
                std::lock_guard lock(freed->mutex);
                freed->on.push_back(std::this_thread::get_id());
            }
        };
        auto open = std::make_shared<std::atomic<bool>>(false);
        int shown = 0;
        const auto start = [&](bool wait) {
            build.start<std::shared_ptr<Rows>>(
                *doc,
                [freed, open, wait] {
                    while (wait && !*open) std::this_thread::yield();
                    return std::make_shared<Rows>(freed);
                },
                [&shown](std::shared_ptr<Rows>&&) { ++shown; });
        };
        start(true);
        start(false);  // overtakes the first, which is dropped when it comes
        *open = true;
        QTRY_VERIFY(!build.isBusy());
        QCOMPARE(shown, 1);

        bool editing = true;
        build.holdWhile([&editing] { return editing; });
        start(false);
        QTRY_VERIFY(build.isHolding());
        build.cancel();  // the held result is dropped
        kit::waitForFreed();
        std::lock_guard lock(freed->mutex);
        QCOMPARE(freed->on.size(), size_t(3));  // the one shown is freed at its show's end
        QCOMPARE(std::count(freed->on.begin(), freed->on.end(), std::this_thread::get_id()), 1);
    }

    // A result that comes while the page's list is edited would end the edit: it waits until the
    // edit ends, unless a newer start or a cancel overtakes it meanwhile.
    void aResultWaitsWhileThePageIsEdited() {
        PageBuild::WorkerThreshold = 0;
        QWidget page;
        PageBuild build(&page);
        bool editing = true;
        build.holdWhile([&editing] { return editing; });
        std::vector<int> shown;
        const auto show = [&shown](int&& got) { shown.push_back(got); };
        build.start<int>(*doc, [] { return 1; }, show);
        QTRY_VERIFY(!build.isBusy());
        QVERIFY(shown.empty());
        QVERIFY(build.isHolding());
        build.resume();  // still editing
        QVERIFY(shown.empty());
        editing = false;
        build.resume();
        QCOMPARE(shown, std::vector<int>{1});
        QVERIFY(!build.isHolding());

        editing = true;
        build.start<int>(*doc, [] { return 2; }, show);
        QTRY_VERIFY(build.isHolding());
        build.start<int>(*doc, [] { return 3; }, show);  // the held 2 is overtaken
        QVERIFY(!build.isHolding());
        QTRY_VERIFY(build.isHolding());
        build.cancel();
        editing = false;
        build.resume();
        QCOMPARE(shown, std::vector<int>{1});
    }

    // A change on the window thread while a build holds the book's read lock and does not end
    // (it waits for a latch, checking for writers as every build's loops do) is stored at once:
    // the build gives way, and runs again after the change, so that the page shows it.
    void aChangeIsStoredWhileABuildHoldsTheBook() {
        PageBuild::WorkerThreshold = 0;
        QWidget page;
        PageBuild build(&page);
        struct Latch {
            std::atomic<int> attempts{0};
            std::atomic<bool> holding{false}, open{false}, ranOut{false};
        };
        auto latch = std::make_shared<Latch>();
        double shown = 0;
        doc->storage->beginAction(moxel::kActionEdit);
        build.start<double>(
            *doc,
            [doc = doc, latch, id = id] {
                const auto lock = doc->storage->readLock();
                if (latch->attempts++ == 0) {
                    latch->holding = true;
                    // A minute at most, so that a change that waits for the build fails the
                    // test rather than hanging it.
                    const auto deadline =
                        std::chrono::steady_clock::now() + std::chrono::minutes(1);
                    while (!latch->open) {
                        moxel::format::giveWayPoint();
                        if (std::chrono::steady_clock::now() > deadline) {
                            latch->ranOut = true;
                            break;
                        }
                        std::this_thread::yield();
                    }
                }
                return doc->transactions->get(id).sourceAmount;
            },
            [&shown](double&& got) { shown = got; });
        QTRY_VERIFY(latch->holding);

        moxel::Transaction edited = doc->transactions->get(id);
        edited.sourceAmount = 42;
        QVERIFY(doc->transactions->update(edited));
        QVERIFY2(!latch->ranOut, "the change waited for the build to end");
        latch->open = true;
        QTRY_VERIFY(!build.isBusy());
        QCOMPARE(latch->attempts.load(), 2);
        QCOMPARE(shown, 42.0);
    }
};

QTEST_MAIN(PageBuildTest)
#include "PageBuildTest.moc"
