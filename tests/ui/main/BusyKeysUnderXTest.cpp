// A long change of the books on a real X server with a window manager (run by UnderX.sh), as a
// person meets it: the keys typed while it runs on its worker (sent through the server by
// xdotool) are taken from the window system at once, so that the window answers; they are held
// while the work goes on and then reach, in the order typed, where the focus was.

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "SampleBook.h"
#include "ShellFixture.h"
#include "UnderX.h"
#include "ui/common/BookWork.h"

namespace {

// The key presses the window thread took from the X server.
class PressesTaken : public QAbstractNativeEventFilter {
  public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType == "xcb_generic_event_t" &&
            (static_cast<xcb_generic_event_t*>(message)->response_type & 0x7f) == XCB_KEY_PRESS)
            ++count;
        return false;
    }
    int count = 0;
};

// The text of the key presses the focus widget received, in order.
class FocusTyped : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget())
            text += static_cast<QKeyEvent*>(event)->text();
        return false;
    }
    QString text;
};

}  // namespace

class BusyKeysUnderXTest : public QObject, ShellFixture {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (!initProgramUnderX())
            QSKIP("types through an X server: run by UnderX.sh");
    }
    void init() { initHome(); }
    void cleanup() { cleanupHome(); }

    void keysTypedWhileALongChangeRunsAreTakenAtOnceAndGoOnInOrder() {
        auto form = openSampleInActiveWindow(makeBook("Books.mfd"));
        QVERIFY(form);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        PressesTaken taken;
        qApp->installNativeEventFilter(&taken);

        // Typed once the work runs; the work goes on until the keys were taken, or for a few
        // seconds.
        std::atomic<bool> release{false};
        bool typed = false;
        int takenMeanwhile = -1;
        bool focusTypedMeanwhile = false;
        FocusTyped typedMeanwhile;
        qApp->installEventFilter(&typedMeanwhile);
        QElapsedTimer since;
        QTimer driver;
        connect(&driver, &QTimer::timeout, [&] {
            if (!typed) {
                typed = QProcess::execute("xdotool", {"type", "--delay", "40", "xyz"}) == 0;
                since.start();
                return;
            }
            if (taken.count >= 3 || since.elapsed() > 5000) {
                takenMeanwhile = taken.count;
                focusTypedMeanwhile = !typedMeanwhile.text.isEmpty();
                driver.stop();
                release = true;
            }
        });
        driver.start(20);
        const bool done = BookWork::Run<bool>(form.get(), [&release](std::atomic<int>&) {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return true;
        });
        qApp->removeEventFilter(&typedMeanwhile);
        QVERIFY(done);
        QVERIFY(typed);
        QCOMPARE(takenMeanwhile, 3);
        QVERIFY(!focusTypedMeanwhile);

        FocusTyped after;
        qApp->installEventFilter(&after);
        QTRY_COMPARE(after.text, QString("xyz"));
        qApp->removeEventFilter(&after);
        qApp->removeNativeEventFilter(&taken);
        QCOMPARE(QApplication::focusWidget(), focus);
        QVERIFY(!form->IsBusy());
    }
};

QTEST_MAIN(BusyKeysUnderXTest)
#include "BusyKeysUnderXTest.moc"
