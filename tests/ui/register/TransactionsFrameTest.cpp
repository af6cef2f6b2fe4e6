// The register as its hosts embed it: columns and their settings, rows kept by id across reloads,
// the selection totals, the menu state and the drawing rules.

#include <QAbstractItemModelTester>
#include <QAction>
#include <QHeaderView>
#include <QTest>

#include "RegisterBook.h"
#include "kit/IniFile.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/NotificationCenter.h"
#include "kit/TestMode.h"
#include "rows/ColumnTag.h"
#include "services/AppSettings.h"
#include "ui/common/ResourcesForm.h"
#include "ui/register/RegisterRowRules.h"
#include "ui/register/TransactionsFrame.h"

using moxel::Node;
using namespace RegisterRows;

// Checks a register frame against a small in-memory picture of what it should show. Each test
// fills a fresh book, calls makeFrame to put a live frame over that book's document, then drives
// the tree's selection, its header or the book and compares the frame's answers. A test that
// changes the book while a frame is up calls the book's reload before it looks at the rows again.
// Selection results arrive late, so they are polled with QTRY checks instead of being read at
// once.
class TransactionsFrameTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RegisterBook> book;
    // Declared after the book, so that it is also destroyed before it: the frame is handed the
    // book's document.
    std::unique_ptr<TFrameTransactions> frame;

    kit::NodeTreeView& tree() { return *frame->TreeView; }
    // Tests name columns by tag; the header wants logical indexes, so each tag is translated at
    // the moment of use.
    int column(int tag) { return tree().columns().logicalOf(tag); }
    Node* rowById(int64_t id) { return tree().nodes().row(tree().nodes().indexOfId(id)); }
    // Selects the rows as a user would and waits for the frame's delayed recount.
    void select(std::initializer_list<int64_t> ids) {
        // The spy has to exist before the selection changes, or a recount that came early would be
        // missed.
        QSignalSpy recounted(&tree(), &kit::NodeTreeView::selectionChangedDelayed);
        tree().selectionModel()->clear();
        for (int64_t id : ids) {
            QModelIndex index = tree().nodes().indexOfId(id);
            QVERIFY(index.isValid());
            // The Select flag adds to the selection instead of replacing it, while the current
            // index moves along, so the last id given ends up as the focused row.
            tree().selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // Both waits are needed: the first sees the selection itself, the second the delayed
        // signal. The ids must be distinct, as a repeated one selects no further row and the sizes
        // would never match.
        QTRY_COMPARE(frame->GetSelectedNodes().size(), ids.size());
        QTRY_VERIFY(!recounted.isEmpty());
    }
    void makeFrame(const QString& section = "TransactionsFrame") {
        // On a second call the new frame is constructed before the assignment destroys the old
        // one.
        frame = std::make_unique<TFrameTransactions>();
        frame->AddColumns(section, {moxel::ColumnTag::kBalance});
        frame->ApplyTexts();
        frame->SetDocument(book->doc);
        frame->resize(1000, 500);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        // Loading comes last, once the columns, the document and the window are in place; entries
        // added to the book before makeFrame are shown through this call.
        book->reload(*frame);
    }

  private slots:
    // Being static, the object is built once and lives until the program exits, so it outlasts the
    // frame of every test.
    void initTestCase() { static TFormResources resources; }
    void init() {
        kit::setTestMode(true);
        // The center is one instance for the whole process, so it is reset before each test builds
        // its own book.
        kit::NotificationCenter::instance().reset();
        book = std::make_unique<RegisterBook>();
        QVERIFY(book->doc);
    }
    void cleanup() {
        // The frame goes first, while the document it was given still exists. A test that made no
        // frame passes through here too, as resetting an empty pointer does nothing.
        frame.reset();
        book.reset();
    }

    void freshRegisterShowsItsDefaultColumnsSortedByDateDescending() {
        makeFrame();
        QHeaderView* header = tree().header();
        std::set<int> shown;
        for (int logical = 0; logical < header->count(); ++logical)
            if (!header->isSectionHidden(logical))
                shown.insert(tree().columns().tagOf(logical));
        // Compared as a set, so this fixes which columns are visible but not their order on
        // screen.
        QCOMPARE(shown, (std::set<int>{9, 406, 400, 403, 23012}));
        QCOMPARE(header->sectionSize(column(9)), 200);
        QCOMPARE(header->sectionSize(column(400)), 100);
        QCOMPARE(tree().sortTag(), 400);
        QVERIFY(!tree().sortAscending());
        QCOMPARE(tree().model()->headerData(column(9), Qt::Horizontal).toString(),
                 QString("Description"));
        QCOMPARE(tree().model()->headerData(column(23012), Qt::Horizontal).toString(),
                 QString("Balance"));
        // Every column the user can show from the header menu has a caption, not a tag number.
        for (int logical = 0; logical < header->count(); ++logical) {
            // Hidden columns are checked as well. toInt reports success only if the whole caption
            // parses, so "400" fails here while a caption that merely contains a digit passes.
            const QString caption = tree().model()->headerData(logical, Qt::Horizontal).toString();
            bool isNumber = false;
            caption.toInt(&isNumber);
            QVERIFY2(!isNumber, qPrintable(caption));
        }
        QCOMPARE(frame->SettingsSection, QString("TransactionsFrame"));
    }

    void columnStateIsWrittenAndRestored() {
        makeFrame("RegisterTest");
        kit::IniFile& ini = AppSettings::GetIniFile();
        tree().setColumnVisible(406, false);
        // The fallback of -1 is neither 0 nor 1, so a key that was never written cannot pass for a
        // stored flag.
        QCOMPARE(ini.readInt(u"RegisterTest", u"ColumnVisible_406", -1), 0);
        tree().header()->resizeSection(column(9), 250);
        QCOMPARE(ini.readInt(u"RegisterTest", u"ColumnWidth_9", -1), 250);
        // The sort column's second click turns the direction back; another column keeps it.
        emit tree().header()->sectionClicked(column(400));
        // Column 400 starts as the sort column in descending order, so one click on it gives
        // ascending, stored as 1.
        QCOMPARE(ini.readInt(u"RegisterTest", u"SortAscending", -1), 1);
        emit tree().header()->sectionClicked(column(403));
        QCOMPARE(ini.readInt(u"RegisterTest", u"SortColumn", -1), 403);
        QCOMPARE(ini.readInt(u"RegisterTest", u"SortAscending", -1), 1);

        // A new frame with the same section name can know these values only from the stored
        // settings.
        makeFrame("RegisterTest");
        QVERIFY(tree().header()->isSectionHidden(column(406)));
        QCOMPARE(tree().header()->sectionSize(column(9)), 250);
        QCOMPARE(tree().sortTag(), 403);
        QVERIFY(tree().sortAscending());
    }

    void reloadKeepsSelectionFocusAndExpansionById() {
        const int64_t a = book->add("bread", 10, RegisterBook::kDay, book->food);
        const int64_t b = book->add("milk", 20, RegisterBook::kDay - 1, book->food);
        makeFrame();
        select({a, b});
        // b was selected last, which makes it the focused row.
        QCOMPARE(frame->FocusedRowId, b);
        // b moves to another day: a new group, yet the same row by id.
        moxel::Transaction moved = book->doc->transactions->get(b);
        moved.date.days = RegisterBook::kDay - 3;
        QVERIFY(book->doc->transactions->update(moved));
        book->reload(*frame);
        // The selection may come back some time after the reload, hence the retry; the ids are
        // then compared as a set because the order of the nodes does not matter.
        QTRY_COMPARE(frame->GetSelectedNodes().size(), size_t(2));
        std::set<int64_t> ids;
        for (Node* row : frame->GetSelectedNodes()) ids.insert(row->id);
        QCOMPARE(ids, (std::set<int64_t>{a, b}));
        QVERIFY(tree().focusedRow());
        QCOMPARE(tree().focusedRow()->id, b);
    }

    void theRegisterModelHoldsUpUnderReloadsSortsAndSearches() {
        // Gives 40 entries with amounts 10 to 49, spread by i % 7 over the seven days from kDay
        // back to kDay - 6.
        for (int i = 0; i < 40; ++i)
            book->add(i % 2 ? "bread" : "milk", 10 + i, RegisterBook::kDay - i % 7, book->food);
        makeFrame();
        // Attached after the first load, the tester checks the model at each later change and
        // turns an inconsistency into a test failure. The steps below exist to provoke such
        // changes; the row count at the end is only a last sanity check.
        QAbstractItemModelTester tester(tree().model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        tree().expandAll();
        tree().header()->setSortIndicator(tree().columns().logicalOf(403), Qt::AscendingOrder);
        book->reload(*frame);
        tree().expandAll();
        tree().header()->setSortIndicator(tree().columns().logicalOf(403), Qt::DescendingOrder);
        book->add("eggs", 5, RegisterBook::kDay, book->food);
        book->reload(*frame);
        QVERIFY(tree().model()->rowCount() > 0);
    }

    void selectionTotalsCountEachRowOnce() {
        // The last argument is the quantity: 2 and 3 make 5, and the amounts 10 and 20 make 30, so
        // the average is 30 / 5 = 6.
        const int64_t a =
            book->add("bread", 10, RegisterBook::kDay, book->food, true, moxel::kStatusCleared, 2);
        const int64_t b =
            book->add("milk", 20, RegisterBook::kDay, book->food, true, moxel::kStatusCleared, 3);
        makeFrame();
        select({a});
        // A single selected row gives no totals text at all.
        QCOMPARE(frame->TotalsText(), QString());
        select({a, b});
        const QString text = frame->TotalsText();
        QVERIFY2(text.contains("Amount: ") && text.contains("30"), qPrintable(text));
        QVERIFY2(text.contains("Quantity: 5"), qPrintable(text));
        QVERIFY2(text.contains("Average: ") && text.contains("6"), qPrintable(text));

        // A split with its members selected counts once.
        const int64_t split = book->doc->transactions->makeGroup({a, b}, "Shopping");
        QVERIFY(split);
        book->reload(*frame);
        tree().expandAll();
        select({split, a, b});
        // Adding up all three rows blindly would give 60 and 10, since the split already stands
        // for its members.
        const SelectionTotals totals = CountSelection(frame->GetSelectedNodes());
        QCOMPARE(totals.amount, 30.0);
        QCOMPARE(totals.quantity, 5.0);
    }

    void menuStateFollowsTheFocusedRow() {
        const int64_t a = book->add("bread", 10, RegisterBook::kDay, book->food);
        const int64_t b = book->add("milk", 20, RegisterBook::kDay, book->food);
        makeFrame();
        struct Case {
            std::vector<int64_t> rows;
            bool reconcile, apply, split, edit, copy, del, group;
        };
        // With one row everything but apply is available; with two, split, edit and copy go off
        // while reconcile and delete stay.
        const std::vector<Case> cases = {
            {{a}, true, false, true, true, true, true, true},
            {{a, b}, true, false, false, false, false, true, true},
        };
        for (const Case& c : cases) {
            tree().selectionModel()->clear();
            for (int64_t id : c.rows)
                tree().selectionModel()->setCurrentIndex(
                    tree().nodes().indexOfId(id),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
            QTRY_COMPARE(frame->GetSelectedNodes().size(), c.rows.size());
            // Called directly, so the checks do not depend on when the frame would refresh its
            // menu by itself.
            frame->UpdateMenuState();
            QCOMPARE(frame->BtReconcile->isVisible(), c.reconcile);
            QCOMPARE(frame->BtApply->isVisible(), c.apply);
            QCOMPARE(frame->BtSplit->isEnabled(), c.split);
            QCOMPARE(frame->BtEdit->isEnabled(), c.edit);
            QCOMPARE(frame->BtCopy->isEnabled(), c.copy);
            QCOMPARE(frame->BtDelete->isEnabled(), c.del);
            QCOMPARE(frame->BtBatchEdit->isEnabled(), true);
        }
        // A date group focused: no entry commands.
        tree().selectionModel()->clear();
        // The first top-level row is the date group, not an entry.
        tree().selectionModel()->setCurrentIndex(
            tree().nodes().index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTRY_COMPARE(frame->GetSelectedNodes().size(), size_t(1));
        frame->UpdateMenuState();
        QVERIFY(!frame->BtReconcile->isVisible());
        QVERIFY(!frame->BtEdit->isEnabled());
        QVERIFY(!frame->BtDelete->isEnabled());
        QVERIFY(frame->BtAddTransaction->isEnabled());
    }

    void groupRowsAreCaptionedAndStayOpen() {
        book->add("bread", 10, RegisterBook::kDay, book->food);
        makeFrame();
        Node* group = tree().nodes().row(tree().nodes().index(0, 0));
        QVERIFY(group);
        QCOMPARE(group->kind, moxel::RowKind::kDateGroup);
        QCOMPARE(tree().nodes().index(0, column(9)).data().toString(), QString("Fri, 04 Oct 2024"));
        const QModelIndex index = tree().nodes().index(0, 0);
        QVERIFY(tree().isExpanded(index));
        tree().collapse(index);
        // The collapse must have been refused or undone by the time the call returns, as nothing
        // waits here.
        QVERIFY(tree().isExpanded(index));
    }

    void drawingRulesByTable() {
        struct Case {
            int64_t kind;
            uint8_t unchecked;
            int tag;
            double amount, balance;
            CellColor expected;
        };
        // Only amounts above zero are coloured, and only balances below zero. Column 410 is
        // positive although its own cell is never filled, so its colour follows the amount in 403.
        // The unchecked row has the same amount as the first case, yet faint wins over positive.
        const std::vector<Case> cases = {
            {2000, 0, 403, 5, 0, CellColor::kPositive},
            {2000, 0, 403, 0, 0, CellColor::kText},
            {2000, 0, 403, -5, 0, CellColor::kText},
            {2000, 0, 410, 5, 0, CellColor::kPositive},
            {2000, 0, 23012, 0, -1, CellColor::kNegative},
            {2000, 0, 23012, 0, 1, CellColor::kText},
            {2000, 1, 403, 5, 0, CellColor::kFaint},
            {-1, 0, 9, 5, 0, CellColor::kText},
        };
        for (const Case& c : cases) {
            Node row(c.kind, 1);
            row.unchecked = c.unchecked;
            row.numberCells[403] = c.amount;
            row.numberCells[23012] = c.balance;
            QCOMPARE(ColorOf(row, c.tag), c.expected);
        }
        // A reconciled transaction shows its mark at the top of a list too, not inside a split.
        auto t = std::make_shared<moxel::Transaction>();
        t->state.status = moxel::kStatusReconciled;
        Node top(t);
        top.kind = 2000;
        QCOMPARE(QString(DescriptionImage(top)), QString("reconciled"));
        Node split(23009, 2);
        // Having a parent is the only change, and it alone removes the reconciled mark.
        top.parent = &split;
        QCOMPARE(QString(DescriptionImage(top)), QString());
        // The node shares this transaction, so the change shows through it. The clock appears
        // although the row is still reconciled and still inside a split.
        t->setTemplateId(7);
        QCOMPARE(QString(DescriptionImage(top)), QString("clock"));
    }

    void paintsWithoutFailing() {
        book->add("bread", 10, RegisterBook::kDay, book->food);
        makeFrame();
        // Expanded so that entry rows are painted along with their group.
        tree().expandAll();
        QImage image(frame->size(), QImage::Format_ARGB32);
        frame->render(&image);
        QVERIFY(!image.isNull());
    }
};

// Runs initTestCase once, then each test slot between its own init and cleanup.
QTEST_MAIN(TransactionsFrameTest)
#include "TransactionsFrameTest.moc"
