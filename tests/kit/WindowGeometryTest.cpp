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
        QTest::newRow("wider than the screen")
            << QSize(2500, 700) << QSize(400, 300) << QSize(1920, 1080) << QSize(1920, 700);
        QTest::newRow("taller than the screen")
            << QSize(1100, 1400) << QSize(400, 300) << QSize(1920, 1080) << QSize(1100, 1080);
        QTest::newRow("below the minimum")
            << QSize(100, 50) << QSize(400, 300) << QSize(1920, 1080) << QSize(400, 300);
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

    void aSavedSizeIsRestored() {
        IniFile ini(dir.filePath("a.ini"));
        QWidget window;
        window.resize(450, 350);
        WindowGeometry::save(window, ini, "UserWindow");
        QCOMPARE(ini.readInt(u"UserWindow", u"windowWidth", 0), 450);
        QCOMPARE(ini.readInt(u"UserWindow", u"windowHeight", 0), 350);
        QWidget again;
        WindowGeometry::restore(again, ini, "UserWindow", {500, 400});
        QCOMPARE(again.size(), QSize(450, 350));
    }

    void restoreFallsBackAndClamps() {
        IniFile ini(dir.filePath("b.ini"));
        QWidget window;
        WindowGeometry::restore(window, ini, "AccountWindow", {500, 400});
        QCOMPARE(window.size(), QSize(500, 400));  // nothing stored

        ini.writeInt(u"AccountWindow", u"windowWidth", -20);
        ini.writeString(u"AccountWindow", u"windowHeight", u"tall");
        WindowGeometry::restore(window, ini, "AccountWindow", {500, 400});
        QCOMPARE(window.size(), QSize(500, 400));

        ini.writeInt(u"AccountWindow", u"windowWidth", 100000);
        ini.writeInt(u"AccountWindow", u"windowHeight", 10);
        window.setMinimumSize(300, 200);
        WindowGeometry::restore(window, ini, "AccountWindow", {500, 400});
        const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
        QCOMPARE(window.size(), QSize(room.width(), 200));
    }
};

QTEST_MAIN(WindowGeometryTest)
#include "WindowGeometryTest.moc"
