// The budget page over a real book, as a user sees it: its settings, period columns, sort and
// widths, group rows, search, cells and hints, plans typed in place, the commands and the CSV
// export.

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <functional>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>

#include "BudgetBook.h"
#include "Typist.h"
#include "book/Users.h"
#include "kit/ButtonedEdit.h"
#include "kit/Drawing.h"
#include "kit/FileDialog.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/NotificationCenter.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "kit/Worker.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "store/VersionHistory.h"
#include "ui/budget/BudgetFrame.h"
#include "ui/common/PageBuild.h"
#include "ui/common/ResourcesForm.h"
#include "ui/treeview/AmountEditLink.h"

using moxel::DayTime;

namespace {
// The page ends with February 2024.
const int32_t kDay = DayTime::fromDate(2024, 1, 10).days;  // months count from 0
// Months are numbered straight through from year 0, so February 2024 is 2024 * 12 + 1 = 24289.
// Subtracting 1 gives January 2024 and subtracting 2 crosses into December 2023 with no special
// case.
constexpr int kFeb2024 = 2024 * 12 + 1;
}  // namespace

// Each test function starts with a new book and an open page from init() and loses both in
// cleanup(), so tests may change the book and the page freely. What outlives a test, such as
// PageBuild::WorkerThreshold, has to be put back.
class BudgetFrameTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BudgetBook> book;
    // Declared after the book so that it is destroyed first, the same order cleanup() uses,
    // because the page works on the book's document.
    std::unique_ptr<TFrameBudget> frame;
    // Ids of the entries that init() makes, assigned again for every test.
    int64_t food = 0, bread = 0, salary = 0, books = 0, groceries = 0, wages = 0;

    // Writes to the section the page itself reads. A page that is already open does not notice;
    // the tests call SetDocument() or RebuildTree() afterwards.
    static void setIni(const char* key, int value) {
        AppSettings::WriteInteger(AppSettings::GetIniFile(), QString(TFrameBudget::kSection),
                                  QString(key), value);
    }
    // The default of -100 is a value no test expects, so a key the page failed to write shows up
    // as a mismatch and not as a lucky 0 or 1.
    static int ini(const char* key, int def = -100) {
        return AppSettings::ReadInteger(AppSettings::GetIniFile(), QString(TFrameBudget::kSection),
                                        QString(key), def);
    }
    // Builds the page in the order the tests rely on: document, texts, window, rows. A failing
    // QVERIFY here returns from this helper only.
    void open() {
        frame = std::make_unique<TFrameBudget>(nullptr);
        frame->resize(1100, 700);
        frame->SetDocument(book->doc);
        frame->ApplyTexts();
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        frame->Reload();
    }
    // Walks the whole model with an explicit stack, starting at the invalid index that stands for
    // the root. Returns the name column's index of the row, or an invalid index when the row is
    // not in the tree, which is how tests check that a row is hidden or removed.
    QModelIndex indexOf(int64_t kind, int64_t id) {
        QModelIndex found;
        const QAbstractItemModel* model = frame->TreeView->model();
        std::vector<QModelIndex> pending{QModelIndex()};
        while (!pending.empty() && !found.isValid()) {
            const QModelIndex at = pending.back();
            pending.pop_back();
            for (int i = 0; i < model->rowCount(at); ++i) {
                const QModelIndex child = model->index(i, 0, at);
                const moxel::Node* row = frame->TreeView->nodes().row(child);
                // The id alone is not enough to tell rows apart, since budgets, categories and
                // group rows are told apart by kind.
                if (row && row->kind == kind && row->id == id)
                    found = child;
                pending.push_back(child);
            }
        }
        return found;
    }
    // The pointer holds only until the rows are read again, because a reload replaces the nodes.
    // Fetch it anew after any step that reloads.
    moxel::Node* row(int64_t kind, int64_t id) {
        return frame->TreeView->nodes().row(indexOf(kind, id));
    }
    // Focuses the row and waits until the page has taken it over in FocusedRowId, which the
    // commands depend on. A failed check leaves this helper, not the calling test.
    void focus(int64_t kind, int64_t id) {
        moxel::Node* found = row(kind, id);
        QVERIFY(found);
        frame->TreeView->setFocusedRow(found);
        QTRY_COMPARE(frame->FocusedRowId, id);
    }
    std::vector<int> shownTags() {
        std::vector<int> tags;
        for (const auto& period : frame->ShownPeriods()) tags.push_back(period.tag);
        return tags;
    }
    // The tags of the visible columns in header order.
    std::vector<int> headerTags() {
        // Goes through visual positions and translates each to its logical one, since the page may
        // order columns differently from the model. Hidden sections are left out, so the size is
        // the name column plus the shown periods.
        std::vector<int> tags;
        const QHeaderView* header = frame->TreeView->header();
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            if (!header->isSectionHidden(logical))
                tags.push_back(frame->TreeView->columns().tagOf(logical));
        }
        return tags;
    }
    // Counts from zero in each test, because init() clears the undo list after filling the book.
    size_t actions() const { return book->actions(); }

  private slots:
    // The static local is built once, before any page, and lives until the program ends, so every
    // test's page finds it.
    void initTestCase() { static TFormResources resources; }
    void init() {
        kit::setTestMode(true);
        kit::NotificationCenter::instance().reset();
        book = std::make_unique<BudgetBook>();
        QVERIFY(book->make());
        food = book->category("Food", 4);
        bread = book->category("Bread", food);
        salary = book->category("Salary", 4);
        // Spending of 50 on 10 February and 150 on 10 January (31 days earlier). Against the
        // Groceries plan of 100 this gives one month under plan and one over it, figures many
        // tests below check.
        book->transaction(kDay, 50, "loaf", book->cash, bread);
        book->transaction(kDay - 31, 150, "big shop", book->cash, bread);
        book->transaction(kDay, 1000, "pay", 0, salary);
        // The filter names Food while the transactions are on its child Bread; the tests expect
        // them counted here all the same.
        groceries = book->budget("Groceries", 100, true, {moxel::FilterItem(food, 1)});
        wages = book->budget("Wages", 800, false, {moxel::FilterItem(salary, 1)});
        // Has no filter. It serves as the budget that search hides and that gets deleted.
        books = book->budget("Books", 20);
        // Making the entries must not count as user actions, otherwise every actions() check would
        // be off.
        book->doc->storage->clearUndoRedo();
        // Runs from 1 January to 10 February 2024. The end of the interval decides the newest
        // period column.
        book->doc->interval.setDays(kDay - 40, kDay);
        open();
    }
    // The order matters: the page goes first, then any row reading still on the worker is waited
    // for, and only then is the book it reads released. The last check fails a test that left a
    // dialog without an answer.
    void cleanup() {
        // The threshold is shared by all pages, and one test sets it to 0, which would send every
        // later test's reads to the worker.
        PageBuild::WorkerThreshold = 100'000;
        frame.reset();
        QVERIFY(kit::Worker::waitForIdle(10000));
        book.reset();
        QVERIFY(kit::takeUnansweredDialogs().isEmpty());
    }

    // Out-of-range settings are pulled to the nearest limit: interval 7 becomes 2 (year) and -3
    // becomes 0 (month), while depth is held between 1 and 12.
    void settingsTable_data() {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("checkedInterval");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("checkedDepth");
        QTest::newRow("year above the range") << 7 << 6 << "BtYear" << 6 << "BtHistory6";
        QTest::newRow("month below the range") << -3 << 6 << "BtMonth" << 6 << "BtHistory6";
        QTest::newRow("quarter") << 1 << 3 << "BtQuarter" << 3 << "BtHistory3";
        QTest::newRow("depth 0 gives one column") << 0 << 0 << "BtMonth" << 1 << "BtHistory1";
        QTest::newRow("depth 40 gives twelve") << 0 << 40 << "BtMonth" << 12 << "BtHistory12";
        // Depth 5 is within the range and gives five columns, but the menu has no item for it, so
        // none may be checked.
        QTest::newRow("depth 5 checks no item") << 0 << 5 << "BtMonth" << 5 << "";
    }
    void settingsTable() {
        QFETCH(int, interval);
        QFETCH(int, depth);
        QFETCH(QString, checkedInterval);
        QFETCH(int, columns);
        QFETCH(QString, checkedDepth);
        setIni("ReportInterval", interval);
        setIni("HistoryDepth", depth);
        // Setting the document again makes the open page read the two keys just written.
        frame->SetDocument(book->doc);
        frame->Reload();
        QVERIFY(frame->findChild<QAction*>(checkedInterval)->isChecked());
        QCOMPARE(static_cast<int>(frame->ShownPeriods().size()), columns);
        // One more than the periods, for the name column.
        QCOMPARE(static_cast<int>(headerTags().size()), columns + 1);
        // Looks at every item, so a second one left checked fails too.
        for (QAction* item : frame->HistoryItems)
            QCOMPARE(item->isChecked(), item->objectName() == checkedDepth);
    }

    void periodColumnsStepBackAcrossTheYear() {
        const int32_t january = DayTime::fromDate(2024, 0, 15).days;
        // The arguments are the last day, the interval (0 month, 1 quarter, 2 year), the number of
        // periods and whether the oldest comes first. January is chosen so that one step back has
        // to change the year: 2024 * 12 + 0 = 24288, then 24287, which is 2023 * 12 + 11.
        const auto months = TFrameBudget::PeriodColumns(january, 0, 3, false);
        QCOMPARE(months.size(), size_t(3));
        QCOMPARE(months[0].tag, 24288);
        QCOMPARE(months[1].tag, 24287);
        QCOMPARE(months[0].caption, QString("January 2024"));
        QCOMPARE(months[1].caption, QString("December 2023"));
        const auto quarters = TFrameBudget::PeriodColumns(january, 1, 2, false);
        QCOMPARE(quarters[0].tag, 2024 * 4);
        // Quarters count from 0 as well, so Q4 2023 is 2023 * 4 + 3 = 8095, one below Q1 2024 at
        // 8096.
        QCOMPARE(quarters[1].tag, 2023 * 4 + 3);
        QCOMPARE(quarters[1].caption, QString("Q4 2023"));
        // Ascending keeps the same periods and only turns their order round: the last one is still
        // 2024.
        const auto years = TFrameBudget::PeriodColumns(january, 2, 2, true);
        QCOMPARE(years[0].tag, 2023);
        QCOMPARE(years[1].tag, 2024);
        // March 2024, the second quarter of 2024.
        QCOMPARE(TFrameBudget::PeriodColumns(DayTime::fromDate(2024, 2, 1).days, 0, 1, false)[0].tag,
                 24290);
        // May has month number 4, and 4 / 3 gives quarter 1, so the tag is 2024 * 4 + 1 = 8097.
        QCOMPARE(TFrameBudget::PeriodColumns(DayTime::fromDate(2024, 4, 1).days, 1, 1, false)[0].tag,
                 8097);
    }

    void columnOrderFollowsAscendingAndDescending() {
        // Descending: the newest period stands next to the name.
        QCOMPARE(headerTags().front(), TFrameBudget::kNameTag);
        QCOMPARE(headerTags()[1], kFeb2024);
        QCOMPARE(headerTags()[2], kFeb2024 - 1);
        frame->BtAscending->trigger();
        QCOMPARE(ini("HistoryAscending"), 1);
        QCOMPARE(headerTags().back(), kFeb2024);
        // Six periods are shown by default, so the oldest is five months back, September 2023, and
        // now stands next to the name.
        QCOMPARE(headerTags()[1], kFeb2024 - 5);
        frame->BtDescending->trigger();
        QCOMPARE(ini("HistoryAscending"), 0);
        QCOMPARE(headerTags()[1], kFeb2024);
    }

    // Going from 2 to 12 periods needs figures the rows were not read for. The test checks that
    // the new columns bring their figures with them, without a Reload() call of its own.
    void deeperHistoryReloadsTheRows() {
        frame->findChild<QAction*>("BtHistory2")->trigger();
        QCOMPARE(ini("HistoryDepth"), 2);
        QCOMPARE(shownTags().size(), size_t(2));
        frame->findChild<QAction*>("BtHistory12")->trigger();
        QCOMPARE(shownTags().size(), size_t(12));
        // The oldest column has the figures of its period, not zeros of a period never built.
        moxel::Node* budget = row(moxel::EntryType::kBudget, groceries);
        QVERIFY(budget);
        // Eleven months before February 2024 is March 2023. It has no spending, so the plan is the
        // only figure that proves the period was built: in a pair, first is the amount spent and
        // second the plan.
        QVERIFY(budget->pairCells.contains(kFeb2024 - 11));
        QCOMPARE(budget->pairCells[kFeb2024 - 11].second, 100.0);
    }

    // Rows read for one period hold the classifiers' figures of that period alone: a deeper
    // history reads them again, and the older column shows its spending.
    void deeperHistoryShowsTheClassifiersOlderFigures() {
        frame->findChild<QAction*>("BtHistory1")->trigger();
        // Reads the rows anew for the single period; without it they could still hold the six
        // periods read in init() and the check below would prove nothing.
        frame->Reload();
        moxel::Node* loaf = row(moxel::EntryType::kCategory, bread);
        QVERIFY(loaf);
        QVERIFY(!loaf->pairCells.contains(kFeb2024 - 1));
        frame->findChild<QAction*>("BtHistory2")->trigger();
        // The reload replaced the nodes, so the earlier pointer must not be used any more.
        loaf = row(moxel::EntryType::kCategory, bread);
        QVERIFY(loaf);
        QCOMPARE(loaf->pairCells[kFeb2024 - 1].first, 150.0);
        QCOMPARE(loaf->pairCells[kFeb2024].first, 50.0);
    }

    // On a large book the rows are read on a worker: the page is busy meanwhile, then shows the
    // same rows a reload on the window's thread shows; a deeper history than the rows were read
    // for reads them again.
    void aLargeBookReadsTheRowsOnAWorker() {
        // Sends even this tiny book through the worker.
        PageBuild::WorkerThreshold = 0;
        frame->findChild<QAction*>("BtHistory2")->trigger();
        frame->Reload();
        // Can be checked without a race: the result is taken over in the event loop, which does
        // not run between Reload() and this line. The QTRY below runs it.
        QCOMPARE(frame->cursor().shape(), Qt::BusyCursor);
        QTRY_VERIFY(frame->cursor().shape() != Qt::BusyCursor);
        QCOMPARE(shownTags().size(), size_t(2));
        // Needs no Reload() call: choosing a deeper history starts the worker read by itself, as
        // the busy cursor shows.
        frame->findChild<QAction*>("BtHistory12")->trigger();
        QCOMPARE(frame->cursor().shape(), Qt::BusyCursor);
        QTRY_VERIFY(frame->cursor().shape() != Qt::BusyCursor);
        QCOMPARE(shownTags().size(), size_t(12));
        moxel::Node* budget = row(moxel::EntryType::kBudget, groceries);
        QVERIFY(budget);
        QCOMPARE(budget->pairCells[kFeb2024 - 11].second, 100.0);
    }

    void sortAndWidthKeys() {
        // The default 403 matches no column: by name, descending.
        QCOMPARE(frame->TreeView->sortTag(), TFrameBudget::kNameTag);
        QVERIFY(!frame->TreeView->sortAscending());
        // A sort column is stored as the period's tag, not as a position, so it stays right when
        // columns are reordered. RebuildTree() reads both keys.
        setIni("SortColumn", kFeb2024);
        setIni("SortAscending", 1);
        frame->RebuildTree();
        QCOMPARE(frame->TreeView->sortTag(), kFeb2024);
        QVERIFY(frame->TreeView->sortAscending());
        // A period no longer shown sorts by name again.
        setIni("SortColumn", 1234);
        frame->RebuildTree();
        QCOMPARE(frame->TreeView->sortTag(), TFrameBudget::kNameTag);
        // Clicking a period column's header stores it.
        QHeaderView* header = frame->TreeView->header();
        // Taken after the last rebuild and used again for the resize below. The click lands five
        // pixels inside the section, clear of the edge where a press would start resizing.
        const int logical = frame->TreeView->columns().logicalOf(kFeb2024 - 1);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(logical) + 5, 5));
        QCOMPARE(ini("SortColumn"), kFeb2024 - 1);
        QCOMPARE(frame->TreeView->sortTag(), kFeb2024 - 1);
        // One period column resized: every period column follows, one key stores it.
        header->resizeSection(logical, 180);
        // The key ending in 0 is shared by all period columns and the one ending in 9 belongs to
        // the name, so resizing the name further down must leave 180 in place.
        QCOMPARE(ini("ColumnWidth_0"), 180);
        for (int tag : shownTags())
            QCOMPARE(header->sectionSize(frame->TreeView->columns().logicalOf(tag)), 180);
        header->resizeSection(frame->TreeView->columns().logicalOf(TFrameBudget::kNameTag), 260);
        QCOMPARE(ini("ColumnWidth_9"), 260);
        QCOMPARE(ini("ColumnWidth_0"), 180);
    }

    void groupRowsStayOpenAndBudgetRowsRememberCollapsing() {
        const QModelIndex expenses = indexOf(-5, 3);
        QVERIFY(expenses.isValid());
        QVERIFY(frame->TreeView->isExpanded(expenses));
        // The hook is what refuses the collapse; the call that follows checks that the view really
        // obeys it.
        QVERIFY(!frame->TreeView->hooks().canCollapse(*frame->TreeView->nodes().row(expenses)));
        frame->TreeView->collapse(expenses);
        QVERIFY(frame->TreeView->isExpanded(expenses));
        // A budget row with children, collapsed and expanded, is remembered for the user.
        auto user = std::dynamic_pointer_cast<moxel::User>(book->doc->storage->currentUser());
        QVERIFY(user);
        moxel::Node* budget = row(moxel::EntryType::kBudget, groceries);
        QVERIFY(frame->TreeView->hooks().canCollapse(*budget));
        // The signals are emitted directly, so the test covers the remembering alone and does not
        // depend on the row's state in the tree. The user keeps the state under kind -6 and the
        // budget's id.
        emit frame->TreeView->rowExpanded(budget);
        QVERIFY(user->isNodeExpanded(-6, groceries));
        emit frame->TreeView->rowCollapsed(budget);
        QVERIFY(!user->isNodeExpanded(-6, groceries));
    }

    void searchKeepsAncestors() {
        // Typed in capitals to show that case does not matter. The filter acts at once, so nothing
        // is waited for. The group row does not match itself but has to stay, or its match would
        // have no place in the tree.
        frame->EdSearch->setText("GROC");
        QVERIFY(indexOf(moxel::EntryType::kBudget, groceries).isValid());
        QVERIFY(indexOf(-5, 3).isValid());
        QVERIFY(!indexOf(moxel::EntryType::kBudget, wages).isValid());
        QVERIFY(!indexOf(moxel::EntryType::kBudget, books).isValid());
        frame->EdSearch->clear();
        QVERIFY(indexOf(moxel::EntryType::kBudget, wages).isValid());
        QVERIFY(indexOf(moxel::EntryType::kBudget, books).isValid());
    }

    void cellBarsAndHints() {
        // 50 of 100: green to half; 150 of 100: green to two thirds, the rest red.
        const auto half = TFrameBudget::CellBar(50, 100);
        QCOMPARE(half.filled, 0.5);
        QCOMPARE(half.second, 0.5);
        // Beyond the plan the scale becomes the amount spent: the plan takes 100 / 150 of the bar
        // and the total fills it.
        const auto over = TFrameBudget::CellBar(150, 100);
        QCOMPARE(over.filled, 100.0 / 150.0);
        QCOMPARE(over.second, 1.0);
        // A plan of 0 must not be divided by; the filled part is simply 0.
        QCOMPARE(TFrameBudget::CellBar(10, 0).filled, 0.0);
        const QRect rect(0, 0, 300, 9);
        // The names cross here: the filled share ends up in bars.second, drawn in front, and the
        // second share in bars.first behind it. Of 300 pixels, 100 / 150 gives 200 green and 1.0
        // gives 300 red.
        const kit::ProgressBars bars = kit::progressBars(rect, 1, over.filled, over.second);
        QCOMPARE(bars.second.width(), 200);  // green
        QCOMPARE(bars.first.width(), 300);   // red behind it
        moxel::Node* budget = row(moxel::EntryType::kBudget, groceries);
        QVERIFY(budget);
        QCOMPARE(budget->pairCells[kFeb2024].first, 50.0);
        QCOMPARE(budget->pairCells[kFeb2024].second, 100.0);
        // 50 of 100 is 50.0%, and 100 - 50 leaves the remainder of 50.
        QCOMPARE(frame->CellHint(*budget, kFeb2024), QString("50.0%, Remainder: USD 50.00"));
        QCOMPARE(budget->pairCells[kFeb2024 - 1].first, 150.0);
        QVERIFY(frame->CellHint(*budget, kFeb2024 - 1).startsWith("150.0%, Remainder: "));
        // A category without a budget gets no hint; the page draws without trouble.
        moxel::Node* breadRow = row(moxel::EntryType::kCategory, bread);
        QVERIFY(breadRow);
        QCOMPARE(frame->CellHint(*breadRow, kFeb2024), QString());
        // Grabbing renders the whole page, so the painting code of every visible cell runs.
        QVERIFY(!frame->grab().isNull());
    }

    void planTypedIntoAQuarterOfAnUnbudgetedCategory() {
        frame->BtQuarter->trigger();
        QCOMPARE(ini("ReportInterval"), 1);
        const int quarter = 2024 * 4;
        moxel::Node* breadRow = row(moxel::EntryType::kCategory, bread);
        QVERIFY(breadRow);
        const int column = frame->TreeView->columns().logicalOf(quarter);
        // The category has no budget yet, so the first plan becomes its general monthly amount:
        // 300 for a quarter is stored as 300 / 3 = 100, and no plan is kept for the single period.
        frame->CommitAmount(*breadRow, column, "300", 300);
        moxel::Category stored = book->doc->categories->get(bread);
        QCOMPARE(int(stored.budgetMode), int(moxel::kBudgetAmount));
        QCOMPARE(stored.budgetAmount, 100.0);
        QVERIFY(stored.periodBudgets.empty());
        QCOMPARE(actions(), size_t(1));
        // A changed address shows that the reload after the commit is done. Only then is a fresh
        // pointer taken, since the old node is gone.
        QTRY_VERIFY(row(moxel::EntryType::kCategory, bread) != breadRow);
        breadRow = row(moxel::EntryType::kCategory, bread);
        // The same figure now meets a category that has a budget, so it is kept as this quarter's
        // own plan, undivided, under tag 8096.
        frame->CommitAmount(*breadRow, column, "300", 300);
        stored = book->doc->categories->get(bread);
        QCOMPARE(stored.periodBudgets.at(quarter), 300.0);
        // Emptying the cell takes the period's own plan away again.
        frame->CommitAmount(*breadRow, column, "", 0);
        QVERIFY(book->doc->categories->get(bread).periodBudgets.empty());
        // Three commits, each a single step to undo.
        QCOMPARE(actions(), size_t(3));
    }

    void planTypedNegativeIsStoredAsThePageShowsIt() {
        moxel::Node* budget = row(moxel::EntryType::kBudget, groceries);
        const int column = frame->TreeView->columns().logicalOf(kFeb2024);
        frame->CommitAmount(*budget, column, "-50", -50);
        // The minus sign is dropped: -50 is stored as 50.
        QCOMPARE(book->doc->budgets->getBudget(groceries).periodAmounts.at(kFeb2024), 50.0);
        QTRY_COMPARE(row(moxel::EntryType::kBudget, groceries)->pairCells[kFeb2024].second, 50.0);
        // The editor starts from the stored plan.
        budget = row(moxel::EntryType::kBudget, groceries);
        QVERIFY(frame->TreeView->edit(*budget, column));
        auto* link = dynamic_cast<TAmountEditLink*>(frame->TreeView->editLink());
        QVERIFY(link);
        // The editor holds the bare figure, not the formatted "USD 50.00" of the cell.
        QCOMPARE(link->Edit()->text(), QString("50"));
        frame->TreeView->cancelEdit();
        frame->CommitAmount(*row(moxel::EntryType::kBudget, groceries), column, "", 0);
        QVERIFY(book->doc->budgets->getBudget(groceries).periodAmounts.empty());
    }

    // A plan the model refuses: the user reads why, and the stored plan, the page and the undo
    // list stay as they were. Refused by a read-only book, by a user without the right to edit
    // budgets, and for a budget removed while its row was still shown.
    void refusedPlanIsShownAndStoresNothing() {
        moxel::User clerk;
        clerk.userName = "clerk";
        clerk.setAccessRow(moxel::Permission::kBudget, moxel::AccessRow{1, 0, 0, 0, 0, 0, 0, 0});
        const int64_t clerkId = book->doc->users->add(clerk);
        QVERIFY(clerkId);
        // Adding the clerk must not count in the checks for zero actions below.
        book->doc->storage->clearUndoRedo();
        const int column = frame->TreeView->columns().logicalOf(kFeb2024);
        // Each case switches a refusal on and off again, so one loop can test them all on the same
        // book.
        struct Case {
            const char* name;
            std::function<void()> refuse, restore;
        };
        const std::vector<Case> cases{
            {"read-only book", [&] { book->doc->storage->setReadOnly(true); },
             [&] { book->doc->storage->setReadOnly(false); }},
            {"no right to edit budgets", [&] { QVERIFY(book->doc->setCurrentUser(clerkId)); },
             [&] { QVERIFY(book->doc->setCurrentUser(moxel::FixedId::kAdministrator)); }},
        };
        for (const Case& c : cases) {
            qInfo() << c.name;
            moxel::Node* budget = row(moxel::EntryType::kBudget, groceries);
            QVERIFY(budget);
            // The list of shown messages keeps growing, so only the difference tells whether
            // exactly one appeared.
            const size_t messages = kit::MessageBox::shown().size();
            c.refuse();
            // Must be set before the commit, because the message is answered while CommitAmount()
            // is still running.
            kit::MessageBox::setNextAnswer(kit::Ok);
            frame->CommitAmount(*budget, column, "75", 75);
            // Restored before the first check, since a failing QCOMPARE leaves the test at once
            // and would skip it.
            c.restore();
            QCOMPARE(kit::MessageBox::shown().size(), messages + 1);
            QCOMPARE(kit::MessageBox::shown().back().text,
                     QString("The entry or its parent (account, category, etc) can't be modified!"));
            QVERIFY(book->doc->budgets->getBudget(groceries).periodAmounts.empty());
            QCOMPARE(actions(), size_t(0));
            // Gives a reload that may be pending its chance to run, so the plan of 100 is checked
            // on the settled page.
            QCoreApplication::processEvents();
            QCOMPARE(row(moxel::EntryType::kBudget, groceries)->pairCells[kFeb2024].second, 100.0);
        }
        // Removed meanwhile: the row still stands until the next reload.
        moxel::Node* gone = row(moxel::EntryType::kBudget, books);
        QVERIFY(gone);
        // Removed through the document, not the page. No events run before the commit, which keeps
        // the outdated row in the tree.
        QVERIFY(book->doc->budgets->removeBudget(books));
        book->doc->storage->clearUndoRedo();
        kit::MessageBox::setNextAnswer(kit::Ok);
        const size_t messages = kit::MessageBox::shown().size();
        frame->CommitAmount(*gone, column, "75", 75);
        QCOMPARE(kit::MessageBox::shown().size(), messages + 1);
        QCOMPARE(actions(), size_t(0));
        QVERIFY(book->doc->budgets->getBudget(books).periodAmounts.empty());
    }

    void deleteRemovesOnlyBudgets() {
        focus(moxel::EntryType::kCategory, bread);
        QVERIFY(!frame->BtDelete->isEnabled());
        // Calls the handler directly, past the disabled button, to show that the handler itself
        // refuses a category.
        frame->BtDeleteClick();
        QCOMPARE(actions(), size_t(0));
        focus(moxel::EntryType::kBudget, books);
        QVERIFY(frame->BtDelete->isEnabled());
        frame->BtDeleteClick();
        QCOMPARE(actions(), size_t(1));
        // The row leaves with the reload that follows the deletion, hence the wait.
        QTRY_VERIFY(!indexOf(moxel::EntryType::kBudget, books).isValid());
    }

    void transactionsOpenTheHistoryOrTheTransactionsWindow() {
        QString shown;
        focus(moxel::EntryType::kBudget, groceries);
        // The handler stands in for the user in the next modal dialog only, so it is set before
        // each command. It notes which window opened and closes it as cancelled.
        kit::setNextModalHandler([&shown](QDialog& dialog) {
            shown = dialog.objectName() + ':' + dialog.windowTitle();
            return int(QDialog::Rejected);
        });
        frame->BtShowTransactions->trigger();
        QCOMPARE(shown, QString("FormBudgetHistory:Groceries"));
        // The history gives the change notification back on closing: the page reloads first.
        QCoreApplication::processEvents();
        focus(moxel::EntryType::kCategory, bread);
        kit::setNextModalHandler([&shown](QDialog& dialog) {
            shown = dialog.objectName() + ':' + dialog.windowTitle();
            return int(QDialog::Rejected);
        });
        frame->BtShowTransactions->trigger();
        QCOMPARE(shown, QString("FormTransactions:Bread"));
    }

    // The plan cells take the keyboard: F2, Return or a typed figure open the focused cell,
    // Tab moves on to the next period, Escape leaves the cell; F2 on a name still edits the entry.
    void planCellsTakeTheKeyboard() {
        // Key events go to the focused widget, and there is none until the window is active.
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        frame->TreeView->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(frame->TreeView));
        const int column = frame->TreeView->columns().logicalOf(kFeb2024);
        // Looks up the focused widget at every stroke, because opening a cell moves the focus from
        // the tree to the editor.
        const auto key = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
        const auto editedColumn = [this] {
            return frame->TreeView->isEditing() ? frame->TreeView->editLink()->column() : -1;
        };
        focus(moxel::EntryType::kBudget, groceries);
        // focus() picks the row only; the plan cell is chosen by moving to the period's column in
        // the same row.
        frame->TreeView->setCurrentIndex(indexOf(moxel::EntryType::kBudget, groceries)
                                             .siblingAtColumn(column));
        for (const Qt::Key opener : {Qt::Key_F2, Qt::Key_Return, Qt::Key_7}) {
            key(opener);
            QCOMPARE(editedColumn(), column);
            key(Qt::Key_Escape);
            QCOMPARE(editedColumn(), -1);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(frame->TreeView));
        }
        // The 7 was typed into the cell, but Escape dropped it.
        QVERIFY(book->doc->budgets->getBudget(groceries).periodAmounts.empty());
        // The 4 opens the editor and becomes its first character, the 2 goes into the editor, and
        // Tab stores 42 and opens the neighbouring period.
        key(Qt::Key_4);
        key(Qt::Key_2);
        key(Qt::Key_Tab);
        QCOMPARE(book->doc->budgets->getBudget(groceries).periodAmounts.at(kFeb2024), 42.0);
        QVERIFY(editedColumn() >= 0 && editedColumn() != column);
        key(Qt::Key_Escape);
        QCOMPARE(editedColumn(), -1);

        QString shown;
        kit::setNextModalHandler([&shown](QDialog& dialog) {
            shown = dialog.objectName();
            return int(QDialog::Rejected);
        });
        // Storing the plan reloads the rows, so the budget has to be back in the tree before it is
        // focused again, this time on its name column.
        QTRY_VERIFY(indexOf(moxel::EntryType::kBudget, groceries).isValid());
        focus(moxel::EntryType::kBudget, groceries);
        frame->TreeView->setCurrentIndex(indexOf(moxel::EntryType::kBudget, groceries));
        QTRY_VERIFY(frame->BtEdit->isEnabled());
        key(Qt::Key_F2);
        QCOMPARE(shown, QString("FormEditBudget"));
    }

    // A plan cell is reached by keys alone: Right walks from the name across the periods, Left
    // back, and the keys that open a cell open the one reached.
    void planCellsAreReachedByKeysAlone() {
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        frame->TreeView->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(frame->TreeView));
        focus(moxel::EntryType::kBudget, groceries);
        // Taken in header order, which is the order the arrow keys follow.
        const std::vector<int> tags = headerTags();
        const auto at = std::find(tags.begin(), tags.end(), kFeb2024);
        QVERIFY(at != tags.end());
        const auto focusedTag = [this] {
            return frame->TreeView->columns().tagOf(frame->TreeView->currentIndex().column());
        };
        QCOMPARE(focusedTag(), tags.front());
        // Checks every stop up to and including February, so the walk holds for any column order.
        for (auto tag = tags.begin() + 1; tag <= at; ++tag) {
            QVERIFY(typist::stroke(Qt::Key_Right));
            QCOMPARE(focusedTag(), *tag);
        }
        QVERIFY(typist::stroke(Qt::Key_F2));
        QVERIFY(frame->TreeView->isEditing());
        QCOMPARE(frame->TreeView->columns().tagOf(frame->TreeView->editLink()->column()),
                 kFeb2024);
        QVERIFY(typist::type("42"));
        QVERIFY(typist::stroke(Qt::Key_Return));
        QCOMPARE(book->doc->budgets->getBudget(groceries).periodAmounts.at(kFeb2024), 42.0);
        QTRY_VERIFY(!frame->TreeView->isEditing());
        // The stored plan reloads the page; the focus must come back to the same cell, or a
        // keyboard user would lose their place.
        QTRY_VERIFY(frame->TreeView->currentIndex().isValid());
        QCOMPARE(focusedTag(), kFeb2024);
        QVERIFY(typist::stroke(Qt::Key_Left));
        // There is always a column before this one, since the name stands first.
        QCOMPARE(focusedTag(), *(at - 1));
    }

    void addAndEditOpenTheEditors() {
        QString shown;
        kit::setNextModalHandler([&shown](QDialog& dialog) {
            shown = dialog.objectName();
            return int(QDialog::Rejected);
        });
        frame->BtAdd->click();
        QCOMPARE(shown, QString("FormEditBudget"));
        focus(moxel::EntryType::kCategory, bread);
        kit::setNextModalHandler([&shown](QDialog& dialog) {
            shown = dialog.objectName();
            return int(QDialog::Rejected);
        });
        // The same command opens a different editor depending on the kind of the focused row: a
        // category here, a budget for F2 on a budget's name.
        frame->BtEdit->trigger();
        QCOMPARE(shown, QString("FormEditCategory"));
    }

    void csvExportHasAHeaderAndEqualFieldCounts() {
        QTemporaryDir dir;
        // Given without an extension; the export adds ".csv" itself.
        const QString path = dir.filePath("budget");
        kit::FileDialog::setNextFileName(path);
        // Answers the closing question about showing the file, so no file manager opens.
        kit::MessageBox::setNextAnswer(kit::No);
        frame->BtExportClick();
        QFile file(path + ".csv");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // Skips the three bytes of the UTF-8 byte order mark, which would otherwise stick to the
        // first header field.
        const QList<QByteArray> lines = bytes.mid(3).split('\n');
        QVERIFY(lines.size() > 3);
        QCOMPARE(lines[0].trimmed(), QByteArray("Name;February 2024;Budget;January 2024;Budget;"
                                                "December 2023;Budget;November 2023;Budget;"
                                                "October 2023;Budget;September 2023;Budget"));
        for (const QByteArray& line : lines) {
            // Splitting at the last line break leaves an empty piece that is not a record.
            if (line.trimmed().isEmpty())
                continue;
            QVERIFY(line.endsWith('\r'));
            // One name and two fields for each of six periods: 1 + 6 * 2 = 13. The carriage return
            // checked above shows that lines end in CR LF.
            QCOMPARE(line.count(';') + 1, 13);
        }
        QCOMPARE(kit::MessageBox::shown().back().text,
                 QString("Export successful. Show file location?"));
        QVERIFY(bytes.contains("Groceries;USD 50.00;USD 100.00"));
    }
};

// Supplies main() and runs the private slots. The generated moc file has to be included after it
// because the class is declared in this source file.
QTEST_MAIN(BudgetFrameTest)
#include "BudgetFrameTest.moc"
