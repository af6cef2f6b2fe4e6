// The saved-filters window as a user meets it: the list with its star column, the search, names,
// comments and stars changed in place, add and edit through the editor, delete with its change
// part, undo and redo, the sort kept in the settings, and the reload it asks for on closing.

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "FiltersBook.h"
#include "kit/ButtonedEdit.h"
#include "kit/IniFile.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "services/AppSettings.h"
#include "ui/filters/EditFiltersForm.h"
#include "ui/filters/FiltersForm.h"
#include "ui/treeview/SwitchEditLink.h"
#include "ui/treeview/TextEditLink.h"

using moxel::FilterItem;
using moxel::Node;
namespace Kind = moxel::FilterKind;

// A QObject because the notification center subscribes a member function of an object; heard
// counts the deliveries.
struct Listener : QObject {
    int heard = 0;
    void hear() { ++heard; }
};

// Each test gets a fresh book with three sets, drives the window inside run(), and then checks
// both the rows on screen and the stored sets, since either could be right alone.
class FiltersFormTest : public QObject {
    Q_OBJECT
    FiltersBook book;
    int64_t trips = 0, food = 0, salary = 0;

    // The handler is installed before Execute(), which passes it the window instead of waiting for
    // a user; play then works on the open window, and Rejected ends it. The cast holds because the
    // window is the first modal dialog to appear. A failed QVERIFY inside play leaves only the
    // lambda, so code after run() still executes.
    void run(std::function<void(TFormFilters&)> play) {
        TFormFilters window(nullptr);
        kit::setNextModalHandler([&](QDialog& dialog) {
            play(static_cast<TFormFilters&>(dialog));
            return int(QDialog::Rejected);
        });
        window.Execute(book.doc);
    }
    // Reads the model row by row in display order, so comparing the result checks the sorting and
    // the search as well as the texts.
    static QStringList names(TFormFilters& w, int column = 0) {
        QStringList shown;
        auto& model = w.TreeView->nodes();
        for (int r = 0; r < model.rowCount(); ++r)
            shown << model.index(r, column).data().toString();
        return shown;
    }
    // Looks the row up by entry id on each call. A reload may rebuild the nodes, so callers ask
    // again after settle() instead of keeping the pointer.
    static Node* rowOf(TFormFilters& w, int64_t id) {
        return w.TreeView->nodes().row(w.TreeView->nodes().indexOfId(id));
    }
    static void focus(TFormFilters& w, int64_t id) {
        Node* row = rowOf(w, id);
        QVERIFY(row);
        w.TreeView->setFocusedRow(row);
        // Refreshed by hand so that the buttons match the new row before a test clicks them.
        w.UpdateButtons();
    }
    // The window reloads from a posted notification, later.
    static void settle() {
        // Several passes, because handling one posted event can post another that a single pass
        // might leave waiting.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

  private slots:
    void initTestCase() { static TFormResources resources; }
    void init() {
        book.open();
        // Saved in an order that differs from the sorted one, with a lower-case name among them,
        // so a list that is merely in creation order fails the tests.
        trips = book.saved("Trips", {FilterItem(book.cash, Kind::kAccount)}, true, "Holidays");
        food = book.saved("food shopping", {FilterItem(book.food, Kind::kCategory)});
        salary = book.saved("Salary", {FilterItem(1, Kind::kTransactionType)});
    }
    void cleanup() { book.close(); }

    void theListShowsEverySetWithItsStar() {
        run([&](TFormFilters& w) {
            QCOMPARE(w.windowTitle(), QString("Filters"));
            QCOMPARE(w.TreeView->nodes().headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
                     QString("Favorites"));
            // Sorting ignores case: by plain character codes "food shopping" would come last,
            // after "Trips".
            QCOMPARE(names(w), (QStringList{"food shopping", "Salary", "Trips"}));
            QCOMPARE(rowOf(w, trips)->textCells.at(405).text, std::string("Holidays"));
            QVERIFY(rowOf(w, trips)->favorite);
            QVERIFY(!rowOf(w, salary)->favorite);
            // No row has been focused yet, so there is nothing to delete.
            QVERIFY(!w.BtDelete->isEnabled());
            focus(w, salary);
            QVERIFY(w.BtDelete->isEnabled());
            QVERIFY(w.BtEdit->isEnabled());
            QVERIFY(w.BtMenuDelete->isEnabled());
        });
    }

    void theSearchKeepsMatchingRowsAndItsButtonShowsAll() {
        run([&](TFormFilters& w) {
            // Upper case on purpose: it must still find "food shopping".
            w.EdSearch->setText("SHOP");
            QCOMPARE(names(w), QStringList{"food shopping"});
            QVERIFY(w.EdSearch->rightButtonVisible());
            w.EdSearch->setText("nothing like it");
            QCOMPARE(w.TreeView->nodes().rowCount(), 0);
            // The button's handler is called directly; it empties the text, which brings all three
            // rows back and hides the button again.
            w.EdSearchRightButtonClick();
            QCOMPARE(w.EdSearch->text(), QString());
            QCOMPARE(w.TreeView->nodes().rowCount(), 3);
            QVERIFY(!w.EdSearch->rightButtonVisible());
        });
    }

    void nameCommentAndStarChangeInPlace() {
        const int partsBefore = book.parts();
        run([&](TFormFilters& w) {
            // logicalOf() turns a column's id into its position in the view. Here 9 is the name,
            // 405 the comment and 98 the star.
            QVERIFY(w.TreeView->edit(*rowOf(w, salary), w.TreeView->columns().logicalOf(9)));
            auto* text = dynamic_cast<TTextEditLink*>(w.TreeView->editLink());
            QVERIFY(text);
            text->Edit()->setText("Wages");
            // endEdit() commits the value, and settle() then lets the window reload, so the next
            // checks see both the stored title and the rebuilt row.
            QVERIFY(w.TreeView->endEdit());
            settle();
            QCOMPARE(book.doc->budgets->getFiltersSet(salary).title, std::string("Wages"));
            QVERIFY(names(w).contains("Wages"));

            QVERIFY(w.TreeView->edit(*rowOf(w, salary), w.TreeView->columns().logicalOf(405)));
            text = dynamic_cast<TTextEditLink*>(w.TreeView->editLink());
            QVERIFY(text);
            text->Edit()->setText("monthly");
            QVERIFY(w.TreeView->endEdit());
            settle();
            QCOMPARE(book.doc->budgets->getFiltersSet(salary).comment, std::string("monthly"));

            QVERIFY(w.TreeView->edit(*rowOf(w, salary), w.TreeView->columns().logicalOf(98)));
            auto* star = dynamic_cast<TSwitchEditLink*>(w.TreeView->editLink());
            QVERIFY(star);
            // init() saved this set without a star, so the switch must start unchecked for the
            // next line to be a real change.
            QVERIFY(!star->Switch()->isChecked());
            star->Switch()->setChecked(true);
            QVERIFY(w.TreeView->endEdit());
            settle();
            QCOMPARE(book.doc->budgets->getFiltersSet(salary).flags[0], uint8_t(1));
            // The star stays after the reload.
            QVERIFY(rowOf(w, salary)->favorite);
        });
        // Three edits make three separate undo steps and three change parts; none are merged,
        // although they touch the same set.
        QCOMPARE(book.undoSteps(), size_t(3));
        QCOMPARE(book.parts(), partsBefore + 3);
    }

    void escapeCancelsAnEditAndLeavesTheWindowOpen() {
        run([&](TFormFilters& w) {
            // run() does not show the window, and without this the isVisible() check below would
            // fail whatever Escape did.
            w.show();
            QVERIFY(w.TreeView->edit(*rowOf(w, trips), w.TreeView->columns().logicalOf(9)));
            auto* text = dynamic_cast<TTextEditLink*>(w.TreeView->editLink());
            QVERIFY(text);
            text->Edit()->setText("Lost");
            QTest::keyClick(text->Edit(), Qt::Key_Escape);
            QTRY_VERIFY(!w.TreeView->isEditing());
            QVERIFY(w.isVisible());
            QCOMPARE(book.doc->budgets->getFiltersSet(trips).title, std::string("Trips"));
        });
    }

    void deleteWritesItsChangePartAndUndoRedoFollow() {
        const int partsBefore = book.parts();
        // The list of shown boxes can hold entries from earlier tests, so only growth from this
        // count matters.
        const size_t shownBefore = kit::MessageBox::shown().size();
        run([&](TFormFilters& w) {
            focus(w, food);
            w.BtDelete->click();
            settle();
            QCOMPARE(book.sets().size(), size_t(2));
            QCOMPARE(names(w), (QStringList{"Salary", "Trips"}));
            QCOMPARE(book.parts(), partsBefore + 1);
            QVERIFY(book.doc->storage->undoActionType() == moxel::kActionDelete);

            // Undo does not take the delete's part back but writes another: one part after the
            // delete, two after the undo, three after the redo.
            w.ActionUndo->trigger();
            settle();
            QCOMPARE(names(w), (QStringList{"food shopping", "Salary", "Trips"}));
            QCOMPARE(book.parts(), partsBefore + 2);
            w.ActionRedo->trigger();
            settle();
            QCOMPARE(names(w), (QStringList{"Salary", "Trips"}));
            QCOMPARE(book.parts(), partsBefore + 3);
            // Nothing left to redo: nothing happens.
            w.ActionRedo->trigger();
            QCOMPARE(book.parts(), partsBefore + 3);
            QCOMPARE(kit::MessageBox::shown().size(), shownBefore);
        });
    }

    void aRefusedDeleteIsReported() {
        const size_t shownBefore = kit::MessageBox::shown().size();
        run([&](TFormFilters& w) {
            // The row is focused while the set still exists. There is no settle() after the
            // removal, so the window still offers a row whose entry is gone.
            focus(w, food);
            // Gone meanwhile (another computer's change): the store refuses the second delete.
            QVERIFY(book.doc->budgets->removeFiltersSet(food));
            // Drops the step of the first removal, so the zero checked below proves that the
            // refused delete recorded nothing.
            book.doc->storage->clearUndoRedo();
            kit::MessageBox::setNextAnswer(kit::Ok);
            w.BtDelete->click();
            QCOMPARE(kit::MessageBox::shown().size(), shownBefore + 1);
            QCOMPARE(book.undoSteps(), size_t(0));
        });
        QCOMPARE(book.sets().size(), size_t(2));
    }

    void addAndEditOpenTheEditor() {
        std::vector<int64_t> opened;
        run([&](TFormFilters& w) {
            // This handler is for the editor that the click opens from inside the window, so it
            // has to be set before the click.
            kit::setNextModalHandler([&](QDialog& dialog) {
                auto& editor = static_cast<TFormEditFilters&>(dialog);
                opened.push_back(editor.Entry().id());
                editor.EdName->setText("Added");
                editor.BtOk->click();
                return int(QDialog::Accepted);
            });
            w.BtAdd->click();
            settle();
            QVERIFY(names(w).contains("Added"));
            focus(w, trips);
            kit::setNextModalHandler([&](QDialog& dialog) {
                opened.push_back(static_cast<TFormEditFilters&>(dialog).Entry().id());
                return int(QDialog::Rejected);
            });
            w.BtEdit->trigger();
        });
        // A new set has id 0 until it is stored, while editing must open the focused one.
        QCOMPARE(opened, (std::vector<int64_t>{0, trips}));
    }

    void theSortIsKeptAndClosingPostsOneReload() {
        kit::IniFile& ini = AppSettings::GetIniFile();
        run([&](TFormFilters& w) {
            // The list starts ascending by name, so one click on that header reverses it.
            w.TreeView->header()->sectionClicked(0);
            QCOMPARE(names(w), (QStringList{"Trips", "Salary", "food shopping"}));
            // The fallback is 1, so reading 0 proves that the order was really written.
            QCOMPARE(ini.readInt(u"FiltersWindow", u"SortAscending", 1), 0);
        });
        Listener listener;
        kit::NotificationCenter::instance().subscribe(NotificationId::DataChanged, &listener,
                                                      &Listener::hear);
        int whileOpen = 0;
        run([&](TFormFilters& w) {
            QCOMPARE(names(w), (QStringList{"Trips", "Salary", "food shopping"}));
            // While open, the views behind the window hear the reloads too.
            settle();
            const int before = listener.heard;
            TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
            settle();
            QCOMPARE(listener.heard, before + 1);
            whileOpen = listener.heard;
        });
        // Exactly one more must arrive after closing: if heard was 2 while open, it becomes 3. The
        // settle() and second comparison catch a late extra one.
        QTRY_COMPARE(listener.heard, whileOpen + 1);
        settle();
        QCOMPARE(listener.heard, whileOpen + 1);
        // The listener is a local object, so it must be unsubscribed before it goes out of scope.
        kit::NotificationCenter::instance().unsubscribe(NotificationId::DataChanged, &listener,
                                                        &Listener::hear);
    }
};

QTEST_MAIN(FiltersFormTest)
#include "FiltersFormTest.moc"
