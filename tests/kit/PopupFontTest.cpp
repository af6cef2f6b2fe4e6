// The pop-ups made from a window (menus, a drop-down list) show the window's font size, also
// after the size is chosen again.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include "kit/PopupFont.h"

class PopupFontTest : public QObject {
    Q_OBJECT

    static QFont sized(int points) {
        QFont font = QApplication::font();
        font.setPointSize(points);
        return font;
    }

  private slots:
    // Called once for the whole application, before any pop-up in the tests is made.
    void initTestCase() { kit::popupsTakeTheirParentsFont(*qApp); }

    void popupsTakeTheWindowsFontSize() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* box = new QComboBox(&window);
        box->addItems({"Cash", "Card"});
        layout->addWidget(box);
        auto* menu = new QMenu(&window);
        menu->addAction("Delete");
        // Five points above the application's size, so a pop-up that fell back to the application
        // font would fail the comparisons. The menu and the box already exist at this point.
        window.setFont(sized(QApplication::font().pointSize() + 5));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const int chosen = window.font().pointSize();
        QVERIFY(QApplication::font().pointSize() != chosen);

        menu->popup(window.mapToGlobal(QPoint()));
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->font().pointSize(), chosen);
        menu->close();
        box->showPopup();
        // The list of a combo box lives in a top-level container of its own, so window() gives
        // that container and not the window under test.
        QWidget* list = box->view()->window();
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->font().pointSize(), chosen);
        box->hidePopup();

        window.setFont(sized(chosen + 2));
        // Both pop-ups are closed now and are not opened again, so the new size must reach them
        // through this call alone.
        kit::popupsFollowFont(window);
        QCOMPARE(menu->font().pointSize(), chosen + 2);
        QCOMPARE(list->font().pointSize(), chosen + 2);
    }
};

QTEST_MAIN(PopupFontTest)
#include "PopupFontTest.moc"
