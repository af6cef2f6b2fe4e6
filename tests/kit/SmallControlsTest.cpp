// The pickers' menu, the buttoned edit, the nullable date, columns fitted to their cells and
// printing a tree to a PDF.

#include <QApplication>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "RowTable.h"
#include "kit/ButtonKeys.h"
#include "kit/ButtonedEdit.h"
#include "kit/ColumnFit.h"
#include "kit/Drawing.h"
#include "kit/DrawnMenu.h"
#include "kit/NodeTreeView.h"
#include "kit/NullableDateEdit.h"
#include "kit/PrintJob.h"
#include "kit/TextRecorder.h"

using namespace kit;

class SmallControlsTest : public QObject {
    Q_OBJECT

  private slots:
    void menuKeepsItsRowsInOrder() {
        DrawnMenu menu;
        auto a = std::make_shared<moxel::Node>(406, 1);
        a->name = "Food";
        auto b = std::make_shared<moxel::Node>(406, 2);
        b->name = "Rent";
        menu.addRow(a, 1);
        menu.addRow(b, 0);
        QCOMPARE(menu.actions().size(), 2);
        QCOMPARE(DrawnMenu::rowOf(menu.actions()[0]), a);
        QCOMPARE(DrawnMenu::rowOf(menu.actions()[1])->id, int64_t(2));
        QCOMPARE(DrawnMenu::markOf(menu.actions()[0]), 1);
        QCOMPARE(menu.actions()[1]->text(), QString("Rent"));
        QVERIFY(!DrawnMenu::rowOf(nullptr));
    }

    void aLetterTypedIntoTheMenuLandsInTheEdit() {
        QWidget window;
        auto* edit = new ButtonedEdit(&window);
        edit->setSelectAllOnEnter(true);
        edit->setText("Fo");
        edit->setCursorPosition(2);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DrawnMenu menu(&window);
        menu.addRow(std::make_shared<moxel::Node>(406, 1), 1);
        menu.setTypingTarget(edit);
        menu.popupUnder(edit);
        QTRY_VERIFY(menu.isVisible());
        QTest::keyClick(&menu, Qt::Key_O, Qt::NoModifier);
        QTRY_VERIFY(!menu.isVisible());
        QCOMPARE(edit->text(), QString("Foo"));  // typed on, not replacing the text
    }

    // Keys that come in one burst right after the focus (a busy machine hands them over
    // together) all land: the select-all on entry never swallows what was typed first.
    void keysTypedRightAfterEnteringAreKept_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("tab") << "tab";
        QTest::newRow("click") << "click";
        QTest::newRow("shortcut") << "shortcut";
    }
    void keysTypedRightAfterEnteringAreKept() {
        QFETCH(QString, how);
        QWidget window;
        auto* before = new QLineEdit(&window);
        auto* edit = new ButtonedEdit(&window);
        edit->setSelectAllOnEnter(true);
        edit->setText("Old");
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const auto enter = [&] {
            before->setFocus();
            if (how == "click")
                QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
            else
                edit->setFocus(how == "tab" ? Qt::TabFocusReason : Qt::ShortcutFocusReason);
        };
        enter();
        // The burst, before the event loop runs again; then the rest at a typist's pace.
        for (QChar c : QString("Ren")) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key(c.toUpper().unicode()), Qt::NoModifier, c);
            QApplication::sendEvent(edit, &press);
        }
        QTest::keyClick(edit, Qt::Key_T, Qt::NoModifier, 20);
        QCOMPARE(edit->text(), QString("Rent"));
        // Entering again selects the whole text, ready to be replaced.
        enter();
        QTRY_COMPARE(edit->selectedText(), QString("Rent"));
        // Coming back to the window keeps the caret where it was.
        edit->setCursorPosition(2);
        QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(edit, &back);
        QVERIFY(!edit->hasSelectedText());
    }

    // The window losing the keyboard for a while (to another window, or a moment while the
    // window system moves it) is no leaving of the edit: its owner does not take in or redo what
    // was typed so far, and the text and caret are as they were when the keyboard comes back.
    void theWindowLosingTheKeyboardIsNoLeaving() {
        QWidget window;
        auto* edit = new ButtonedEdit(&window);
        auto* next = new QLineEdit(&window);
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(next);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        int left = 0;
        connect(edit, &ButtonedEdit::left, this, [&left] { ++left; });
        edit->setFocus(Qt::TabFocusReason);
        edit->setText("12");
        edit->setSelection(0, 1);
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QApplication::setActiveWindow(nullptr);
        QTRY_VERIFY(!QApplication::focusWidget());
        QApplication::setActiveWindow(&window);
        QT_WARNING_POP
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(left, 0);
        QCOMPARE(edit->text(), QString("12"));
        QCOMPARE(edit->selectedText(), QString("1"));
        // Going to another field is leaving.
        next->setFocus(Qt::TabFocusReason);
        QCOMPARE(left, 1);
    }

    // Space presses a button as it goes down: once, whenever the release comes (after the next
    // key, or after the window lost the keyboard a moment, which made Qt forget the press).
    // A button with a menu of its own keeps Qt's way.
    void spacePressesAButtonAsItGoesDown() {
        kit::buttonsPressedAsTheirKeyGoesDown(*qApp);
        QWidget window;
        auto* button = new QToolButton(&window);
        auto* next = new QLineEdit(&window);
        auto* withMenu = new QToolButton(&window);
        withMenu->setMenu(new QMenu(withMenu));
        auto* layout = new QHBoxLayout(&window);
        for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(next),
                           static_cast<QWidget*>(withMenu)})
            layout->addWidget(w);
        int clicks = 0;
        connect(button, &QToolButton::clicked, this, [&clicks] { ++clicks; });
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        button->setFocus(Qt::TabFocusReason);
        QTest::keyPress(button, Qt::Key_Space);
        QCOMPARE(clicks, 1);
        // The next key before the release: the press was done first.
        QTest::keyClick(button, Qt::Key_Tab);
        QTest::keyRelease(next, Qt::Key_Space);
        QCOMPARE(clicks, 1);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyPress(button, Qt::Key_Space);
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QApplication::setActiveWindow(nullptr);
        QApplication::setActiveWindow(&window);
        QT_WARNING_POP
        QTest::keyRelease(button, Qt::Key_Space);
        QCOMPARE(clicks, 2);
        // Held down, the key presses once, not at each repeat.
        QTest::keyPress(button, Qt::Key_Space);
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
        QApplication::sendEvent(button, &repeat);
        QTest::keyRelease(button, Qt::Key_Space);
        QCOMPARE(clicks, 3);
        int shown = 0;
        connect(withMenu, &QToolButton::pressed, this, [&shown] { ++shown; });
        withMenu->setFocus(Qt::TabFocusReason);
        QTest::keyPress(withMenu, Qt::Key_Space);
        QCOMPARE(shown, 1);
        QTest::keyRelease(withMenu, Qt::Key_Space);
    }

    void buttonsSignalTheirClicks() {
        ButtonedEdit edit;
        int clicks = 0;
        connect(&edit, &ButtonedEdit::rightButtonClicked, [&clicks] { ++clicks; });
        edit.setRightButton("drop-down", true);
        QVERIFY(edit.actions().contains(edit.rightButton()));
        edit.rightButton()->trigger();
        QCOMPARE(clicks, 1);
        edit.setRightButton("drop-down", false);
        QVERIFY(!edit.actions().contains(edit.rightButton()));
    }

    void nullableDateKeepsItsDateWhileEmpty() {
        for (auto mode : {NullableDateEdit::CheckBox, NullableDateEdit::ClearButton}) {
            NullableDateEdit edit(mode);
            edit.setDate(QDate(2026, 2, 3));
            QVERIFY(!edit.isNull());
            edit.setNull(true);
            QVERIFY(edit.isNull());
            QVERIFY(!edit.date().isValid());
            edit.setNull(false);
            QCOMPARE(edit.date(), QDate(2026, 2, 3));
            edit.setDate(QDate());
            QVERIFY(edit.isNull());
        }
        NullableDateEdit cleared(NullableDateEdit::ClearButton);
        cleared.findChild<QToolButton*>("ClearButton")->click();
        QVERIFY(cleared.isNull());
    }

    // A date field fitted to its widest date shows a long date with its seconds whole at the
    // least width its window gives it, with a calendar button or spin arrows, at the default
    // size and at font size 11.
    void aFittedDateFieldShowsItsDateWhole_data() {
        QTest::addColumn<bool>("popup");
        QTest::addColumn<int>("pointSize");
        QTest::newRow("calendar button, default size") << true << 0;
        QTest::newRow("calendar button, font size 11") << true << 11;
        QTest::newRow("spin arrows, default size") << false << 0;
        QTest::newRow("spin arrows, font size 11") << false << 11;
    }
    void aFittedDateFieldShowsItsDateWhole() {
        QFETCH(bool, popup);
        QFETCH(int, pointSize);
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* field = new QDateTimeEdit(&window);
        field->setCalendarPopup(popup);
        field->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat) + u' ' +
                                QLocale().timeFormat(QLocale::ShortFormat));
        Utils::FitDateField(*field);
        layout->addWidget(field);
        if (pointSize) {
            QFont font = window.font();
            font.setPointSize(pointSize);
            window.setFont(font);
        }
        field->setDateTime(QDateTime(QDate(QDate::currentDate().year(), 9, 23), QTime(0, 0)));
        window.resize(1, 1);  // as narrow as the field lets it be
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(field->width(), field->minimumWidth());
        field->clearFocus();  // a chosen section is drawn again over the text, clipped to itself
        TextRecorder recorder(window.size());
        window.render(&recorder, QPoint(), QRegion(), QWidget::DrawChildren);
        bool found = false;
        for (const TextRecorder::Text& seen : recorder.texts()) {
            if (seen.text.trimmed() != field->text())
                continue;
            found = true;
            QVERIFY2(seen.shown.left() <= seen.drawn.left() + 1 &&
                         seen.drawn.right() <= seen.shown.right() + 1,
                     qPrintable(QStringLiteral("\"%1\" %2 px wide in %3")
                                    .arg(field->text())
                                    .arg(seen.drawn.width())
                                    .arg(seen.shown.intersected(seen.drawn).width())));
        }
        QVERIFY2(found, qPrintable(field->text()));
    }

    void columnsWidenToWhatTheirCellsDraw() {
        NodeTreeView view;
        view.columns().add({9, "Name"});
        view.columns().add({403, "Amount of the year", Qt::AlignRight | Qt::AlignVCenter});
        auto root = RowTable{{0, 1, {{9, "Groceries"}, {403, "1,341.28"}}},
                             {0, 2, {{9, "Total"}, {403, "1,341.28"}}}}
                        .build();
        view.setRoot(root);
        QFont total = view.font();
        total.setBold(true);
        total.setPointSize(total.pointSize() * 2);
        // The total row draws in a bold font twice the size: its width counts, not the view's
        // plain font.
        view.hooks().paintCell = [&total](CellPaint& c) {
            if (c.row.id == 2)
                c.p.setFont(total);
            c.p.drawText(c.text, int(c.align),
                         QString::fromUtf8(c.row.textCells[c.tag].text.view()));
        };
        view.resize(800, 300);
        view.header()->resizeSection(0, 20);
        view.header()->resizeSection(1, 20);
        fitColumnsToContents(view);
        QVERIFY(view.header()->sectionSize(0) >=
                QFontMetrics(view.font()).horizontalAdvance("Groceries"));
        QVERIFY(view.header()->sectionSize(1) >= QFontMetrics(total).horizontalAdvance("1,341.28"));
        QVERIFY(view.header()->sectionSize(1) >=
                QFontMetrics(view.header()->font()).horizontalAdvance("Amount of the year"));
        // A column wider than its contents keeps its width.
        view.header()->resizeSection(0, 400);
        fitColumnsToContents(view);
        QCOMPARE(view.header()->sectionSize(0), 400);
    }

    void printingATreeWritesAPdf() {
        QTemporaryDir dir;
        NodeTreeView view;
        view.columns().add({9, "Name"});
        view.columns().add({403, "Amount", Qt::AlignRight | Qt::AlignVCenter});
        auto root = std::make_shared<moxel::Node>(0, 0);
        for (int i = 0; i < 120; ++i) {  // more than a page
            auto row = std::make_shared<moxel::Node>(1, i + 1);
            row->textCells[9].text = "row " + std::to_string(i);
            row->textCells[403].text = std::to_string(i * 10);
            root->visibleChildren.push_back(row);
        }
        view.setRoot(root);
        int painted = 0;
        view.hooks().paintCell = [&painted](CellPaint& c) {
            ++painted;
            c.p.drawText(c.text, int(c.align),
                         QString::fromUtf8(c.row.textCells[c.tag].text.view()));
        };
        PrintJob::setNextOutputFile(dir.filePath("tree.pdf"));
        {
            auto job = PrintJob::toDefaultPrinter(&view);
            QVERIFY(job);
            printTree(view, *job);
        }
        QCOMPARE(painted, 240);
        QFile pdf(dir.filePath("tree.pdf"));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.read(5) == "%PDF-");
    }
};

QTEST_MAIN(SmallControlsTest)
#include "SmallControlsTest.moc"
