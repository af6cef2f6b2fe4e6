// The X server the typing tests run on (UnderX.sh), as the typist meets it: a key the typist's
// process was held up on between its press and release (a busy machine) arrives once, as typed.
// With the server's key repeat on, a hold longer than its delay came as the key typed again and
// again: an amount typed 19.01 arrived as 199.01.

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Longer than an X server's usual key repeat delay (660 ms).
constexpr double kHeldSeconds = 0.8;

}  // namespace

class XServerKeysTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != "xcb")
            QSKIP("types through an X server: run by UnderX.sh");
    }

    void aKeyHeldUpBetweenItsPressAndReleaseArrivesOnce() {
        QWidget window;
        auto* field = new QLineEdit(&window);
        (new QVBoxLayout(&window))->addWidget(field);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());

        QProcess typist;
        typist.start(QStringLiteral("xdotool"),
                     {QStringLiteral("keydown"), QStringLiteral("9"), QStringLiteral("sleep"),
                      QString::number(kHeldSeconds), QStringLiteral("keyup"), QStringLiteral("9"),
                      QStringLiteral("key"), QStringLiteral("0")});
        QVERIFY(typist.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(typist.state() == QProcess::NotRunning, 10000);
        QCOMPARE(typist.exitCode(), 0);
        // The key after it tells that every key before it has been read.
        QTRY_VERIFY(field->text().endsWith(u'0'));
        QCOMPARE(field->text(), QStringLiteral("90"));
    }
};

QTEST_MAIN(XServerKeysTest)
#include "XServerKeysTest.moc"
