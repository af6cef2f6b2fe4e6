#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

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
