// Keys typed into a window while it is busy, its page disabled, are handed on in the order typed
// once it is free again, with the focus back where it was: also a shortcut among them, and the
// keys after one that opens a dialog go to that dialog.

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "Typist.h"
#include "kit/BusyKeys.h"

class BusyKeysTest : public QObject {
    Q_OBJECT

    // A window with a page holding a field, and Ctrl+D opening a dialog with a field of its own.
    struct Window : QWidget {
        Window() {
            auto* layout = new QVBoxLayout(this);
            page = new QWidget(this);
            field = new QLineEdit(page);
            (new QVBoxLayout(page))->addWidget(field);
            layout->addWidget(page);
            auto* open = new QAction(this);
            open->setShortcut(Qt::CTRL | Qt::Key_D);
            addAction(open);
            connect(open, &QAction::triggered, this, [this] {
                QDialog dialog(this);
                auto* name = new QLineEdit(&dialog);
                (new QVBoxLayout(&dialog))->addWidget(name);
                QTimer done;
                connect(&done, &QTimer::timeout, &dialog, [&] {
                    if (name->text().size() == 2)
                        dialog.accept();
                });
                done.start(10);
                dialog.exec();
                typedInDialog = name->text();
            });
            keys = new kit::BusyKeys(*this);
        }
        // Busy as the main window is: the keys held, the page disabled.
        void busy(bool on) {
            if (on)
                keys->hold();
            page->setEnabled(!on);
            if (!on)
                keys->release();
        }
        QWidget* page;
        QLineEdit* field;
        kit::BusyKeys* keys;
        QString typedInDialog;
    };

  private slots:
    void keysTypedWhileBusyAreTypedOnceFreeWithTheFocusBack() {
        Window window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.field->setFocus();
        QVERIFY(typist::type("ab"));
        window.busy(true);
        QVERIFY(typist::type("cd"));
        QCOMPARE(window.field->text(), QString("ab"));
        window.busy(false);
        QTRY_COMPARE(window.field->text(), QString("abcd"));
        QCOMPARE(QApplication::focusWidget(), window.field);
        // Free again, keys go straight on.
        QVERIFY(typist::type("e"));
        QCOMPARE(window.field->text(), QString("abcde"));
    }

    void theKeysAfterAShortcutThatOpensADialogGoToIt() {
        Window window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.field->setFocus();
        window.busy(true);
        QVERIFY(typist::stroke(Qt::Key_D, Qt::ControlModifier));
        QVERIFY(typist::type("xy"));
        window.busy(false);
        QTRY_COMPARE(window.typedInDialog, QString("xy"));
        QCOMPARE(window.field->text(), QString());
    }

    // Busy within busy: the keys wait for the last to end.
    void nestedHoldsEndWithTheLast() {
        Window window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.field->setFocus();
        window.busy(true);
        window.keys->hold();
        QVERIFY(typist::type("q"));
        window.busy(false);
        typist::idle(30);
        QCOMPARE(window.field->text(), QString());
        window.keys->release();
        QTRY_COMPARE(window.field->text(), QString("q"));
    }
};

QTEST_MAIN(BusyKeysTest)
#include "BusyKeysTest.moc"
