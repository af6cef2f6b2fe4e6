/*
 * Checks how a window's size is stored and brought back, and the arithmetic underneath: clamping a
 * size, centring it with its frame, and the room a frame leaves. The arithmetic tests pass plain
 * sizes and rectangles, so they do not depend on the screen. The save and restore tests use real
 * widgets, each with an ini file of its own in a temporary directory that goes away with the test
 * object.
 */
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "kit/IniFile.h"
#include "kit/WindowGeometry.h"

using kit::IniFile;
using kit::WindowGeometry;

class WindowGeometryTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

  private slots:
    void clamp_data() {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QSize>("min");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("fits") << QSize(1100, 700) << QSize(400, 300) << QSize(1920, 1080)
                              << QSize(1100, 700);
        // Width and height are limited separately: 2500 comes down to 1920 while 700 stays.
        QTest::newRow("wider than the screen")
            << QSize(2500, 700) << QSize(400, 300) << QSize(1920, 1080) << QSize(1920, 700);
        QTest::newRow("taller than the screen")
            << QSize(1100, 1400) << QSize(400, 300) << QSize(1920, 1080) << QSize(1100, 1080);
        QTest::newRow("below the minimum")
            << QSize(100, 50) << QSize(400, 300) << QSize(1920, 1080) << QSize(400, 300);
        // The minimum wins over the screen: 1100 by 700 is first cut to 800 by 600, then raised to
        // 900 by 650, larger than the screen.
        QTest::newRow("minimum above a small screen")
            << QSize(1100, 700) << QSize(900, 650) << QSize(800, 600) << QSize(900, 650);
        QTest::newRow("no minimum") << QSize(1, 1) << QSize(0, 0) << QSize(800, 600) << QSize(1, 1);
    }
    void clamp() {
        QFETCH(QSize, stored);
        QFETCH(QSize, min);
        QFETCH(QSize, screen);
        QFETCH(QSize, expected);
        QCOMPARE(WindowGeometry::clamp(stored, min, screen), expected);
    }

    // A restored window must fit with its frame: a client as high as the screen runs off it by
    // the title bar.
    void centredWithinTheAvailableArea_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("target");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        const QRect screen(0, 0, 1600, 1000);
        QTest::newRow("centred") << QSize(600, 400) << QMargins() << screen << screen
                                 << QRect(500, 300, 600, 400);
        // The client area is centred, not the frame: y is 100 + (300 - 100) / 2 = 200, with the 30
        // of the title bar left out. The frame matters only when it would leave the available
        // area.
        QTest::newRow("on an owner")
            << QSize(200, 100) << QMargins(0, 30, 0, 0) << QRect(100, 100, 400, 300) << screen
            << QRect(200, 200, 200, 100);
        // Centring alone gives y = (1000 - 970) / 2 = 15, too little for a title bar of 30, so y
        // becomes 30 and the bottom lands exactly on 1000.
        QTest::newRow("as high as the area: moved below the title bar")
            << QSize(1066, 970) << QMargins(0, 30, 0, 0) << screen << screen
            << QRect(267, 30, 1066, 970);
        // Centring gives 1400, 850. The right edge allows at most 1600 - 2 - 300 = 1298 and the
        // bottom 1000 - 2 - 200 = 798.
        QTest::newRow("owner near the edge: kept inside")
            << QSize(300, 200) << QMargins(2, 20, 2, 2) << QRect(1500, 900, 100, 100) << screen
            << QRect(1298, 798, 300, 200);
        // When both edges cannot be kept, the top left one wins, so the title bar stays in reach:
        // x = 0 + 2 and y = 40 + 20.
        QTest::newRow("larger than the area: its top left")
            << QSize(1800, 1100) << QMargins(2, 20, 2, 2) << screen << QRect(0, 40, 1600, 960)
            << QRect(2, 60, 1800, 1100);
    }
    void centredWithinTheAvailableArea() {
        QFETCH(QSize, size);
        QFETCH(QMargins, frame);
        QFETCH(QRect, target);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        QCOMPARE(WindowGeometry::centred(size, frame, target, available), expected);
    }

    void theRoomLeavesSpaceForTheFrame() {
        QCOMPARE(WindowGeometry::room({0, 0, 1066, 666}, {0, 25, 0, 0}), QSize(1066, 641));
        // 10 - 25 would be negative; the height stops at 0.
        QCOMPARE(WindowGeometry::room({0, 0, 100, 10}, {0, 25, 0, 0}), QSize(100, 0));
        // Before it is shown, a window reserves room for a title bar.
        QWidget window;
        QVERIFY(WindowGeometry::frameMargins(window).top() > 0);
    }

    void aSavedSizeIsRestored() {
        IniFile ini(dir.filePath("a.ini"));
        QWidget window;
        window.resize(450, 350);
        WindowGeometry::save(window, ini, "UserWindow");
        QCOMPARE(ini.readInt(u"UserWindow", u"windowWidth", 0), 450);
        QCOMPARE(ini.readInt(u"UserWindow", u"windowHeight", 0), 350);
        QWidget again;
        // The fallback differs from the saved size in both directions, so getting 450 by 350 shows
        // that the file was read.
        WindowGeometry::restore(again, ini, "UserWindow", {500, 400});
        QCOMPARE(again.size(), QSize(450, 350));
    }

    void restoreFallsBackAndClamps() {
        IniFile ini(dir.filePath("b.ini"));
        QWidget window;
        WindowGeometry::restore(window, ini, "AccountWindow", {500, 400});
        QCOMPARE(window.size(), QSize(500, 400));  // nothing stored

        // A negative number and a text that is no number both count as nothing stored, which gives
        // 500 by 400 again.
        ini.writeInt(u"AccountWindow", u"windowWidth", -20);
        ini.writeString(u"AccountWindow", u"windowHeight", u"tall");
        WindowGeometry::restore(window, ini, "AccountWindow", {500, 400});
        QCOMPARE(window.size(), QSize(500, 400));

        ini.writeInt(u"AccountWindow", u"windowWidth", 100000);
        ini.writeInt(u"AccountWindow", u"windowHeight", 10);
        // Has to be set before restoring, as it is the lower limit for the stored height: 10
        // becomes 200.
        window.setMinimumSize(300, 200);
        WindowGeometry::restore(window, ini, "AccountWindow", {500, 400});
        // The expected width is worked out from the actual screen, since its size depends on where
        // the test runs. The width of 100000 is cut to the room inside the frame, not to the full
        // available width.
        const QSize room =
            WindowGeometry::room(QGuiApplication::primaryScreen()->availableGeometry(),
                                 WindowGeometry::frameMargins(window));
        QCOMPARE(window.size(), QSize(room.width(), 200));
    }
};

QTEST_MAIN(WindowGeometryTest)
#include "WindowGeometryTest.moc"
