// Keys the window system hands to a window that closed meanwhile: a dialog closed by the key
// before them (the server had already sent them to it). They go, in the order typed, to the window
// that takes the keyboard next: a dialog the closing one opens, or the window under it.

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "kit/StrayKeys.h"

namespace {

// A key as the window system hands it to `window`, whether that window is up or not.
void keyTo(QWindow* window, char c) {
    const auto key = Qt::Key(QChar::fromLatin1(c).toUpper().unicode());
    qt_handleKeyEvent(window, QEvent::KeyPress, key, Qt::NoModifier, QString(QChar::fromLatin1(c)));
    qt_handleKeyEvent(window, QEvent::KeyRelease, key, Qt::NoModifier,
                      QString(QChar::fromLatin1(c)));
}

// A window or dialog with one field.
template <class W>
QLineEdit* withField(W& widget) {
    auto* field = new QLineEdit(&widget);
    (new QVBoxLayout(&widget))->addWidget(field);
    return field;
}

bool showActive(QWidget& widget) {
    widget.show();
    widget.activateWindow();
    return QTest::qWaitForWindowActive(&widget);
}

}  // namespace

class StrayKeysTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { kit::keepKeysOfClosedWindows(*qApp); }

    void keysForAClosedDialogGoToTheDialogItOpens() {
        QWidget window;
        QLineEdit* under = withField(window);
        QVERIFY(showActive(window));
        QDialog closed(&window);
        withField(closed);
        QVERIFY(showActive(closed));
        QWindow* gone = closed.windowHandle();
        closed.hide();
        keyTo(gone, 'o');
        keyTo(gone, 'k');
        QDialog next(&window);
        QLineEdit* field = withField(next);
        next.setWindowModality(Qt::ApplicationModal);
        QVERIFY(showActive(next));
        QTRY_COMPARE(field->text(), QString("ok"));
        QCOMPARE(under->text(), QString());
    }

    void keysForAClosedDialogGoToTheWindowUnderItAheadOfTheNext() {
        QWidget window;
        QLineEdit* under = withField(window);
        QVERIFY(showActive(window));
        under->setFocus();
        QDialog closed(&window);
        withField(closed);
        QVERIFY(showActive(closed));
        QWindow* gone = closed.windowHandle();
        closed.hide();
        keyTo(gone, 'a');
        keyTo(gone, 'b');
        QVERIFY(showActive(window));
        keyTo(window.windowHandle(), 'c');
        QTRY_COMPARE(under->text(), QString("abc"));
    }

    // A key that closes a dialog and the keys after it, handed over while the dialog's loop is
    // still on its way out: those go to the window under it only once the code that ran the
    // dialog has gone on (it may still have to take in what the dialog said, such as a new name
    // the next key's OK needs), not before, in the middle of it.
    void keysAfterTheKeyThatClosesADialogWaitForItsCallerToGoOn() {
        QWidget window;
        QLineEdit* under = withField(window);
        QVERIFY(showActive(window));
        under->setFocus();
        QDialog dialog(&window);
        QLineEdit* name = withField(dialog);
        connect(name, &QLineEdit::returnPressed, &dialog, &QDialog::accept);
        dialog.setWindowModality(Qt::ApplicationModal);
        name->setFocus();
        bool typed = false;
        QTimer::singleShot(0, &dialog, [&] {
            dialog.activateWindow();
            if (!QTest::qWaitForWindowActive(&dialog) || dialog.focusWidget() != name)
                return dialog.reject();
            // Return closes the dialog; the window system gives the keys after it to the window
            // under it, which has the keyboard again.
            qt_handleKeyEvent(dialog.windowHandle(), QEvent::KeyPress, Qt::Key_Return,
                              Qt::NoModifier, QStringLiteral("\r"));
            keyTo(window.windowHandle(), 'a');
            keyTo(window.windowHandle(), 'b');
            typed = true;
            // Should the Return not have closed it.
            if (dialog.isVisible())
                dialog.reject();
        });
        dialog.exec();
        // What the dialog's caller does once it is closed.
        under->insert(QStringLiteral("|"));
        QVERIFY(typed);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QTRY_COMPARE(under->text(), QString("|ab"));
    }
};

QTEST_MAIN(StrayKeysTest)
#include "StrayKeysTest.moc"
