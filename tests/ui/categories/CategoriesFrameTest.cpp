// The categories page over a real book, as a user sees it: the five lists with their figures and
// colours, favourites and search, column state and sort, expansion per user, and every editing
// command with its undo step.

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include "../calendar/SampleBook.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "book/Users.h"
#include "kit/ButtonedEdit.h"
#include "kit/ColumnFit.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/NotificationCenter.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "kit/TextRecorder.h"
#include "kit/Theme.h"
#include "rows/RowCells.h"
#include "store/User.h"
#include "store/VersionHistory.h"
#include "ui/categories/CategoriesFrame.h"
#include "ui/categories/CategoryEditorCall.h"
#include "ui/common/ResourcesForm.h"
#include "ui/register/TransactionsForm.h"
#include "ui/treeview/TextEditLink.h"

using moxel::DayTime;

namespace {
// March 10, 2024, as months count from 0.
const int32_t kDay = DayTime::fromDate(2024, 2, 10).days;
}

// Each test starts from the same small tree: Food holds Bread and Fruit, Fruit holds Apples, and
// Salary stands beside Food. Commands go through the frame, and the results are read back from the
// tree, from the stored book or from its undo list. The category editor is replaced by a hook that
// records its arguments, so no dialog opens.
class CategoriesFrameTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SampleBook> book;
    // Declared after the book, so even without cleanup() the frame would be destroyed first.
    std::unique_ptr<TFrameCategories> frame;
    int64_t food = 0, bread = 0, fruit = 0, apples = 0, salary = 0;
    struct EditorCall {
        int64_t kind, id, parent;
    };
    std::vector<EditorCall> editorCalls;

    // Setting the same filter again reads the figures anew; tests call it after changing the book
    // behind the frame's back.
    void reload() { frame->SetFilter(frame->Filter, book->currency); }
    QModelIndex indexOf(int64_t id) { return frame->TreeView->nodes().indexOfId(id); }
    // Columns are named by tag, because their logical position is a matter of the tree's own
    // column list. The text is what the model hands to the view.
    QString cell(int64_t id, int tag) {
        const QModelIndex index = indexOf(id);
        return index.sibling(index.row(), frame->TreeView->columns().logicalOf(tag))
            .data()
            .toString();
    }
    moxel::Node* row(int64_t id) { return frame->TreeView->nodes().row(indexOf(id)); }
    // Replaces the selection with the rows of these ids, which must all be in the list now shown.
    // The last id becomes the current row. A failed check leaves only this helper, and the calling
    // test goes on.
    void select(std::initializer_list<int64_t> ids) {
        auto* selection = frame->TreeView->selectionModel();
        selection->clearSelection();
        for (int64_t id : ids) {
            const QModelIndex index = indexOf(id);
            QVERIFY(index.isValid());
            // Select without Clear adds the row to those already chosen, which is how several ids
            // end up selected together.
            selection->setCurrentIndex(index,
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // The commands follow the selection after the tree's change delay.
        QTRY_COMPARE(frame->BtEdit->isEnabled(), ids.size() != 0);
    }
    // Clicks 5 pixels inside the left edge of the column's header, in viewport coordinates, so the
    // column has to be visible and scrolled into view.
    void clickHeader(int tag) {
        QHeaderView* header = frame->TreeView->header();
        const int logical = frame->TreeView->columns().logicalOf(tag);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(logical) + 5, 5));
    }
    // The default of -100 is a value no test expects, so a key that was never written fails the
    // comparison instead of passing by chance.
    int ini(const char* key, int def = -100) {
        return AppSettings::ReadInteger(AppSettings::GetIniFile(),
                                        QString(TFrameCategories::kSection), QString(key), def);
    }
    // The ids come in the order shown, so tests use this for sorting as well as for filtering.
    std::vector<int64_t> topLevelIds() {
        std::vector<int64_t> ids;
        for (const auto& child : frame->RootRow()->visibleChildren) ids.push_back(child->id);
        return ids;
    }

  private slots:
    void initTestCase() { static TFormResources resources; }
    void init() {
        kit::setTestMode(true);
        kit::NotificationCenter::instance().reset();
        book = std::make_unique<SampleBook>();
        QVERIFY(book->make());
        // Parent 4 puts an entry at the top of the categories list; Bread, Fruit and Apples hang
        // below by the ids just returned. Fruit is the only favourite.
        food = book->category("Food", 4);
        bread = book->category("Bread", food);
        fruit = book->category("Fruit", food, true);
        apples = book->category("Apples", fruit);
        salary = book->category("Salary", 4);
        // In the period Bread has 30 with quantity 2, Fruit 90 and Salary an income of 100. The
        // older loaf of 5 lies 40 days back, outside the period, to tell period figures from
        // totals.
        book->transaction(kDay, 30, "loaf", book->cash, bread, false, 2);
        book->transaction(kDay, 90, "basket", book->cash, fruit);
        book->transaction(kDay, 100, "pay", 0, salary);
        book->transaction(kDay - 40, 5, "old loaf", book->cash, bread);
        // Cleared once more after the setup, so that actions() counts only what the test itself
        // does.
        book->doc->storage->clearUndoRedo();
        // The period runs five days to either side of kDay, which leaves out the transactions
        // dated kDay - 40.
        book->doc->interval.setDays(kDay - 5, kDay + 5);
        frame = std::make_unique<TFrameCategories>(nullptr);
        frame->resize(1100, 700);
        frame->SetDocument(book->doc);
        frame->ApplyTexts();
        frame->show();
        // The tests send clicks and set the focus, which need a window that is really on the
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        reload();
        editorCalls.clear();
        // The hook holds a pointer to this test object and stays set globally, so cleanup() has to
        // take it away again.
        CategoryEditorCall::SetHook([this](QWidget*, int64_t kind, int64_t id, int64_t parent) {
            editorCalls.push_back({kind, id, parent});
        });
    }
    // The hook goes first and the frame before the book it shows. The check for unanswered dialogs
    // comes last, so it also catches those raised while the frame is torn down.
    void cleanup() {
        CategoryEditorCall::SetHook(nullptr);
        frame.reset();
        book.reset();
        QVERIFY(kit::takeUnansweredDialogs().isEmpty());
    }

    void listShowsFiguresSharesAndColours() {
        QCOMPARE(topLevelIds(), (std::vector<int64_t>{food, salary}));
        frame->TreeView->expandAll();
        // Food has no transaction of its own: 120 is the 30 of Bread plus the 90 of Fruit.
        QVERIFY(cell(food, 403).contains("120"));
        QVERIFY(cell(bread, 403).contains("30"));
        QVERIFY(cell(bread, 23007).contains("35"));  // the older loaf counts in the total only
        // Shares are taken of the parent's amount: 30 of 120 is 25.0%, and 90 of 120 is 75.0%.
        QCOMPARE(cell(bread, 410), QString("25.0%"));
        QCOMPARE(cell(fruit, 410), QString("75.0%"));
        // Only the loaf of the period counts; the older one has the default quantity 1 and would
        // make it 3.
        QCOMPARE(cell(bread, 402), QString("2"));
        QCOMPARE(
            frame->TreeView->header()->isSectionHidden(frame->TreeView->columns().logicalOf(405)),
            true);
        // Amount and share green only above 0; the total green from 0 up, red below.
        QCOMPARE(TFrameCategories::CellColor(*row(salary), 403), Utils::PositiveColor());
        QCOMPARE(TFrameCategories::CellColor(*row(salary), 410), Utils::PositiveColor());
        QCOMPARE(TFrameCategories::CellColor(*row(food), 403), Utils::TextColor());
        QCOMPARE(TFrameCategories::CellColor(*row(food), 23007), Utils::NegativeColor());
        QCOMPARE(TFrameCategories::CellColor(*row(salary), 23007), Utils::PositiveColor());
        QCOMPARE(TFrameCategories::CellColor(*row(food), 9), Utils::TextColor());
        moxel::Node zero(moxel::EntryType::kCategory, 1);
        QCOMPARE(TFrameCategories::CellColor(zero, 23007), Utils::PositiveColor());
        // Nothing looks at the image; rendering it runs the painting code over all visible cells.
        QImage image(frame->size(), QImage::Format_ARGB32);
        frame->render(&image);
    }

    // A sum that took an amount of a currency without a rate carries the sign, and its hint
    // names that currency's pair and no other; the sums above it too, and nothing else.
    void sumsTakenWithoutARateAreMarked() {
        // Makes a currency with a name, a code and two decimals but sets no rate for it, which is
        // the state the test needs.
        auto currency = [this](const char* code) {
            moxel::Currency c;
            c.displayName = code;
            c.code = code;
            c.options.decimals = 2;
            return book->doc->currencies->add(c);
        };
        auto account = [this](const char* name, int64_t currency) {
            moxel::Account a;
            a.accountName = name;
            a.currencyId = currency;
            return book->doc->accounts->add(a);
        };
        const int64_t north = account("North", currency("AAA"));
        const int64_t south = account("South", currency("BBB"));
        QVERIFY(north && south);
        // Bread gets an AAA amount inside the period, so it reaches both the amount and the total.
        // Apples gets a BBB amount before the period, so it reaches the total only.
        book->transaction(kDay, 7, "north bread", north, bread);
        book->transaction(kDay - 40, 9, "old south apples", south, apples);
        reload();
        frame->TreeView->expandAll();
        const QString sign = QStringLiteral("\u26A0");
        // Asks the hook the tree uses for its hints, so no mouse movement or waiting is needed.
        auto hint = [this](int64_t id, int tag) {
            return frame->TreeView->hooks().hint(*row(id), tag);
        };
        // Paints one cell into a recorder and returns the texts drawn, so the test sees what is
        // painted and not what the model holds. The cell is 2000 wide to leave ample room for the
        // text.
        auto drawn = [this](int64_t id, int tag) {
            const QRect cell(0, 0, 2000, 30);
            kit::TextRecorder recorder(cell.size());
            QPainter painter(&recorder);
            kit::CellPaint paint{painter, *row(id), tag, Qt::AlignRight, cell, cell, false};
            frame->TreeView->hooks().paintCell(paint);
            // The painter has to finish before the recorder is read and before it goes out of
            // scope.
            painter.end();
            QStringList texts;
            for (const auto& text : recorder.texts()) texts << text.text;
            return texts.join(QLatin1Char(' '));
        };
        struct Case {
            int64_t id;
            int tag;
            const char* named;  // the currency the hint names, none where empty
        };
        // Marks climb to the parents but do not cross to siblings or to the other column. Apples'
        // old BBB amount marks the total of Fruit, yet leaves the 403 cells of both without a
        // mark.
        const Case cases[] = {
            {bread, 403, "AAA"}, {bread, 23007, "AAA"}, {food, 403, "AAA"},
            {fruit, 403, ""},    {fruit, 23007, "BBB"}, {apples, 23007, "BBB"},
            {apples, 403, ""},   {salary, 403, ""},     {salary, 23007, ""},
        };
        for (const Case& c : cases) {
            const QString name = QStringLiteral("%1/%2: ").arg(c.id).arg(c.tag);
            // An empty name means the cell must carry neither the sign nor a currency pair.
            const bool marked = *c.named != 0;
            QVERIFY2(drawn(c.id, c.tag).startsWith(sign) == marked,
                     qPrintable(name + drawn(c.id, c.tag)));
            const QString text = hint(c.id, c.tag);
            QVERIFY2(text.startsWith(sign) == marked, qPrintable(name + text));
            // Both codes are tried on every cell: the named one must be followed by the arrow, and
            // the other must not appear that way.
            for (const char* code : {"AAA", "BBB"})
                QVERIFY2(text.contains(QString(code) + QStringLiteral(" \u2192")) ==
                             (qstrcmp(code, c.named) == 0),
                         qPrintable(name + text));
        }
        // The sign costs room: the figures are still shown whole.
        const std::vector<int> needed = kit::contentWidths(*frame->TreeView);
        // The columns must be at least as wide as their widest content, which now includes the
        // sign.
        for (const int tag : {403, 23007}) {
            const int logical = frame->TreeView->columns().logicalOf(tag);
            QVERIFY2(frame->TreeView->header()->sectionSize(logical) >= needed[logical],
                     qPrintable(QString::number(tag)));
        }
        // The food total took both.
        QVERIFY(hint(food, 23007).contains(QStringLiteral("AAA \u2192")));
        QVERIFY(hint(food, 23007).contains(QStringLiteral("BBB \u2192")));
    }

    // Each row pairs the object name of a list's button with the number of its list, which is also
    // the parent number of its top entries.
    void theFiveListsEachShowTheirOwnEntries_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("kind");
        QTest::newRow("payees") << "BtPayees" << 7;
        QTest::newRow("family") << "BtFamily" << 6;
        QTest::newRow("projects") << "BtProjects" << 11;
        QTest::newRow("tags") << "BtTags" << 5;
        QTest::newRow("categories") << "BtCategories" << 4;
    }
    void theFiveListsEachShowTheirOwnEntries() {
        QFETCH(QString, button);
        QFETCH(int, kind);
        // Added before the button is triggered, so the list read by the switch already contains
        // it.
        const int64_t entry = book->category("Entry of " + button.toStdString(), kind);
        frame->findChild<QAction*>(button)->trigger();
        QCOMPARE(frame->DirectoryKind(), int64_t(kind));
        QVERIFY(indexOf(entry).isValid());
        // The categories list also holds Food and Salary from init(); the other four hold only the
        // new entry.
        if (kind != 4)
            QCOMPARE(topLevelIds(), std::vector<int64_t>{entry});
        // Filters number the lists differently from the book: payees are list 7 but filter kind 3,
        // and tags are list 5 but filter kind 4.
        const std::map<int, int> filterKinds{{4, 1}, {6, 2}, {7, 3}, {5, 4}, {11, 5}};
        QCOMPARE(TFrameCategories::FilterKindOf(kind), filterKinds.at(kind));
    }

    void favouritesAndSearchKeepAncestors() {
        frame->BtFavorites->trigger();
        QCOMPARE(ini("ShowFavorites"), 1);
        QCOMPARE(topLevelIds(), std::vector<int64_t>{food});  // Fruit's parent stays
        // Bread is not a favourite, so Fruit is the one child left under Food. Salary has no
        // favourite below it and is gone too.
        QCOMPARE(row(food)->visibleChildren.size(), size_t(1));
        frame->BtFavorites->trigger();
        QCOMPARE(ini("ShowFavorites"), 0);
        QCOMPARE(topLevelIds().size(), size_t(2));
        // Matches Apples whatever the case of the letters, and keeps Fruit and Food as the path to
        // it.
        frame->EdSearch->setText("APPL");
        QVERIFY(frame->EdSearch->rightButtonVisible());
        QCOMPARE(topLevelIds(), std::vector<int64_t>{food});
        QVERIFY(indexOf(apples).isValid() && indexOf(fruit).isValid() && !indexOf(bread).isValid());
        // Emitting the signal stands in for a click on the box's clear button, which empties the
        // text and brings the full list back.
        emit frame->EdSearch->rightButtonClicked();
        QVERIFY(frame->EdSearch->text().isEmpty());
        QVERIFY(!frame->EdSearch->rightButtonVisible());
        QCOMPARE(topLevelIds().size(), size_t(2));
    }

    // An empty list says why: no entry yet, nothing matching the search; a list with rows says
    // nothing.
    void anEmptyListSaysWhy() {
        QVERIFY(frame->LbEmpty->isHidden());
        // init() adds no tags, so this list is empty without any search.
        frame->BtTags->trigger();
        QVERIFY(frame->LbEmpty->isVisible());
        QCOMPARE(frame->LbEmpty->text(),
                 QString("This list has no entries yet: the + button below adds one."));
        frame->BtCategories->trigger();
        QVERIFY(frame->LbEmpty->isHidden());
        frame->EdSearch->setText("xyz");
        QVERIFY(frame->LbEmpty->isVisible());
        QCOMPARE(frame->LbEmpty->text(), QString("Nothing in this list matches \"xyz\"."));
        // Clearing the search must hide the message as well as bring the rows back.
        frame->EdSearch->setText(QString());
        QVERIFY(frame->LbEmpty->isHidden());
    }

    void columnStateAndSortAreWrittenAndRestored() {
        // With nothing stored yet, the list is sorted ascending by column 9.
        QCOMPARE(frame->TreeView->sortTag(), 9);
        QVERIFY(frame->TreeView->sortAscending());
        // The first click on another column sorts it ascending: Food's total is -125 and Salary's
        // is 100, so Food comes first. The second click turns the order round.
        clickHeader(23007);
        QCOMPARE(frame->TreeView->sortTag(), 23007);
        QCOMPARE(topLevelIds(), (std::vector<int64_t>{food, salary}));
        clickHeader(23007);
        QCOMPARE(ini("SortColumn"), 23007);
        QCOMPARE(ini("SortAscending"), 0);
        QCOMPARE(topLevelIds(), (std::vector<int64_t>{salary, food}));
        // The changes are expected in the ini file at once, without closing the frame.
        frame->TreeView->setColumnVisible(403, false);
        QCOMPARE(ini("ColumnVisible_403"), 0);
        frame->TreeView->header()->resizeSection(frame->TreeView->columns().logicalOf(402), 151);
        QCOMPARE(ini("ColumnWidth_402"), 151);

        // A second frame on the same book stands in for a restart: it takes up sort, hidden
        // columns and widths from the ini file in SetDocument, before any rows are read.
        TFrameCategories again(nullptr);
        again.SetDocument(book->doc);
        QCOMPARE(again.TreeView->sortTag(), 23007);
        QVERIFY(!again.TreeView->sortAscending());
        QVERIFY(
            again.TreeView->header()->isSectionHidden(again.TreeView->columns().logicalOf(403)));
        QCOMPARE(again.TreeView->header()->sectionSize(again.TreeView->columns().logicalOf(402)),
                 151);
        // The rows are made only now, which the check of the cells below needs.
        again.SetFilter({}, book->currency);
        // A hidden column gets no cells.
        QVERIFY(!again.RootRow()->visibleChildren.front()->textCells.contains(403));
    }

    void expansionIsRememberedPerUserAcrossLists() {
        frame->TreeView->expand(indexOf(food));
        auto user = std::dynamic_pointer_cast<moxel::User>(book->doc->storage->currentUser());
        // Expansion is stored on the user under the negative list number, here -4 for the
        // categories, together with the entry's id.
        QVERIFY(user->isNodeExpanded(-4, food));
        // Going to another list and back replaces the rows, so the open state must come from the
        // user and not from the tree.
        frame->BtPayees->trigger();
        frame->BtCategories->trigger();
        QVERIFY(frame->TreeView->isExpanded(indexOf(food)));
        reload();
        QVERIFY(frame->TreeView->isExpanded(indexOf(food)));
        frame->TreeView->collapse(indexOf(food));
        QVERIFY(!user->isNodeExpanded(-4, food));
    }

    void addEditAndDoubleClickCallTheEditor() {
        frame->TreeView->expandAll();
        // Nothing is selected yet, so the new entry is proposed at the top, with parent 0.
        frame->BtAdd->click();
        select({fruit});
        // The menu's Add takes the selected entry as the parent, unlike the button before it.
        frame->BtMenuAdd->trigger();
        frame->BtEdit->trigger();
        frame->TreeViewDblClick();  // Fruit has a child: only toggles
        select({bread});
        frame->TreeViewDblClick();
        // Add, menu Add, Edit and the double click on Bread make four calls; the double click on
        // Fruit adds none. The indexes below follow that order.
        QCOMPARE(editorCalls.size(), size_t(4));
        QCOMPARE(editorCalls[0].parent, int64_t(0));
        QCOMPARE(editorCalls[1].parent, fruit);
        QCOMPARE(editorCalls[2].id, fruit);
        QCOMPARE(editorCalls[3].id, bread);
        QCOMPARE(editorCalls[0].kind, int64_t(4));
    }

    void deleteMovesSubEntriesUpInOneUndoStep() {
        frame->TreeView->expandAll();
        // Fruit has a child and Salary has none, so one command covers both cases.
        select({fruit, salary});
        frame->BtDeleteClick();
        // Two deletions and the move of Apples share a single step.
        QCOMPARE(book->actions(), size_t(1));
        // Apples goes to Food, the parent of the deleted Fruit, and not to the top of the list.
        QCOMPARE(book->doc->categories->get(apples).parentId(), food);
        const auto listed = book->doc->categories->list();
        QVERIFY(std::none_of(listed.begin(), listed.end(), [this](const auto& c) {
            return c->id() == fruit || c->id() == salary;
        }));
        reload();
        QVERIFY(indexOf(apples).isValid());
        QVERIFY(!indexOf(fruit).isValid() && !indexOf(salary).isValid());
        // One undo brings back both entries and puts Apples under Fruit again.
        book->doc->storage->undo();
        QCOMPARE(book->doc->categories->get(apples).parentId(), fruit);
        reload();
        QVERIFY(indexOf(fruit).isValid() && indexOf(salary).isValid());

        // Nothing selected: no undo step.
        frame->TreeView->selectionModel()->clearSelection();
        frame->BtDeleteClick();
        // The undo above emptied the list, so a step left by the empty deletion would show as 1.
        QCOMPARE(book->actions(), size_t(0));
    }

    void moveToRootChangesOnlyWhatMoves() {
        frame->TreeView->expandAll();
        select({salary});
        frame->BtMoveToRootClick();  // already at the top
        QCOMPARE(book->actions(), size_t(0));
        // Apples moves while Salary stays where it is, and the one step is for the entry that did
        // move.
        select({apples, salary});
        frame->BtMoveToRootClick();
        QCOMPARE(book->actions(), size_t(1));
        // At the top, an entry's parent is the number of its list and not 0.
        QCOMPARE(book->doc->categories->get(apples).parentId(), int64_t(4));
    }

    void dropsReparentWithinTheListOnly() {
        frame->TreeView->expandAll();
        // Onto its own descendant: refused, nothing stored.
        select({food});
        // The simulated drop reports true although the frame refuses the move, so the stored
        // parent and the undo count are what prove the refusal.
        QVERIFY(frame->TreeView->simulateDrop(*frame->TreeView, apples, kit::DropPos::On));
        QCOMPARE(book->doc->categories->get(food).parentId(), int64_t(4));
        QCOMPARE(book->actions(), size_t(0));
        // Onto a sibling's entry.
        reload();
        frame->TreeView->expandAll();
        select({bread});
        // Dropping below Salary's row makes Bread a child of Salary, not its neighbour.
        QVERIFY(frame->TreeView->simulateDrop(*frame->TreeView, salary, kit::DropPos::Below));
        QCOMPARE(book->doc->categories->get(bread).parentId(), salary);
        QCOMPARE(book->actions(), size_t(1));
        // Below the last row: to the top of the list.
        reload();
        frame->TreeView->expandAll();
        select({bread});
        // Target id 0 stands for the empty room under the last row.
        QVERIFY(frame->TreeView->simulateDrop(*frame->TreeView, 0, kit::DropPos::Below));
        QCOMPARE(book->doc->categories->get(bread).parentId(), int64_t(4));
        // A payee dropped onto a category from elsewhere stays a payee.
        const int64_t payee = book->category("Shop", 7);
        // Calls the handler directly, since a payee is not among the rows of this list. The
        // dragged item claims to be a category, so its kind has to be told from the stored entry.
        frame->TreeViewDragDrop(
            {frame->TreeView, {{moxel::EntryType::kCategory, payee}}, row(food), kit::DropPos::On});
        QCOMPARE(book->doc->categories->get(payee).parentId(), int64_t(7));
        // Bread's two moves account for both steps; the payee's refused drop left none.
        QCOMPARE(book->actions(), size_t(2));
    }

    void renameAndFavouriteInPlace() {
        QVERIFY(frame->TreeView->edit(*row(salary), frame->TreeView->columns().logicalOf(9)));
        // The cast also proves that the name column opens the text editor link, whose edit box the
        // test fills.
        auto* link = dynamic_cast<TTextEditLink*>(frame->TreeView->editLink());
        QVERIFY(link);
        link->Edit()->setText("Wages");
        // Ending the edit is what stores the new name; the text set before it is still only in the
        // box.
        QVERIFY(frame->TreeView->endEdit());
        QCOMPARE(book->doc->categories->get(salary).categoryName, std::string("Wages"));
        QCOMPARE(book->actions(), size_t(1));
        // The column is made visible so that its cell can be edited; the edit is then only opened
        // and dropped.
        frame->TreeView->setColumnVisible(98, true);
        QVERIFY(frame->TreeView->edit(*row(salary), frame->TreeView->columns().logicalOf(98)));
        frame->TreeView->cancelEdit();
    }

    void editActionsFollowTheFocus() {
        select({salary});
        // Salary stays selected while the search box has the focus, so a deletion that went by the
        // selection alone would remove it.
        frame->EdSearch->setFocus();
        // Code 4 is delete and code 1 is add, as sent by the Edit menu.
        kit::EditActionEvent remove(4), add(1);
        QCoreApplication::sendEvent(frame.get(), &remove);  // not from the search box
        QCOMPARE(book->actions(), size_t(0));
        // Add works from the search box too, as it takes nothing away from the text being typed.
        QCoreApplication::sendEvent(frame.get(), &add);
        QCOMPARE(editorCalls.size(), size_t(1));
    }

    void transactionsOpenTheWindowFilteredOnTheEntry() {
        select({bread});
        QString caption;
        size_t rows = 0;
        // The handler runs while the trigger below waits for the modal window, so it has to be set
        // first. It copies the caption and the number of rows into locals, since the window should
        // not be used after it returns.
        kit::setNextModalHandler([&](QDialog& dialog) {
            // The cast is not checked, so the action must open this window and no other dialog
            // first.
            auto& window = static_cast<TFormTransactions&>(dialog);
            caption = window.windowTitle();
            rows =
                moxel::RowCells::CollectIds(*window.Rows(), moxel::EntryType::kTransaction).size();
            return int(QDialog::Rejected);
        });
        frame->BtShowTransactions->trigger();
        QCOMPARE(caption, QString("Bread"));
        QCOMPARE(rows, size_t(1));  // the loaf of the period, not the older one
    }
};

QTEST_MAIN(CategoriesFrameTest)
#include "CategoriesFrameTest.moc"
