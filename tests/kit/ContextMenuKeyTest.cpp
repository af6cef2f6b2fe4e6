// Shift+F10 opens the context menu of the focus, as the Menu key does: a list's at its current
// row, an edit's own menu; F10 alone opens nothing.

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "kit/ContextMenuKey.h"

class ContextMenuKeyTest : public QObject {
    Q_OBJECT

    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        // focusWidget() is null while nothing has the focus, so the test waits for the focus to
        // arrive before it calls this.
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

  private slots:
    void initTestCase() {
        kit::openContextMenusOnShiftF10(*qApp);
        kit::openContextMenusOnShiftF10(*qApp);  // once is enough: one menu per key
    }

    void shiftF10OpensTheFocusedWidgetsMenu() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* list = new QTreeWidget(&window);
        auto* edit = new QLineEdit(&window);
        layout->addWidget(list);
        layout->addWidget(edit);
        for (const char* name : {"Cash", "Card", "Savings"})
            list->addTopLevelItem(new QTreeWidgetItem(QStringList{name}));
        // With this policy the list emits a signal instead of opening a menu, so requests can be
        // counted with no popup in the way.
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        QSignalSpy asked(list, &QWidget::customContextMenuRequested);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        list->setFocus();
        list->setCurrentItem(list->topLevelItem(2));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));

        // F10 alone goes first, while the count is still zero.
        press(Qt::Key_F10, Qt::NoModifier);
        QCOMPARE(asked.count(), 0);
        press(Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(asked.count(), 1);
        // The position is in the viewport's coordinates, as itemAt() expects. The third row is
        // current, so a menu placed at the top of the list would hit "Cash" and fail.
        const QPoint at = asked.at(0).at(0).toPoint();
        QCOMPARE(list->itemAt(at), list->topLevelItem(2));

        edit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit));
        press(Qt::Key_F10, Qt::ShiftModifier);
        // The edit keeps the default policy and opens a real popup, which is closed before the
        // last check that the list was not asked again.
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        QApplication::activePopupWidget()->close();
        QCOMPARE(asked.count(), 1);
    }
};

QTEST_MAIN(ContextMenuKeyTest)
#include "ContextMenuKeyTest.moc"
