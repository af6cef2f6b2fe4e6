#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "kit/Worker.h"
#include "ui/common/BookWork.h"

// A long change of the books runs on a worker: the caller gets its result as from a call, while
// the window that asked takes no input and the main window is marked busy, and the event loop
// goes on meanwhile.
class BookWorkTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() {
        BookWork::SetWindowBusy = nullptr;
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
