#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include "Typist.h"
#include "ui/common/PopupListEx.h"

// A picker as the pickers are built: an edit box whose list of matches drops down under it.
class Picker : public QWidget {
  public:
    Picker() {
        auto* layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        layout->addWidget(edit);
        menu = new QMenu(this);
        menu->addAction("Food");
        menu->addAction("&Rent");  // answers to R
    }
    void dropDown() { menu->popup(edit->mapToGlobal(QPoint(0, edit->height()))); }
    QLineEdit* edit;
    QMenu* menu;
};

class PopupListTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Picker> picker;

  private slots:
    void init() {
        TPopupListEx::Instance().TrackedMenu = nullptr;
        picker = std::make_unique<Picker>();
        picker->show();
        picker->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(picker.get()));
        picker->edit->setFocus();
        picker->edit->setText("Fo");
    }
    void cleanup() { picker.reset(); }

    void aLetterTypedIntoTheTrackedMenuGoesOnInTheEdit() {
        picker->dropDown();
        TPopupListEx::Instance().TrackedMenu = picker->menu;
        QTRY_VERIFY(picker->menu->isVisible());
        QTest::keyClick(picker->menu, Qt::Key_X, Qt::NoModifier);
        QTRY_VERIFY(!picker->menu->isVisible());
        QTRY_COMPARE(picker->edit->text(), QString("Fox"));
    }

    // On a busy machine the window system can take the keyboard focus from the window for a
    // moment while the list comes and goes, and Qt leaves no widget with the focus; the matches
    // of the next letter open the list meanwhile. A letter typed into it (the server sends it to
    // the list's window, which holds the keyboard) goes on in the edit box it belongs to, not
    // nowhere.
    void aLetterTypedWhileTheWindowHasLostTheFocusGoesOnInTheEdit() {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QApplication::setActiveWindow(nullptr);
        QT_WARNING_POP
        QTRY_VERIFY(!QApplication::focusWidget());
        picker->dropDown();
        TPopupListEx::Instance().TrackedMenu = picker->menu;
        QTRY_VERIFY(picker->menu->isVisible());
        QWindow* list = picker->menu->windowHandle();
        QVERIFY(list);
        qt_handleKeyEvent(list, QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
        qt_handleKeyEvent(list, QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "x");
        QTRY_VERIFY(!picker->menu->isVisible());
        QCOMPARE(picker->edit->text(), QString("Fox"));
    }

    // The keys that correct what was typed go on in the edit box too, while nobody moved into
    // the list: a menu would drop them ("Taea" for "Tea", "Bank feesShipping" for "Shipping").
    void keysThatCorrectTheTextGoOnInTheEdit_data() {
        QTest::addColumn<QList<QKeyCombination>>("keys");
        QTest::addColumn<QString>("edited");
        QTest::newRow("Backspace") << QList<QKeyCombination>{Qt::Key_Backspace} << "F";
        QTest::newRow("Ctrl+A and a letter")
            << QList<QKeyCombination>{Qt::CTRL | Qt::Key_A, Qt::Key_X} << "x";
        QTest::newRow("Left and a letter") << QList<QKeyCombination>{Qt::Key_Left, Qt::Key_X}
                                           << "Fxo";
        QTest::newRow("Home and Delete") << QList<QKeyCombination>{Qt::Key_Home, Qt::Key_Delete}
                                         << "o";
    }
    void keysThatCorrectTheTextGoOnInTheEdit() {
        QFETCH(QList<QKeyCombination>, keys);
        QFETCH(QString, edited);
        picker->dropDown();
        TPopupListEx::Instance().TrackedMenu = picker->menu;
        QTRY_VERIFY(picker->menu->isVisible());
        for (const QKeyCombination key : keys) {
            // The window system gives the window the keyboard back once the list is gone (the
            // offscreen one leaves no window with it).
            if (!picker->menu->isVisible() && !picker->isActiveWindow()) {
                picker->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(picker.get()));
            }
            const QString text = key.key() == Qt::Key_X ? QStringLiteral("x") : QString();
            QVERIFY(typist::stroke(key.key(), key.keyboardModifiers(), text));
        }
        QCOMPARE(picker->edit->text(), edited);
        QVERIFY(!picker->menu->isVisible());
    }

    // Once the user moved into the list, its own keys walk it.
    void theListKeepsItsKeysOnceMovedInto() {
        picker->dropDown();
        TPopupListEx::Instance().TrackedMenu = picker->menu;
        QTRY_VERIFY(picker->menu->isVisible());
        QVERIFY(typist::stroke(Qt::Key_Down));
        QVERIFY(typist::stroke(Qt::Key_Left));
        QVERIFY(typist::stroke(Qt::Key_Down));
        QVERIFY(picker->menu->isVisible());
        QCOMPARE(picker->menu->activeAction(), picker->menu->actions().last());
        QCOMPARE(picker->edit->text(), QString("Fo"));
        picker->menu->close();
    }

    void aLetterOfAnItemStaysWithTheMenu() {
        picker->dropDown();
        TPopupListEx::Instance().TrackedMenu = picker->menu;
        QTRY_VERIFY(picker->menu->isVisible());
        QTest::keyClick(picker->menu, Qt::Key_R, Qt::NoModifier);
        QCoreApplication::processEvents();
        QCOMPARE(picker->edit->text(), QString("Fo"));
    }

    void otherMenusKeepTheirOwnHandling() {
        picker->dropDown();  // never tracked
        QTRY_VERIFY(picker->menu->isVisible());
        QTest::keyClick(picker->menu, Qt::Key_X, Qt::NoModifier);
        QCoreApplication::processEvents();
        QVERIFY(picker->menu->isVisible());
        QCOMPARE(picker->edit->text(), QString("Fo"));
        picker->menu->close();
    }

    void aDestroyedMenuIsNoLongerTracked() {
        auto* menu = new QMenu;
        TPopupListEx::Instance().TrackedMenu = menu;
        delete menu;
        QVERIFY(TPopupListEx::Instance().TrackedMenu.isNull());
    }
};

QTEST_MAIN(PopupListTest)
#include "PopupListTest.moc"
