// The split editor as a person works it from the keyboard: the list's menu and keys, cells edited
// as in a grid, the total's calculator, its texts from the language file, and OK storing while
// the dialog is open.

#include <QAction>
#include <QApplication>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <tuple>
#include <utility>

#include "RegisterBook.h"
#include "Typist.h"
#include "book/Users.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "kit/ButtonedEdit.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/NotificationCenter.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "services/Localization.h"
#include "ui/common/PopupListEx.h"
#include "ui/common/ResourcesForm.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/register/SplitTransactionForm.h"
#include "ui/treeview/CalculatorForm.h"

using Form = TFormSplitTransaction;

class SplitTransactionFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RegisterBook> book;
    int64_t shopping = 0;

    // Runs the editor on `id`, shown and active, with `play` as the user; the dialog's result.
    int run(int64_t id, const std::function<void(Form&)>& play) {
        Form form(nullptr);
        int result = -1;
        kit::setNextModalHandler([&](QDialog& dialog) {
            dialog.activateWindow();
            if (!QTest::qWaitForWindowActive(&dialog))
                return int(QDialog::Rejected);
            play(form);
            result = dialog.isVisible() ? -1 : dialog.result();
            return dialog.isVisible() ? int(QDialog::Rejected) : dialog.result();
        });
        form.Execute(book->doc, id);
        return result;
    }
    // Keys as a person presses them: to whatever has the keyboard.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                            : QApplication::focusWidget();
        QTest::keyClick(target, key, modifiers);
    }
    static void typeText(const QString& text) {
        for (QChar c : text) {
            QWidget* target = QApplication::activePopupWidget()
                                  ? QApplication::activePopupWidget()
                                  : QApplication::focusWidget();
            QTest::keyClicks(target, QString(c));
        }
    }
    static void focusRow(Form& f, int index, int tag = 403) {
        f.TreeView->setFocus();
        moxel::Node* row = f.TreeView->nodes().root()->visibleChildren[index].get();
        f.TreeView->setFocusedRow(row);
        f.TreeView->setCurrentIndex(
            f.TreeView->nodes().indexOf(*row, f.TreeView->columns().logicalOf(tag)));
    }
    static int editedTag(Form& f) {
        return f.TreeView->isEditing() ? f.TreeView->columns().tagOf(f.TreeView->editLink()->column())
                                       : -1;
    }

  private slots:
    void initTestCase() {
        static TFormResources resources;
        TPopupListEx::Instance();
    }
    void init() {
        kit::setTestMode(true);
        kit::NotificationCenter::instance().reset();
        book = std::make_unique<RegisterBook>();
        QVERIFY(book->doc);
        shopping = book->add("shopping", 100, RegisterBook::kDay, book->food);
        book->doc->storage->clearUndoRedo();
    }
    void cleanup() {
        book.reset();
        const QStringList unanswered = kit::takeUnansweredDialogs();
        QVERIFY2(unanswered.isEmpty(), qPrintable(unanswered.join("; ")));
    }

    void theListsMenuAndKeysAddCopyAndDelete() {
        run(shopping, [&](Form& f) {
            // The menu shows the keys it answers to, and the copy command has its picture.
            QCOMPARE(f.BtMenuAdd->shortcut(), QKeySequence(Qt::Key_Insert));
            QCOMPARE(f.BtCopy->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
            QCOMPARE(f.BtMenuDel->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Delete));
            QVERIFY(f.ContextMenu->actions().contains(f.BtCopy));
            QVERIFY(!f.BtCopyButton->icon().isNull());

            focusRow(f, 0);
            press(Qt::Key_C, Qt::AltModifier);
            QCOMPARE(f.Items.size(), size_t(2));
            QCOMPARE(f.Items[1].Amount, 100.0);

            // Add starts editing the new row's first cell; Escape leaves that edit only.
            press(Qt::Key_Insert);
            QCOMPARE(f.Items.size(), size_t(3));
            QCOMPARE(f.Items[2].Amount, -100.0);  // the remainder
            QTRY_COMPARE(editedTag(f), 9);
            press(Qt::Key_Escape);
            QTRY_VERIFY(!f.TreeView->isEditing());
            QVERIFY(f.isVisible());

            focusRow(f, 2);
            press(Qt::Key_Delete, Qt::AltModifier);
            QCOMPARE(f.Items.size(), size_t(2));
            // On the totals line copy and delete do nothing.
            focusRow(f, 2);
            press(Qt::Key_C, Qt::AltModifier);
            press(Qt::Key_Delete, Qt::AltModifier);
            QCOMPARE(f.Items.size(), size_t(2));
        });
    }

    void cellsAreEditedFromTheKeyboardAsInAGrid() {
        run(shopping, [&](Form& f) {
            // A typed key opens the focused cell with that key as its first.
            focusRow(f, 0, 403);
            typeText("6");
            QTRY_COMPARE(editedTag(f), 403);
            typeText("0");
            // Tab moves on, past the last shown cell to the next row (the totals, which are not
            // edited); the amount is committed on the way.
            press(Qt::Key_Tab);
            QTRY_COMPARE(f.Items[0].Amount, 60.0);
            QTRY_VERIFY(!f.TreeView->isEditing());
            QVERIFY(f.LbRemainder->text().contains("40"));
            // Tab goes from cell to cell of a row.
            focusRow(f, 0, 9);
            press(Qt::Key_F2);
            QTRY_COMPARE(editedTag(f), 9);
            press(Qt::Key_Tab);
            QTRY_COMPARE(editedTag(f), 406);
            press(Qt::Key_Escape);
            QTRY_VERIFY(!f.TreeView->isEditing());
            // F2 edits the focused cell; Enter commits it and goes on to the next column.
            focusRow(f, 0, 9);
            press(Qt::Key_F2);
            QTRY_COMPARE(editedTag(f), 9);
            auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            QVERIFY(edit);
            edit->selectAll();
            typeText("Bread");
            press(Qt::Key_Return);
            QTRY_VERIFY(editedTag(f) != 9);
            QCOMPARE(f.Items[0].Description, QString("Bread"));
            press(Qt::Key_Escape);
            QTRY_VERIFY(!f.TreeView->isEditing());
            // Enter on a row starts its edit, never the dialog's OK.
            focusRow(f, 0);
            press(Qt::Key_Return);
            QTRY_COMPARE(editedTag(f), 9);
            QVERIFY(f.isVisible());
            press(Qt::Key_Escape);
            QTRY_VERIFY(!f.TreeView->isEditing());
            // Escape outside an edit is the dialog's Cancel.
            press(Qt::Key_Escape);
            QTRY_VERIFY(!f.isVisible());
            QCOMPARE(f.result(), int(QDialog::Rejected));
        });
        // Cancel stored nothing.
        QVERIFY(book->doc->transactions->get(shopping).status() != moxel::Status::kRemoved);
    }

    // A member typed from start to end by keys alone: Tab leaves the category while its list of
    // matches is open, and Enter commits the amount; neither ends the edit of the other members
    // nor closes the dialog.
    void membersAreTypedByKeysWhileTheCategoryListIsOpen() {
        struct Member {
            const char* description;
            const char* category;
            const char* amount;
        };
        const Member typed[] = {{"Bread", "Fruit", "15"}, {"Milk", "Food", "20"},
                                {"Cake", "Fruit", "65"}};
        const int result = run(shopping, [&](Form& f) {
            focusRow(f, 0, 9);
            press(Qt::Key_Delete, Qt::AltModifier);  // the shopping member goes; three come
            for (const Member& m : typed) {
                press(Qt::Key_Insert);
                QTRY_COMPARE(editedTag(f), 9);
                typeText(m.description);
                press(Qt::Key_Tab);
                QTRY_COMPARE(editedTag(f), 406);
                typeText(m.category);
                QTRY_VERIFY(TPopupListEx::Instance().TrackedMenu &&
                            TPopupListEx::Instance().TrackedMenu->isVisible());
                press(Qt::Key_Tab);
                QTRY_COMPARE(editedTag(f), 403);
                press(Qt::Key_A, Qt::ControlModifier);
                typeText(m.amount);
                press(Qt::Key_Return);
                QTRY_VERIFY(editedTag(f) != 403);
                QVERIFY(f.isVisible());
            }
            QVERIFY(f.isVisible());
            QCOMPARE(f.Items.size(), size_t(3));
            f.BtOk->click();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        std::vector<std::tuple<std::string, int64_t, double>> stored;
        for (const auto& e : book->doc->storage->listAllEntries(moxel::EntryType::kSplit))
            for (const auto& m : book->doc->splits->listTransactions(e->id()))
                stored.emplace_back(m.description.str(), m.categoryId, m.sourceAmount);
        std::sort(stored.begin(), stored.end());
        const std::vector<std::tuple<std::string, int64_t, double>> expected = {
            {"Bread", book->fruit, 15}, {"Cake", book->fruit, 65}, {"Milk", book->food, 20}};
        QCOMPARE(stored, expected);
    }

    // Members typed at a typist's pace, each key handed to the window with the keyboard when it
    // comes: Tab leaves a category whose list is open for the amount, Return stores the amount,
    // and nothing typed in a cell lands in another field or another cell.
    void membersTypedAtSpeedLandInTheirCells_data() {
        QTest::addColumn<int>("halfGap");
        QTest::newRow("a key per 20 ms") << 10;
        QTest::newRow("a key per 10 ms") << 5;
        QTest::newRow("a burst") << 0;
    }
    void membersTypedAtSpeedLandInTheirCells() {
        QFETCH(int, halfGap);
        const int kept = std::exchange(typist::halfGap(), halfGap);
        struct Member {
            const char* description;
            const char* category;
            const char* amount;
        };
        const Member typed[] = {{"Bread", "Fruit", "420.00"}, {"Milk", "Food", "20"},
                                {"Cake", "Fruit", "65"}};
        QString title;
        const int result = run(shopping, [&](Form& f) {
            focusRow(f, 0, 9);
            QVERIFY(typist::stroke(Qt::Key_Delete, Qt::AltModifier));  // three come instead
            for (const Member& m : typed) {
                QVERIFY(typist::stroke(Qt::Key_Insert));
                QTRY_COMPARE(editedTag(f), 9);
                QVERIFY(typist::type(m.description));
                QVERIFY(typist::stroke(Qt::Key_Tab));
                QVERIFY(typist::type(m.category));
                QVERIFY(typist::stroke(Qt::Key_Tab));
                QVERIFY(typist::stroke(Qt::Key_A, Qt::ControlModifier));
                QVERIFY(typist::type(m.amount));
                QVERIFY(typist::stroke(Qt::Key_Return));
                QTRY_VERIFY(!f.TreeView->isEditing());
            }
            title = f.EdName->text();
            f.BtOk->click();
        });
        typist::halfGap() = kept;
        QCOMPARE(title, QString("shopping"));
        QCOMPARE(result, int(QDialog::Accepted));
        std::vector<std::tuple<std::string, int64_t, double>> stored;
        for (const auto& e : book->doc->storage->listAllEntries(moxel::EntryType::kSplit)) {
            QCOMPARE(std::string(e->name()), std::string("shopping"));
            for (const auto& m : book->doc->splits->listTransactions(e->id()))
                stored.emplace_back(m.description.str(), m.categoryId, m.sourceAmount);
        }
        std::sort(stored.begin(), stored.end());
        const std::vector<std::tuple<std::string, int64_t, double>> expected = {
            {"Bread", book->fruit, 420}, {"Cake", book->fruit, 65}, {"Milk", book->food, 20}};
        QCOMPARE(stored, expected);
    }

    // The grid is one stop of the dialog's Tab order: Tab and Shift+Tab go from cell to cell,
    // also from a category whose list is open, and leave the grid only from its last cell (for
    // the buttons under it) or its first (for the total above it).
    void tabLeavesTheGridOnlyFromItsEnds() {
        run(shopping, [&](Form& f) {
            focusRow(f, 0, 9);
            QVERIFY(typist::stroke(Qt::Key_F2));
            QTRY_COMPARE(editedTag(f), 9);
            QVERIFY(typist::stroke(Qt::Key_Backtab, Qt::ShiftModifier));
            QTRY_VERIFY(!f.TreeView->isEditing());
            QCOMPARE(QApplication::focusWidget(), f.EdAmount);
            QCOMPARE(f.Items[0].Description, QString("shopping"));

            focusRow(f, 0, 9);
            QVERIFY(typist::stroke(Qt::Key_F2));
            QTRY_COMPARE(editedTag(f), 9);
            QVERIFY(typist::stroke(Qt::Key_Tab));
            QTRY_COMPARE(editedTag(f), 406);
            QVERIFY(typist::type("Fruit"));
            QTRY_VERIFY(TPopupListEx::Instance().TrackedMenu &&
                        TPopupListEx::Instance().TrackedMenu->isVisible());
            QVERIFY(typist::stroke(Qt::Key_Backtab, Qt::ShiftModifier));
            QTRY_COMPARE(editedTag(f), 9);
            QVERIFY(typist::stroke(Qt::Key_Tab));
            QTRY_COMPARE(editedTag(f), 406);
            QVERIFY(typist::stroke(Qt::Key_Tab));
            QTRY_COMPARE(editedTag(f), 403);
            QVERIFY(typist::stroke(Qt::Key_Tab));  // the last cell: the totals are no cells
            QTRY_VERIFY(!f.TreeView->isEditing());
            QVERIFY(QApplication::focusWidget() != f.TreeView);
            QVERIFY(!f.TreeView->isAncestorOf(QApplication::focusWidget()));
            QVERIFY(f.isVisible());
            QCOMPARE(f.EdName->text(), QString("shopping"));
        });
    }

    // From the grid Tab goes to the dialog's buttons past the list's add, copy and delete: the
    // list's own keys do those (Insert, Alt+C, Alt+Del).
    void tabFromTheGridGoesPastTheListsButtons() {
        run(shopping, [&](Form& f) {
            focusRow(f, 0, 9);
            QStringList stops;
            for (int presses = 0; presses < 10 && QApplication::focusWidget() != f.BtOk; ++presses) {
                QVERIFY(typist::stroke(Qt::Key_Tab));
                stops << QApplication::focusWidget()->objectName();
            }
            QVERIFY2(QApplication::focusWidget() == f.BtOk, qPrintable(stops.join(", ")));
            for (const char* button : {"BtAdd", "BtCopyButton", "BtDelete"})
                QVERIFY2(!stops.contains(button), qPrintable(stops.join(", ")));
            const size_t rows = f.Items.size();
            focusRow(f, 0, 9);
            QVERIFY(typist::stroke(Qt::Key_Insert));
            QTRY_COMPARE(f.Items.size(), rows + 1);
        });
    }

    // A category's list never takes a key from the grid: whatever ends the cell while its list
    // is open (Tab, Return, a row of the list chosen with Return, Insert) stores the category
    // and goes on as it would without the list.
    void aCellsListTakesNoKeyFromTheGrid_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("nextTag");  // the cell edited afterwards
        QTest::addColumn<int>("members");
        QTest::newRow("Tab") << "Salary" << QList<int>{Qt::Key_Tab} << 403 << 1;
        QTest::newRow("Return") << "Salary" << QList<int>{Qt::Key_Return} << 403 << 1;
        QTest::newRow("a row chosen with Return")
            << "Sal" << QList<int>{Qt::Key_Down, Qt::Key_Return} << 403 << 1;
        QTest::newRow("Insert") << "Salary" << QList<int>{Qt::Key_Insert} << 9 << 2;
    }
    void aCellsListTakesNoKeyFromTheGrid() {
        QFETCH(QString, typed);
        QFETCH(QList<int>, keys);
        QFETCH(int, nextTag);
        QFETCH(int, members);
        run(shopping, [&](Form& f) {
            focusRow(f, 0, 9);
            QVERIFY(typist::stroke(Qt::Key_Delete, Qt::AltModifier));
            QVERIFY(typist::stroke(Qt::Key_Insert));
            QTRY_COMPARE(editedTag(f), 9);
            QVERIFY(typist::type("Pay"));
            QVERIFY(typist::stroke(Qt::Key_Tab));
            QTRY_COMPARE(editedTag(f), 406);
            QVERIFY(typist::type(typed));
            QTRY_VERIFY(TPopupListEx::Instance().TrackedMenu &&
                        TPopupListEx::Instance().TrackedMenu->isVisible());
            for (int key : keys) QVERIFY(typist::stroke(Qt::Key(key)));
            QTRY_COMPARE(editedTag(f), nextTag);
            QCOMPARE(f.Items.size(), size_t(members));
            QCOMPARE(f.Items[0].Description, QString("Pay"));
            QCOMPARE(f.Items[0].CategoryId, book->salary);
            QVERIFY(f.isVisible());
        });
    }

    // Insert adds a member wherever in the grid the keyboard is: on a row, in an open cell, in a
    // cell's open list; what was typed in the cell is stored first.
    void insertAddsAMemberWhereverTheGridHasTheKeyboard_data() {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("listOpen");
        QTest::newRow("a row") << 0 << "" << false;
        QTest::newRow("an amount cell") << 403 << "25" << false;
        QTest::newRow("a description cell") << 9 << "Pa" << false;
        QTest::newRow("a description's list") << 9 << "sho" << true;
        QTest::newRow("a category's list") << 406 << "Fruit" << true;
    }
    void insertAddsAMemberWhereverTheGridHasTheKeyboard() {
        QFETCH(int, tag);
        QFETCH(QString, typed);
        QFETCH(bool, listOpen);
        run(shopping, [&](Form& f) {
            focusRow(f, 0, tag ? tag : 9);
            if (tag) {
                QVERIFY(typist::stroke(Qt::Key_F2));
                QTRY_COMPARE(editedTag(f), tag);
                QVERIFY(typist::type(typed));
            }
            if (listOpen)
                QTRY_VERIFY(TPopupListEx::Instance().TrackedMenu &&
                            TPopupListEx::Instance().TrackedMenu->isVisible());
            QVERIFY(typist::stroke(Qt::Key_Insert));
            QTRY_COMPARE(f.Items.size(), size_t(2));
            QTRY_COMPARE(editedTag(f), 9);
            QCOMPARE(f.TreeView->editLink()->row()->id, int64_t(2));
            if (tag == 403)
                QCOMPARE(f.Items[0].Amount, 25.0);
            if (tag == 9)
                QCOMPARE(f.Items[0].Description, typed);
            if (tag == 406)
                QCOMPARE(f.Items[0].CategoryId, book->fruit);
            QCOMPARE(f.EdName->text(), QString("shopping"));
        });
    }

    // The window of the split editor loses the keyboard for a moment as lists come and go (the
    // window system moves it): keys keep coming to the window, and the grid keeps them. Return
    // stores the amount, and the grid, not the split's first field, has the keyboard when the
    // window has it back: Insert adds the next member.
    void theGridKeepsItsKeysWhileItsWindowIsAwayAMoment() {
        run(shopping, [&](Form& f) {
            focusRow(f, 0, 403);
            QVERIFY(typist::stroke(Qt::Key_F2));
            QTRY_COMPARE(editedTag(f), 403);
            QWidget elsewhere;
            elsewhere.show();
            elsewhere.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
            // What the window system sends the split editor's window meanwhile.
            for (const Qt::Key key : {Qt::Key_1, Qt::Key_8, Qt::Key_0, Qt::Key_Return})
                for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                    qt_handleKeyEvent(f.windowHandle(), type, key, Qt::NoModifier,
                                      key == Qt::Key_Return ? QString("\r")
                                                            : QString(QChar(key)));
            QCOMPARE(f.Items[0].Amount, 180.0);
            QTRY_VERIFY(!f.TreeView->isEditing());
            elsewhere.hide();
            f.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&f));
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.TreeView));
            QVERIFY(typist::stroke(Qt::Key_Insert));
            QCOMPARE(f.Items.size(), size_t(2));
            QTRY_COMPARE(editedTag(f), 9);
            QCOMPARE(f.EdName->text(), QString("shopping"));
        });
    }

    void theTotalOpensTheCalculatorOnItsOperatorKeys() {
        run(shopping, [&](Form& f) {
            QVERIFY(f.EdAmount->rightButtonVisible());
            QVERIFY(!f.EdAmount->rightButton()->icon().isNull());
            f.EdAmount->setFocus();
            kit::setNextModalHandler([](QDialog& dialog) {
                auto& calculator = static_cast<TFormCalculator&>(dialog);
                calculator.HandleKey(u'2');
                calculator.HandleKey(u'0');
                calculator.HandleKey(u'=');
                return int(QDialog::Accepted);
            });
            press(Qt::Key_Plus);
            QCOMPARE(f.EdAmount->text().left(3), QString("120"));
            QVERIFY2(f.LbRemainder->text().contains("20"), qPrintable(f.LbRemainder->text()));
        });
    }

    void itsTextsComeFromTheLanguageFile() {
        Localization::Instance().SaveFile(
            {{401, "Beschreibung"}, {2010, "Datum"}, {409, "Konto"}, {2032, "Betrag"}});
        run(shopping, [&](Form& f) {
            QCOMPARE(f.LbName->text(), QString("Beschreibung"));
            QCOMPARE(f.LbDate->text(), QString("Datum"));
            QCOMPARE(f.LbAccount->text(), QString("Konto"));
            QCOMPARE(f.LbAmount->text(), QString("Betrag"));
            QCOMPARE(f.TreeView->columns().at(0).caption, QString("Beschreibung"));
        });
        Localization::Instance().SaveFile({{401, ""}, {2010, ""}, {409, ""}, {2032, ""}});
    }

    void aRefusedSplitKeepsTheDialogWithTheRowsAsTyped() {
        moxel::User clerk;
        clerk.userName = "clerk";
        clerk.setAccessRow(moxel::Permission::kTransactions, moxel::AccessRow{1, 0, 1, 0, 0, 0, 0, 0});
        QVERIFY(book->doc->setCurrentUser(book->doc->users->add(clerk)));
        book->doc->storage->clearUndoRedo();
        kit::MessageBox::setNextAnswer(kit::Ok);
        const int result = run(shopping, [&](Form& f) {
            f.Items.push_back({"fruit", "", 0, 40, 1, 0});
            f.BtOkClick();
            QVERIFY(f.isVisible());
            QCOMPARE(f.Items.size(), size_t(2));
            QCOMPARE(f.Items[1].Description, QString("fruit"));
        });
        QCOMPARE(result, -1);
        QVERIFY(book->doc->transactions->get(shopping).status() != moxel::Status::kRemoved);
        QCOMPARE(book->actions(), size_t(0));
    }

    void anAccountTypedThatNamesNothingIsAskedAbout() {
        QString made;
        TAccountSearchController::CreateAccount = [&](QWidget*, std::shared_ptr<TDocument> doc,
                                                      const QString& name) {
            made = name;
            moxel::Account a;
            a.accountName = name.toStdString();
            a.currencyId = book->currency;
            return doc->accounts->add(a);
        };
        kit::MessageBox::setNextAnswer(kit::Yes);
        const int result = run(shopping, [&](Form& f) {
            f.EdAccount->setFocus();
            f.EdAccount->selectAll();
            typeText("Wallet");
            f.BtOk->setFocus();
            QCOMPARE(f.EdAccount->text(), QString("Wallet"));  // kept on leaving
            f.BtOkClick();
            QVERIFY(f.isVisible());  // asked, and stays open
            QVERIFY(kit::MessageBox::shown().back().text.contains("Wallet"));
            QCOMPARE(made, QString("Wallet"));
            f.BtOkClick();
        });
        TAccountSearchController::CreateAccount = nullptr;
        QCOMPARE(result, int(QDialog::Accepted));
        bool moved = false;
        for (const auto& e : book->doc->storage->listAllEntries(moxel::EntryType::kSplit))
            for (const auto& m : book->doc->splits->listTransactions(e->id()))
                moved = book->doc->accounts->GetAccount(m.sourceAccountId).accountName ==
                        std::string("Wallet");
        QVERIFY(moved);
    }
};

QTEST_MAIN(SplitTransactionFormTest)
#include "SplitTransactionFormTest.moc"
