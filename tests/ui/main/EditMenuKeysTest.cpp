// Every key the Edit menu shows, pressed on every page as a person presses it (the window active,
// the page's list focused on a row), does what its menu item does there: each key has one owner,
// the focused list where it answers the key, else the menu.

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <map>

#include "SampleBook.h"
#include "ShellFixture.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "store/VersionHistory.h"
#include "transactions/Transactions.h"
#include "ui/accounting/AccountingView.h"
#include "ui/accounts/AccountsFrame.h"

namespace {

// What a key did: the window it opened, or what changed.
enum class Effect { Nothing, Opened, Removed, Restored, Searched };

// One row of the key table. `window` counts only when `effect` is Opened; the other rows leave it
// empty, and `describe` ignores it for them.
struct Press {
    const char* page;  // the page button
    QKeySequence key;
    Effect effect;
    const char* window = "";  // for Opened: the window's object name
};

// Puts the kind of effect and the window's name into one string, so a single comparison catches
// both a missing dialog and a wrong one: Opened with "FormEditLoan" gives "opened FormEditLoan",
// which differs from "opened FormEditBudget" and from "nothing".
QString describe(Effect effect, const QString& window) {
    switch (effect) {
        case Effect::Nothing:
            return "nothing";
        case Effect::Opened:
            return "opened " + window;
        case Effect::Removed:
            return "removed";
        case Effect::Restored:
            return "restored";
        case Effect::Searched:
            return "search box focused";
    }
    return {};
}

}  // namespace

class EditMenuKeysTest : public QObject, ShellFixture {
    Q_OBJECT

    std::unique_ptr<TFormMain> form;

    // A book with one entry of each kind the pages list, opened in an active window.
    void openBook() {
        form = openSampleInActiveWindow(makeBook("Books.mfd"));
        QVERIFY(form);
    }

    // The page's list of entries of `kind`, focused on the first of them (none for 0).
    kit::NodeTreeView* focusList(const QString& page, int64_t kind) {
        form->findChild<QAction*>(page)->trigger();
        // The page is already switched by now. For kind 0 (BtOverview and BtCalendar in the table)
        // the focus stays wherever the switch left it.
        if (kind == 0)
            return nullptr;
        for (auto* view : form->centralWidget()->findChildren<kit::NodeTreeView*>()) {
            if (!view->isVisible())
                continue;
            // The accounting view's accounts tree is a list of its own, not the page's.
            if (form->FrameAccountingView && form->FrameAccountingView->AccountsFrame &&
                form->FrameAccountingView->AccountsFrame->isAncestorOf(view))
                continue;
            moxel::Node* entry = nullptr;
            // The walk is repeated for up to two seconds, so rows that arrive after the page is
            // shown still count. A visible list without a row of `kind` uses up that time, and
            // then the next list is tried.
            const bool found = QTest::qWaitFor(
                [&] {
                    // The walk does not stop at a match; the test of `entry` is what keeps the
                    // first one. The rows come as const, so the pointer is cast for
                    // `setFocusedRow` below.
                    kit::walkRows(*view, [&](const moxel::Node& row) {
                        if (!entry && row.kind == kind)
                            entry = const_cast<moxel::Node*>(&row);
                    });
                    return entry != nullptr;
                },
                2000);
            if (!found)
                continue;
            // The row is chosen before the keyboard focus moves, so that Return or Alt+Delete
            // finds an entry to act on as soon as the list has the focus.
            view->setFocusedRow(entry);
            view->setFocus();
            if (!QTest::qWaitFor([&] { return view->hasFocus(); }, 5000))
                return nullptr;
            return view;
        }
        return nullptr;
    }

    // Counts the entries of the four kinds together, so the same figure serves whichever page is
    // tested. A removed entry can still be listed with status kRemoved and is left out, so a
    // deletion lowers the count and an undo raises it again.
    size_t entries() const {
        size_t live = 0;
        for (auto type : {moxel::EntryType::kTransaction, moxel::EntryType::kCategory,
                          moxel::EntryType::kLoan, moxel::EntryType::kBudget})
            for (const auto& e : form->Document->storage->listAllEntries(type))
                if (e->status() != moxel::Status::kRemoved)
                    ++live;
        return live;
    }

  private slots:
    void initTestCase() { initProgram(); }
    void init() { initHome(); }
    void cleanup() {
        // The window is destroyed before the home it worked in is cleaned up.
        form.reset();
        cleanupHome();
    }

    void everyEditKeyWorksOnEveryPage_data() {
        // The effect travels as an int and is cast back in the test, so the enum needs no
        // registration with Qt's type system.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<int>("effect");
        QTest::addColumn<QString>("window");
        const QKeySequence ins(Qt::Key_Insert), enter(Qt::Key_Return),
            del(Qt::ALT | Qt::Key_Delete), find(Qt::CTRL | Qt::Key_F);
        const Press presses[] = {
            {"BtOverview", ins, Effect::Opened, "FormEditTransaction"},
            {"BtOverview", find, Effect::Searched},
            {"BtTransactions", ins, Effect::Opened, "FormEditTransaction"},
            {"BtTransactions", enter, Effect::Opened, "FormEditTransaction"},
            {"BtTransactions", del, Effect::Removed},
            {"BtTransactions", find, Effect::Searched},
            {"BtCategories", ins, Effect::Opened, "FormEditCategory"},
            {"BtCategories", enter, Effect::Opened, "FormEditCategory"},
            {"BtCategories", del, Effect::Removed},
            {"BtCategories", find, Effect::Searched},
            {"BtCalendar", ins, Effect::Opened, "FormEditTransaction"},
            {"BtLoans", ins, Effect::Opened, "FormEditLoan"},
            {"BtLoans", enter, Effect::Opened, "FormEditLoan"},
            {"BtLoans", del, Effect::Removed},
            {"BtLoans", find, Effect::Searched},
            {"BtBudget", ins, Effect::Opened, "FormEditBudget"},
            {"BtBudget", enter, Effect::Opened, "FormEditBudget"},
            {"BtBudget", del, Effect::Removed},
            {"BtBudget", find, Effect::Searched},
        };
        // The row's name joins page and key, such as "BtLoans Ins", so a failure tells which pair
        // broke.
        for (const Press& p : presses)
            QTest::addRow("%s %s", p.page, qPrintable(p.key.toString()))
                << QString(p.page) << p.key << int(p.effect) << QString(p.window);
    }

    void everyEditKeyWorksOnEveryPage() {
        QFETCH(QString, page);
        QFETCH(QKeySequence, key);
        QFETCH(int, effect);
        QFETCH(QString, window);
        openBook();
        // The menu shows the key.
        QList<QKeySequence> shown;
        for (QAction* item : form->BtEdit->actions())
            if (item->isVisible())
                shown << item->shortcut();
        QVERIFY2(shown.contains(key), qPrintable(key.toString()));

        const std::map<QString, int64_t> kinds = {
            {"BtTransactions", moxel::EntryType::kTransaction},
            {"BtCategories", moxel::EntryType::kCategory},
            {"BtLoans", moxel::EntryType::kLoan},
            {"BtBudget", moxel::EntryType::kBudget}};
        // Pages absent from the map get 0, the value for which `focusList` looks for no list; a
        // null list is therefore a failure only for the other pages.
        const int64_t kind = kinds.count(page) ? kinds.at(page) : 0;
        kit::NodeTreeView* list = focusList(page, kind);
        if (kind != 0)
            QVERIFY2(list, "the page shows no list of its entries");
        const size_t before = entries();
        QString opened;
        // Set before the key is pressed, because the dialog would run inside the key press.
        // Rejecting it stores nothing, so the count stays as it was and `opened` alone tells what
        // happened.
        kit::setNextModalHandler([&](QDialog& dialog) {
            opened = dialog.objectName();
            return int(QDialog::Rejected);
        });
        // A deletion may ask first: yes.
        if (key == QKeySequence(Qt::ALT | Qt::Key_Delete))
            kit::MessageBox::setNextAnswer(kit::Yes);
        // The key goes to the widget that has the focus, as a real one would, so both the list's
        // own handling and the menu's shortcuts get their chance at it. The window stands in when
        // nothing is focused.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        QTest::keySequence(target, key);
        QApplication::processEvents();
        // An opened window is looked for first, then a smaller count, then the focus. The search
        // box is known by "Search" in its object name, so renaming such a box would turn Searched
        // into Nothing here.
        Effect seen = Effect::Nothing;
        if (!opened.isEmpty())
            seen = Effect::Opened;
        else if (entries() < before)
            seen = Effect::Removed;
        else if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                 edit && edit->objectName().contains("Search"))
            seen = Effect::Searched;
        QCOMPARE(describe(seen, opened), describe(Effect(effect), window));

        // Any drop in the count passes as Removed above; the check after redo asks for exactly
        // one. With 8 entries before, the counts must be 7 after the deletion, 8 after undo and 7
        // after redo.
        if (seen == Effect::Removed) {
            // Undo and redo, the menu's own keys, take it back and do it again.
            QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_Z));
            QCOMPARE(entries(), before);
            QTest::keySequence(QApplication::focusWidget(),
                               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
            QCOMPARE(entries(), before - 1);
        }
    }

    // On the same page, Insert opens FormEditTransaction when the list of transactions has the
    // focus. With the focus in the accounts tree it must open FormEditAccount instead, which shows
    // that the focused widget comes before the menu.
    void theAccountsTreeOwnsItsInsertKey() {
        openBook();
        form->BtTransactions->trigger();
        kit::NodeTreeView* tree = form->FrameAccountingView->AccountsFrame->TreeView;
        // Waits until the tree has rows, so that the key meets a filled tree.
        QTRY_VERIFY(tree->nodes().rowCount() > 0);
        tree->setFocus();
        QTRY_VERIFY(tree->hasFocus());
        QString opened;
        kit::setNextModalHandler([&](QDialog& dialog) {
            opened = dialog.objectName();
            return int(QDialog::Rejected);
        });
        QTest::keyClick(tree, Qt::Key_Insert);
        QCOMPARE(opened, QString("FormEditAccount"));
    }
};

QTEST_MAIN(EditMenuKeysTest)
#include "EditMenuKeysTest.moc"
