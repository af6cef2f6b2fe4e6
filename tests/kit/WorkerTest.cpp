#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <semaphore>
#include <stdexcept>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "kit/MemoryReturn.h"
#include "kit/Worker.h"

using kit::StopToken;
using kit::Worker;

class WorkerTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { QVERIFY(Worker::waitForIdle(10000)); }

    void theResultArrivesOnTheMainThread() {
        QObject window;
        QThread* workThread = nullptr;
        QThread* doneThread = nullptr;
        QString result;
        Worker::start<QString>(
            &window,
            [&workThread](const StopToken&) {
                workThread = QThread::currentThread();
                return QString("loaded");
            },
            [&](QString&& r) {
                doneThread = QThread::currentThread();
                result = r;
            });
        QTRY_COMPARE(result, QString("loaded"));
        QCOMPARE(doneThread, QCoreApplication::instance()->thread());
        QVERIFY(workThread != QCoreApplication::instance()->thread());
        QTRY_COMPARE(Worker::running(), 0);  // the registry let go of the ended thread
    }

    void aWindowClosedWhileTheWorkRunsGetsNoCallback() {
        auto* window = new QObject;
        std::binary_semaphore gate(0);
        bool called = false;
        Worker::start<int>(
            window,
            [&gate](const StopToken&) {
                gate.acquire();
                return 1;
            },
            [&called](int&&) { called = true; });
        delete window;
        gate.release();
        QVERIFY(Worker::waitForIdle(10000));
        QCoreApplication::sendPostedEvents();
        QVERIFY(!called);
    }

    void aWindowClosedAfterTheWorkEndedGetsNoCallback() {
        auto* window = new QObject;
        bool called = false;
        Worker::start<int>(
            window, [](const StopToken&) { return 1; }, [&called](int&&) { called = true; });
        QVERIFY(Worker::waitForIdle(10000));  // the result waits in the event queue
        delete window;
        QCoreApplication::sendPostedEvents();
        QVERIFY(!called);
    }

    void aResultJoinedByWaitForIdleIsStillDelivered() {
        QObject window;
        int result = 0;
        Worker::start<int>(
            &window, [](const StopToken&) { return 7; }, [&result](int&& r) { result = r; });
        QVERIFY(Worker::waitForIdle(10000));  // joins before the result was delivered
        QCoreApplication::sendPostedEvents();
        QCOMPARE(result, 7);
    }

    void aThrowingWorkDeliversADefaultResult() {
        QObject window;
        int result = -1;
        Worker::start<int>(
            &window, [](const StopToken&) -> int { throw std::runtime_error("no network"); },
            [&result](int&& r) { result = r; });
        QTRY_COMPARE(result, 0);
    }

    // A page's build runs a little below the window, which answers input meanwhile; other
    // background work below that.
    void eachPriorityRunsAtItsNice_data() {
        QTest::addColumn<int>("priority");
        QTest::addColumn<int>("nice");  // -1: the window thread's
        QTest::newRow("normal") << static_cast<int>(kit::Priority::Normal) << -1;
        QTest::newRow("lower") << static_cast<int>(kit::Priority::Lower) << 3;
        QTest::newRow("lowest") << static_cast<int>(kit::Priority::Lowest) << 10;
    }
    void eachPriorityRunsAtItsNice() {
        QFETCH(int, priority);
        QFETCH(int, nice);
        const int windows = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        QObject window;
        int seen = -100;
        Worker::start<int>(
            &window,
            [](const StopToken&) {
                return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
            },
            [&seen](int&& n) { seen = n; }, static_cast<kit::Priority>(priority));
        QTRY_VERIFY(seen != -100);
        QCOMPARE(seen, nice < 0 ? windows : nice);
        QCOMPARE(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), windows);
    }

    void stopRequestsReachTheWork() {
        QObject window;
        std::atomic<bool> started = false;
        std::atomic<int> nice = 0;
        int rounds = -1;
        Worker::start<int>(
            &window,
            [&started, &nice](const StopToken& stop) {
                nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
                started = true;
                int n = 0;
                while (!stop.stop_requested()) {
                    ++n;
                    QThread::yieldCurrentThread();
                }
                return n;
            },
            [&rounds](int&& r) { rounds = r; }, kit::Priority::Lowest);
        QTRY_VERIFY(started);
        QCOMPARE(nice.load(), 10);  // the lowest priority: below the others, not idle
        QCOMPARE(Worker::running(), 1);
        Worker::requestStopAll();
        QTRY_VERIFY(rounds >= 0);
    }

    // At the end of the program the work it may leave yields the processors to the work it
    // waits for: only the leavable work already started is lowered, at once, and work started
    // afterwards runs as asked.
    void lowerLeavableLowersOnlyTheLeavableWorkAlreadyStarted() {
        QObject window;
        const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        struct Run {
            std::binary_semaphore go{0};
            std::atomic<bool> started = false;
            std::atomic<int> nice = -100;
        };
        Run leavable, finishing, later;
        auto work = [](Run& run) {
            return [&run](const StopToken&) {
                run.started = true;
                run.go.acquire();
                run.nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
                return 0;
            };
        };
        Worker::start<int>(&window, work(leavable), [](int&&) {}, kit::Priority::Normal,
                           kit::AtExit::Leave);
        Worker::start<int>(&window, work(finishing), [](int&&) {}, kit::Priority::Normal,
                           kit::AtExit::Finish);
        QTRY_VERIFY(leavable.started && finishing.started);
        Worker::lowerLeavable();
        Worker::start<int>(&window, work(later), [](int&&) {}, kit::Priority::Normal,
                           kit::AtExit::Leave);
        for (Run* run : {&leavable, &finishing, &later}) run->go.release();
        QTRY_COMPARE(Worker::running(), 0);
        QCOMPARE(leavable.nice.load(), std::max(base, 10));
        QCOMPARE(finishing.nice.load(), base);
        QCOMPARE(later.nice.load(), base);
    }

    // While the window closes, work the end may leave is held, not started; work that must
    // finish starts as asked. Called off, the held work starts in order, save what a window gone
    // meanwhile asked for; at the end of the program it never runs.
    void leavableWorkAskedForWhileClosingIsHeldUntilTheCloseIsCalledOff() {
        QObject window;
        auto* gone = new QObject;
        std::vector<int> order;
        std::atomic<int> ran = 0;
        auto work = [&ran](int value) {
            return [&ran, value](const StopToken&) {
                ++ran;
                return value;
            };
        };
        Worker::holdLeavable();
        Worker::start<int>(&window, work(1), [&order](int&& r) { order.push_back(r); },
                           kit::Priority::Normal, kit::AtExit::Leave);
        Worker::start<int>(gone, work(2), [&order](int&& r) { order.push_back(r); },
                           kit::Priority::Normal, kit::AtExit::Leave);
        Worker::start<int>(&window, work(3), [&order](int&& r) { order.push_back(r); },
                           kit::Priority::Lowest, kit::AtExit::Leave);
        int saved = 0;
        Worker::start<int>(&window, work(4), [&saved](int&& r) { saved = r; });
        QCOMPARE(Worker::held(), 3);
        QTRY_COMPARE(saved, 4);
        QVERIFY(Worker::waitForIdle(10000));
        QCOMPARE(ran.load(), 1);  // only the work that must finish
        QVERIFY(order.empty());

        delete gone;
        Worker::startHeld();
        QCOMPARE(Worker::held(), 0);
        QVERIFY(Worker::waitForIdle(10000));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(ran.load(), 3);
        // Started in order on threads of their own, they may end in either order.
        std::sort(order.begin(), order.end());
        QCOMPARE(order, (std::vector<int>{1, 3}));

        // Held at the end of the program: the end does not wait for it, and it never runs.
        Worker::holdLeavable();
        Worker::start<int>(&window, work(5), [&order](int&& r) { order.push_back(r); },
                           kit::Priority::Normal, kit::AtExit::Leave);
        QVERIFY(Worker::endForExit(0));
        QCOMPARE(ran.load(), 3);
        Worker::startHeld();  // as a test goes on after it: the registry lives on
        QVERIFY(Worker::waitForIdle(10000));
        QCoreApplication::sendPostedEvents();
    }

    // The wait ends at its deadline while a worker still runs, and at once when the last ends.
    void waitForIdleHoldsItsDeadline() {
        QObject window;
        std::binary_semaphore release(0);
        int result = -1;
        Worker::start<int>(
            &window,
            [&release](const StopToken&) {
                release.acquire();
                return 7;
            },
            [&result](int&& r) { result = r; });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!Worker::waitForIdle(150));
        QVERIFY(clock.elapsed() >= 150);
        QVERIFY(!Worker::waitForIdle(0));
        QCOMPARE(Worker::running(), 1);
        release.release();
        QVERIFY(Worker::waitForIdle(10000));
        QCOMPARE(Worker::running(), 0);
        QTRY_COMPARE(result, 7);
    }

    // At the end of the program every worker is asked to stop; one that must finish is waited for
    // however long it takes, one that may be left only for the grace time.
    void theEndWaitsForWorkThatMustFinishAndNotForWorkThatMayBeLeft() {
        QObject window;
        std::atomic<bool> written = false;
        std::binary_semaphore release(0);
        Worker::start<int>(
            &window,
            [&written](const StopToken&) {
                QThread::msleep(300);
                written = true;
                return 1;
            },
            [](int&&) {});
        Worker::start<int>(
            &window,
            [&release](const StopToken&) {
                release.acquire();
                return 1;
            },
            [](int&&) {}, kit::Priority::Normal, kit::AtExit::Leave);
        QVERIFY(!Worker::endForExit(100));
        QVERIFY(written);
        QCOMPARE(Worker::running(), 2);  // nothing joined: the process ends around the one left
        release.release();
        QVERIFY(Worker::waitForIdle(10000));

        // One that may be left and stops when asked is joined like any other.
        bool stopped = false;
        Worker::start<bool>(
            &window,
            [](const StopToken& stop) {
                while (!stop.stop_requested()) QThread::msleep(1);
                return true;
            },
            [&stopped](bool&& r) { stopped = r; }, kit::Priority::Normal, kit::AtExit::Leave);
        QVERIFY(Worker::endForExit(10000));
        QCOMPARE(Worker::running(), 0);
        QCoreApplication::sendPostedEvents();
        QVERIFY(stopped);
    }

    void manyWorkersDeliverEachResultOnce() {
        QObject window;
        int sum = 0, calls = 0;
        for (int i = 1; i <= 20; ++i)
            Worker::start<int>(
                &window, [i](const StopToken&) { return i; },
                [&](int&& r) {
                    sum += r;
                    ++calls;
                });
        QTRY_COMPARE(calls, 20);
        QCOMPARE(sum, 210);
    }

    // Freed memory is given back once no worker runs, not while one still does, and not
    // again and again for every worker of a burst.
    void freedMemoryIsGivenBackOnceTheLastWorkerEnded() {
        kit::MemoryReturn& memory = kit::MemoryReturn::instance();
        QVERIFY(memory.waitForIdle(10000));
        std::atomic<int> passes{0};
        memory.setGiveBack([&passes] { ++passes; });
        QObject window;
        std::binary_semaphore release(0);
        int ended = 0;
        Worker::start<int>(
            &window,
            [&release](const StopToken&) {
                release.acquire();
                return 1;
            },
            [&ended](int&&) { ++ended; });
        for (int i = 0; i < 5; ++i)
            Worker::start<int>(
                &window, [](const StopToken&) { return 1; }, [&ended](int&&) { ++ended; });
        QTRY_COMPARE(ended, 5);
        QTRY_COMPARE(Worker::running(), 1);
        QVERIFY(memory.waitForIdle(10000));
        QCOMPARE(passes.load(), 0);

        release.release();
        QTRY_COMPARE(Worker::running(), 0);
        QVERIFY(memory.waitForIdle(10000));
        QCOMPARE(passes.load(), 1);
        memory.setGiveBack({});
    }

    // A large free must not raise the bar: the block after it still gets a mapping of its own.
    // (Under the thread checker the allocator is not the system's.)
    void largeBlocksKeepMappingsOfTheirOwnAfterALargeFree() {
#if defined(__GLIBC__) && !defined(__SANITIZE_THREAD__)
        kit::MemoryReturn::mapLargeBlocksApart();
        constexpr size_t kBig = size_t{8} << 20;
        void* big = std::malloc(kBig);
        QVERIFY(big);
        std::memset(big, 1, kBig);
        std::free(big);
        const size_t before = mallinfo2().hblks;
        void* block = std::malloc(kit::MemoryReturn::kLargeBlockBytes + 4096);
        QVERIFY(block);
        const size_t during = mallinfo2().hblks;
        std::free(block);
        QCOMPARE(during, before + 1);
#else
        QSKIP("the system's allocator only");
#endif
    }

    // A pass holds the window thread's pool: it waits until that thread sleeps, but not forever.
    void aPassWaitsForTheWindowToSleep() {
        std::atomic<int> passes{0}, checks{0};
        std::atomic<bool> asleep{false};
        kit::MemoryReturn memory([&passes] { ++passes; });
        memory.setWindowAsleep(
            [&] {
                ++checks;
                return asleep.load();
            },
            600000);
        memory.request();
        QTRY_VERIFY(checks.load() > 2 * kit::MemoryReturn::kQuietPolls);
        QVERIFY(!memory.waitForIdle(0));
        QCOMPARE(passes.load(), 0);
        asleep = true;
        QVERIFY(memory.waitForIdle(10000));
        QCOMPARE(passes.load(), 1);
    }
    void aWindowThatNeverSleepsStillGetsItsPass() {
        std::atomic<int> passes{0};
        kit::MemoryReturn memory([&passes] { ++passes; });
        memory.setWindowAsleep([] { return false; }, 50);
        memory.request();
        QVERIFY(memory.waitForIdle(10000));
        QCOMPARE(passes.load(), 1);
    }

    void requestsDuringAPassAreServedByOneMorePass() {
        std::binary_semaphore entered(0), release(0);
        std::atomic<int> passes{0};
        kit::MemoryReturn memory([&] {
            if (passes++ == 0) {
                entered.release();
                release.acquire();
            }
        });
        memory.request();
        entered.acquire();
        for (int i = 0; i < 10; ++i) memory.request();
        QVERIFY(!memory.waitForIdle(0));
        release.release();
        QVERIFY(memory.waitForIdle(10000));
        QCOMPARE(passes.load(), 2);
        QCOMPARE(memory.passes(), uint64_t{2});
    }
};

QTEST_GUILESS_MAIN(WorkerTest)
#include "WorkerTest.moc"
