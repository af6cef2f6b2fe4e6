// The node tree view and its model: resets, stable sorting with pinned rows, the id map,
// selection order, column state in the settings file, and drops.

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "RowTable.h"
#include "kit/FreeLater.h"
#include "kit/IniFile.h"
#include "kit/NodeDrag.h"
#include "kit/NodeTreeView.h"

using namespace kit;

namespace {

std::string textOf(const moxel::Node& row, int tag) {
    auto it = row.textCells.find(tag);
    return it == row.textCells.end() ? std::string() : it->second.text.str();
}

// Case-insensitive, as the lists compare names: "a" and "A" are equal, so the order of equal
// rows shows whether the sort is stable.
// The same order from sort keys: texts folded to one case, so the ties show stability too.
RowOrder byTextKeys() {
    // The compare function is left null, so a sort has to get its order from the keys alone. Rows
    // of negative kind are pinned, as in byText, which lets one test run with either order and
    // expect the same result.
    RowOrder order = {nullptr, [](const moxel::Node& row, int) { return row.kind < 0; }, {}};
    order.key = [](const moxel::Node& row, int tag) {
        // The lower-case text exists nowhere in the row, so it is kept here for the view in the
        // key to point at. A std::map does not move its entries when others are added, so keys
        // made earlier stay good; reading the same row again overwrites its text. One map per
        // thread lets several threads make keys without a lock.
        static thread_local std::map<const moxel::Node*, std::string> folded;
        std::string& text = folded[&row];
        text = QString::fromStdString(textOf(row, tag)).toLower().toStdString();
        return RowOrder::Key{0, text, 0};
    };
    return order;
}

// Gives the comparing form of the order: the sign of the result orders two rows, and zero leaves
// them as they stood. The last member, the key function, is empty, so the sort has to call
// compare.
RowOrder byText() {
    return {[](const moxel::Node& a, const moxel::Node& b, int tag) {
                return QString::compare(QString::fromStdString(textOf(a, tag)),
                                        QString::fromStdString(textOf(b, tag)),
                                        Qt::CaseInsensitive);
            },
            [](const moxel::Node& row, int) { return row.kind < 0; },
            {}};
}

// A list long enough to be sorted as it is shown: names and comments with many ties between
// cases and values, and three total rows pinned at the start, the middle and the end.
std::shared_ptr<moxel::Node> longList(int count) {
    auto root = std::make_shared<moxel::Node>(0, 0);
    for (int i = 0; i < count; ++i) {
        const bool pinned = i == 0 || i == count / 2 || i == count - 1;
        auto row = std::make_shared<moxel::Node>(pinned ? -6 : 1, i + 1);
        // Thirteen letters and five digits give 65 names, so in 3000 rows each comes back many
        // times. Row 1 is "h1" (7 % 13 = 7) and row 66 is "H1" (462 % 13 = 7, 66 % 5 = 1): equal
        // for byText, yet told apart by their ids, 2 and 67.
        const std::string name = std::string(1, char('a' + i * 7 % 13)) + std::to_string(i % 5);
        row->textCells[9].text = i % 2 ? name : QString::fromStdString(name).toUpper().toStdString();
        row->textCells[405].text = std::to_string(i * 31 % 17);
        root->children.push_back(row);
        root->visibleChildren.push_back(row);
    }
    return root;
}

// The ids of the list sorted as the eager sort does it: stable, pinned rows in their places.
std::vector<int64_t> sortedIds(std::vector<moxel::Node::Ptr> list,
                               const std::vector<std::pair<int, bool>>& sorts) {
    const RowOrder order = byText();
    // Each sort starts from the list the one before left, so the last pair is the leading key.
    // With {9, true}, {405, false} the rows go by comment, falling, and rows of one comment stay
    // in name order.
    for (const auto& [tag, ascending] : sorts) {
        std::vector<moxel::Node::Ptr> free;
        for (const auto& row : list)
            if (!order.pinned(*row, tag))
                free.push_back(row);
        std::stable_sort(free.begin(), free.end(), [&](const auto& a, const auto& b) {
            // Descending swaps the arguments instead of reversing the list: reversing would also
            // turn round the rows that are equal.
            return ascending ? order.compare(*a, *b, tag) < 0 : order.compare(*b, *a, tag) < 0;
        });
        // The free rows, now in order, are dealt back into the unpinned places from the top, so a
        // pinned row keeps its place number but not its neighbours.
        auto next = free.begin();
        for (auto& row : list)
            if (!order.pinned(*row, tag))
                row = *next++;
    }
    std::vector<int64_t> ids;
    for (const auto& row : list) ids.push_back(row->id);
    return ids;
}

int64_t idAt(const NodeModel& model, int place) {
    return model.row(model.index(place, 0))->id;
}

QStringList shown(const NodeModel& model, const QModelIndex& parent = {}) {
    QStringList texts;
    for (int i = 0; i < model.rowCount(parent); ++i)
        texts << model.index(i, 0, parent).data().toString();
    return texts;
}

}  // namespace

// Tests the tree view together with its model, on a fresh view for each test function and each
// data row. A typical test sets an order or hooks, hands over a root built in memory, and then
// reads the model or the header back. Tags name the columns in orders, hooks and the settings
// file, while Qt's calls take section numbers.
class NodeTreeViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<NodeTreeView> view;

  private slots:
    void init() {
        view = std::make_unique<NodeTreeView>();
        // The order of adding fixes the section numbers used below: 0 is tag 9, 1 is tag 405 and 2
        // is tag 400.
        view->columns().add({9, "Name"});
        view->columns().add({405, "Comment"});
        view->columns().add({400, "Date"});
    }
    void cleanup() { view.reset(); }

    void modelTesterWatchesResetsAndSorts() {
        // The tester listens to the model's signals and checks its indexes, parents and counts
        // after a change, failing the test by itself. It is made before the first root so that no
        // reset or sort below goes unwatched; that is why the steps have few checks of their own.
        QAbstractItemModelTester tester(&view->nodes(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A table entry is depth, id, cells by tag and, if given, the kind. Row 121, at depth two,
        // goes under 12, the last row of depth one before it. The kind -6 is negative, which is
        // what byText takes as pinned.
        view->setRoot(RowTable{{0, 1, {{9, "b"}}},
                               {1, 11, {{9, "y"}}},
                               {1, 12, {{9, "x"}}},
                               {2, 121, {{9, "deep"}}},
                               {0, 2, {{9, "Total"}}, -6},
                               {0, 3, {{9, "a"}}}}
                          .build());
        view->expandAll();
        view->setRowOrder(byText());
        view->setSortColumn(9, moxel::SortOrder::kAscending);
        view->setSortColumn(9, moxel::SortOrder::kDescending);
        view->setRoot(RowTable{{0, 5, {{9, "only"}}}}.build());  // a shorter tree
        view->setRoot(std::make_shared<moxel::Node>(0, 0));      // an empty root
        QCOMPARE(view->nodes().rowCount(), 0);
        view->setRoot(nullptr);
        QCOMPARE(view->nodes().rowCount(), 0);
    }

    void sortIsStableBothWaysAndPinnedRowsKeepTheirPlace_data() {
        QTest::addColumn<bool>("keys");
        QTest::newRow("comparing rows") << false;
        QTest::newRow("sort keys") << true;
    }
    void sortIsStableBothWaysAndPinnedRowsKeepTheirPlace() {
        QFETCH(bool, keys);
        view->setRowOrder(keys ? byTextKeys() : byText());
        view->setRoot(RowTable{{0, 1, {{9, "b"}}},
                               {0, 2, {{9, "A"}}},
                               {0, 9, {{9, "Total"}}, -6},
                               {0, 3, {{9, "a"}}},
                               {0, 4, {{9, "B"}}}}
                          .build());
        // The free rows b, A, a, B become A, a, b, B, where A stays before a and b before B
        // because they came in that order. Total keeps the third place, so two free rows land on
        // each side of it.
        view->setSortColumn(9, moxel::SortOrder::kAscending);
        QCOMPARE(shown(view->nodes()), (QStringList{"A", "a", "Total", "b", "B"}));
        // Equal rows keep their order in this direction too: b before B and A before a. Turning
        // the ascending list round would give B, b, Total, a, A.
        view->setSortColumn(9, moxel::SortOrder::kDescending);
        QCOMPARE(shown(view->nodes()), (QStringList{"b", "B", "Total", "A", "a"}));
    }

    void sortReachesEveryLevelAndKeepsPersistentIndexes() {
        view->setRoot(RowTable{
            {0, 1, {{9, "p"}}}, {1, 11, {{9, "z"}}}, {1, 12, {{9, "m"}}}, {0, 2, {{9, "c"}}}}
                          .build());
        // Taken while z is the first child. The sort puts m before it, so the held index must
        // follow its row from place 0 to 1, even though its parent p moves as well, below c.
        QPersistentModelIndex held = view->nodes().indexOfId(11);
        view->setRowOrder(byText());
        view->setSortColumn(9, moxel::SortOrder::kAscending);
        const QModelIndex parent = view->nodes().indexOfId(1);
        QCOMPARE(shown(view->nodes(), parent), (QStringList{"m", "z"}));
        QCOMPARE(view->nodes().row(held)->id, int64_t(11));
        QCOMPARE(held.row(), 1);
    }

    void levelsMetLaterAreSortedToo() {
        view->setRowOrder(byText());
        view->setSortColumn(9, moxel::SortOrder::kDescending);
        view->setRoot(RowTable{{0, 1, {{9, "p"}}},
                               {1, 11, {{9, "a"}}},
                               {1, 12, {{9, "c"}}},
                               {1, 13, {{9, "b"}}},
                               {0, 2, {{9, "q"}}}}
                          .build());
        std::vector<int64_t> ids;
        // walkRows goes into row 1 though nothing is expanded, and meets its children already
        // sorted: c, b, a, which is 12, 13, 11.
        walkRows(*view, [&ids](const moxel::Node& row) { ids.push_back(row.id); });
        QCOMPARE(ids, (std::vector<int64_t>{2, 1, 12, 13, 11}));
        view->setSortColumn(9, moxel::SortOrder::kAscending);
        const QModelIndex parent = view->nodes().indexOfId(1);
        QCOMPARE(shown(view->nodes(), parent), (QStringList{"a", "b", "c"}));
    }

    void headerClicksKeepTheDirectionOnANewColumn() {
        view->setRowOrder(byText());
        view->setSortColumn(9, moxel::SortOrder::kDescending);
        // The signal stands in for a mouse click. A first click on another column changes the
        // column and leaves descending as it is; a second click on the same one flips it.
        view->header()->sectionClicked(1);
        QCOMPARE(view->sortTag(), 405);
        QVERIFY(!view->sortAscending());
        view->header()->sectionClicked(1);
        QVERIFY(view->sortAscending());
    }

    void idMapFindsDeepRows() {
        view->setRoot(RowTable{{0, 1, {{9, "a"}}}, {1, 2, {{9, "b"}}}, {2, 3, {{9, "c"}}}}.build());
        const QModelIndex deep = view->nodes().indexOfId(3);
        QVERIFY(deep.isValid());
        QCOMPARE(deep.data().toString(), QString("c"));
        QCOMPARE(deep.parent().data().toString(), QString("b"));
        QVERIFY(!view->nodes().indexOfId(99).isValid());
    }

    void initRowRestoresSelectionFocusAndExpansion() {
        // The first three fields say whether the row starts expanded, selected and focused. The
        // hook is set before setRoot, as it is asked about the rows that call brings in.
        view->hooks().initRow = [](moxel::Node& row) {
            return RowInit{row.id == 1, row.id == 3 || row.id == 11, row.id == 11, {}};
        };
        view->setRoot(
            RowTable{{0, 1, {{9, "a"}}}, {1, 11, {{9, "b"}}}, {0, 3, {{9, "c"}}}}.build());
        QVERIFY(view->isExpanded(view->nodes().indexOfId(1)));
        QVERIFY(view->focusedRow());
        QCOMPARE(view->focusedRow()->id, int64_t(11));
        auto rows = view->selectedRows(kit::NodeTreeView::SelectionOrder::kTree);
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[0]->id, int64_t(11));
        QCOMPARE(rows[1]->id, int64_t(3));
    }

    void selectionKeepsClickOrder() {
        view->setRoot(RowTable{{0, 1, {{9, "a"}}}, {0, 2, {{9, "b"}}}, {0, 3, {{9, "c"}}}}.build());
        auto* selection = view->selectionModel();
        for (int64_t id : {3, 1, 2})
            selection->select(view->nodes().indexOfId(id),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        auto ids = [](const std::vector<moxel::Node*>& rows) {
            std::vector<int64_t> out;
            for (auto* r : rows) out.push_back(r->id);
            return out;
        };
        QCOMPARE(ids(view->selectedRows()), (std::vector<int64_t>{3, 1, 2}));
        QCOMPARE(ids(view->selectedRows(kit::NodeTreeView::SelectionOrder::kTree)),
                 (std::vector<int64_t>{1, 2, 3}));
        selection->select(view->nodes().indexOfId(1),
                          QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        QCOMPARE(ids(view->selectedRows()), (std::vector<int64_t>{3, 2}));
    }

    void selectAllTakesEveryShownRowInTreeOrder() {
        view->setRoot(RowTable{{0, 1, {{9, "a"}}},
                               {1, 11, {{9, "a1"}}},
                               {2, 111, {{9, "a11"}}},
                               {1, 12, {{9, "a2"}}},
                               {0, 2, {{9, "b"}}},
                               {1, 21, {{9, "b1"}}},
                               {0, 3, {{9, "c"}}}}
                          .build());
        view->expand(view->nodes().indexOfId(1));
        view->expand(view->nodes().indexOfId(11));
        view->selectAll();
        auto ids = [](const std::vector<moxel::Node*>& rows) {
            std::vector<int64_t> out;
            for (auto* r : rows) out.push_back(r->id);
            return out;
        };
        // Row 2 is closed: its row stays unselected, as it is not shown.
        QCOMPARE(ids(view->selectedRows()), (std::vector<int64_t>{1, 11, 111, 12, 2, 3}));
        QCOMPARE(view->selectedCount(), size_t(6));
        QVERIFY(view->selectionModel()->isRowSelected(0, view->nodes().indexOfId(11)));
        // In single selection selectAll must select nothing. The selection is cleared first, or
        // the six rows from before could still be counted.
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->clearSelection();
        view->selectAll();
        QCOMPARE(view->selectedCount(), size_t(0));
    }

    void checkBoxesFlipThroughTheHook() {
        std::vector<std::pair<int64_t, bool>> flips;
        view->hooks().initRow = [](moxel::Node& row) {
            // The check field left at its default means no box at all, not an unchecked one: row 2
            // then answers the check role with an invalid value.
            RowInit init;
            if (row.id == 1)
                init.check = Qt::Unchecked;
            return init;
        };
        view->hooks().checked = [&flips](moxel::Node& row, bool on) {
            flips.emplace_back(row.id, on);
        };
        view->setRoot(RowTable{{0, 1, {{9, "a"}}}, {0, 2, {{9, "b"}}}}.build());
        const QModelIndex first = view->nodes().indexOfId(1);
        QCOMPARE(first.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(!view->nodes().indexOfId(2).data(Qt::CheckStateRole).isValid());
        QVERIFY(view->nodes().setData(first, Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(flips, (std::vector<std::pair<int64_t, bool>>{{1, true}}));
        // A box the frame refuses keeps its state and reaches no hook.
        view->hooks().canCheck = [](moxel::Node& row) { return row.id != 1; };
        QVERIFY(!view->nodes().setData(first, Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(first.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(flips.size(), size_t(1));
    }

    void hintsComeFromTheHook() {
        // The hook is given the column's tag, not its section number: section 1 of row 4 asks for
        // tag 405.
        view->hooks().hint = [](moxel::Node& row, int tag) {
            return QString("%1/%2").arg(row.id).arg(tag);
        };
        view->setRoot(RowTable{{0, 4, {{9, "a"}}}}.build());
        QCOMPARE(view->nodes().index(0, 1).data(Qt::ToolTipRole).toString(), QString("4/405"));
    }

    void columnStateRoundTrips() {
        QTemporaryDir dir;
        IniFile ini(dir.filePath("s.ini"));
        view->setRowOrder(byText());
        // The defaults, used as the file is still empty: sort by tag 400, not ascending, the first
        // column 220 wide and the others 90.
        view->columnState().restore(ini, "Frame", {400, false, 220, 90});
        QCOMPARE(view->header()->sectionSize(0), 220);
        QCOMPARE(view->header()->sectionSize(1), 90);
        QCOMPARE(view->sortTag(), 400);
        QVERIFY(!view->sortAscending());
        QCOMPARE(ini.readInt(u"Frame", u"ColumnWidth_9", -1), -1);  // restoring writes nothing

        // From here on the changes are those a user would make, and each must be stored at once:
        // the values are read back below without any call to save.
        view->header()->resizeSection(1, 150);
        // Moves by place on screen, not by section: the last column, tag 400, goes to the front,
        // so its stored order is 0.
        view->header()->moveSection(2, 0);
        view->setColumnVisible(405, false);
        // Section 0 is still tag 9 although it is now second on screen. A new column keeps the
        // direction, so 9 is stored with descending.
        view->header()->sectionClicked(0);
        QCOMPARE(ini.readInt(u"Frame", u"ColumnWidth_405", 0), 150);
        QCOMPARE(ini.readInt(u"Frame", u"ColumnsOrder_400", -1), 0);
        QCOMPARE(ini.readInt(u"Frame", u"ColumnVisible_405", 1), 0);
        QCOMPARE(ini.readInt(u"Frame", u"SortColumn", 0), 9);

        NodeTreeView other;
        for (int tag : {9, 405, 400}) other.columns().add({tag, QString::number(tag)});
        other.setRowOrder(byText());
        // These defaults, tag 400 and ascending, differ from what is stored, so tag 9 descending
        // below can only come from the file.
        other.columnState().restore(ini, "Frame", {400, true});
        QCOMPARE(other.header()->visualIndex(2), 0);
        QVERIFY(other.header()->isSectionHidden(1));
        // Qt reports a hidden section as 0 wide, so the width can be checked once the column is
        // shown again. The stored 150 must have been kept through the hiding.
        other.setColumnVisible(405, true);
        QCOMPARE(other.header()->sectionSize(1), 150);
        QCOMPARE(other.sortTag(), 9);
        QVERIFY(!other.sortAscending());
        QCOMPARE(other.treePosition(), 2);  // branches go to the first shown column
        QCOMPARE(ini.readInt(u"Frame", u"ColumnVisible_405", 0), 1);
    }

    void columnsNobodySizedGrowToTheirWidestCellOnScreen() {
        QTemporaryDir dir;
        IniFile ini(dir.filePath("s.ini"));
        view->resize(900, 300);
        view->show();
        view->columnState().restore(ini, "Fit", {400, false, 120, 60});
        const std::string wide = "USD 1,234,567,890.12 and some words";
        view->setRoot(RowTable{{0, 1, {{9, wide}, {405, wide}, {400, "1"}}}}.build());
        const int grown = view->header()->sectionSize(1);
        QVERIFY(grown > 150);
        QVERIFY(grown <= 400);
        QCOMPARE(view->header()->sectionSize(0), 120);  // the first column keeps its width
        QCOMPARE(view->header()->sectionSize(2), 60);   // a narrow cell never narrows a column
        QCOMPARE(ini.readInt(u"Fit", u"ColumnWidth_405", -1), -1);  // fitting writes nothing
        // Once the user chose a width, it stays, also in the next view of the section.
        view->header()->resizeSection(1, 70);
        view->setRoot(RowTable{{0, 1, {{9, wide}, {405, wide + wide}, {400, "1"}}}}.build());
        QCOMPARE(view->header()->sectionSize(1), 70);
        NodeTreeView other;
        for (int tag : {9, 405, 400}) other.columns().add({tag, QString::number(tag)});
        other.resize(900, 300);
        other.show();
        other.columnState().restore(ini, "Fit", {400, false, 120, 60});
        // The same text made this column wider than 150 in the first view. Here the stored 70
        // beats both the default of 60 and the fitting.
        other.setRoot(RowTable{{0, 1, {{9, wide}, {405, wide}, {400, "1"}}}}.build());
        QCOMPARE(other.header()->sectionSize(1), 70);
    }

    void brokenStoredOrdersAndVisibilityAreRepaired() {
        QTemporaryDir dir;
        IniFile ini(dir.filePath("s.ini"));
        // The stored places are 7 for tag 9, 7 for 405 and -3 for 400. Sorted by these, with ties
        // left in the order the columns were added, the screen order is 400, 9, 405, which is
        // sections 2, 0, 1.
        ini.writeInt(u"F", u"ColumnsOrder_9", 7);
        ini.writeInt(u"F", u"ColumnsOrder_405", 7);
        ini.writeInt(u"F", u"ColumnsOrder_400", -3);
        // With all three stored as hidden the first one, section 0, is shown all the same, so two
        // remain hidden.
        for (auto key : {u"ColumnVisible_9", u"ColumnVisible_405", u"ColumnVisible_400"})
            ini.writeInt(u"F", key, 0);
        // A width that is no number falls back to the default for the first column, 200, and a
        // sort column that matches no tag falls back to 405.
        ini.writeString(u"F", u"ColumnWidth_9", u"wide");
        ini.writeInt(u"F", u"SortColumn", 12345);
        view->columnState().restore(ini, "F", {405, true, 200, 100});
        QCOMPARE(view->header()->logicalIndex(0), 2);
        QCOMPARE(view->header()->logicalIndex(1), 0);
        QCOMPARE(view->header()->logicalIndex(2), 1);
        QCOMPARE(view->header()->hiddenSectionCount(), 2);  // one column always stays
        QCOMPARE(view->header()->sectionSize(0), 200);
        QCOMPARE(view->sortTag(), 405);
        view->setColumnVisible(9, false);  // the last shown column is never hidden
        QVERIFY(!view->header()->isSectionHidden(0));
    }

    void dropsAboveOnAndBelow() {
        NodeTreeView source;
        source.columns().add({9, "Name"});
        source.setRoot(
            RowTable{{0, 50, {{9, "moved"}}, 2000}, {0, 51, {{9, "too"}}, 2000}}.build());
        // 51 is selected before 50, against their order in the tree, so the drop shows that the
        // dragged rows travel in the order they were selected.
        source.selectionModel()->select(source.nodes().indexOfId(51),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        source.selectionModel()->select(source.nodes().indexOfId(50),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->setRoot(RowTable{{0, 1, {{9, "a"}}}, {0, 2, {{9, "b"}}}}.build());
        view->resize(400, 300);
        std::vector<DropInfo> drops;
        // Refuses one thing, dropping on row 2 itself; places above and below it stay open. The
        // target can be null, so it is tested before its id is read.
        view->hooks().dragOver = [](const DropInfo& d) {
            return d.target == nullptr || d.target->id != 2 || d.pos != DropPos::On;
        };
        view->hooks().drop = [&drops](DropInfo& d) { drops.push_back(d); };
        QVERIFY(view->simulateDrop(source, 1, DropPos::Above));
        QVERIFY(view->simulateDrop(source, 1, DropPos::On));
        QVERIFY(view->simulateDrop(source, 2, DropPos::Below));
        QVERIFY(!view->simulateDrop(source, 2, DropPos::On));  // dragOver refuses
        // Id 0 belongs to no row here and stands for a drop that hits none: it is taken all the
        // same and reaches the hook with a null target.
        QVERIFY(view->simulateDrop(source, 0, DropPos::Below));
        QCOMPARE(drops.size(), size_t(4));
        QCOMPARE(drops[0].pos, DropPos::Above);
        QCOMPARE(drops[1].pos, DropPos::On);
        QCOMPARE(drops[2].pos, DropPos::Below);
        QCOMPARE(drops[2].target->id, int64_t(2));
        QCOMPARE(drops[3].target, nullptr);
        QCOMPARE(drops[0].source.data(), &source);
        QCOMPARE(drops[0].rows, (std::vector<RowRef>{{2000, 51}, {2000, 50}}));
    }

    void dragPayloadRefusesDamage() {
        QByteArray bytes = encodeRows({7, {{1, 2}, {3, 4}}});
        QVERIFY(decodeRows(bytes));
        // One byte short, the last row is incomplete. The whole payload must be refused rather
        // than the first row given alone.
        QVERIFY(!decodeRows(bytes.left(bytes.size() - 1)));
        QByteArray huge = encodeRows({7, {}});
        huge[11] = char(0x7f);  // a count far past the bytes
        QVERIFY(!decodeRows(huge));
    }

    void collapsingAndRowHeightsFollowTheHooks() {
        view->hooks().canCollapse = [](const moxel::Node& row) { return row.id != 1; };
        view->hooks().rowHeight = [](const moxel::Node& row) { return row.id == 3 ? 40 : 20; };
        view->setRoot(
            RowTable{{0, 1, {{9, "a"}}}, {1, 2, {{9, "b"}}}, {0, 3, {{9, "c"}}}, {1, 4, {{9, "d"}}}}
                .build());
        view->resize(300, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QSignalSpy collapsed(view.get(), &NodeTreeView::rowCollapsed);
        const QModelIndex first = view->nodes().indexOfId(1), third = view->nodes().indexOfId(3);
        view->expand(first);
        view->expand(third);
        view->collapse(first);
        QVERIFY(view->isExpanded(first));  // refused
        view->collapse(third);
        QVERIFY(!view->isExpanded(third));
        QCOMPARE(collapsed.count(), 1);
        QCOMPARE(view->visualRect(third).height(), 40);
        QCOMPARE(view->visualRect(first).height(), 20);
    }

    void longListsSortedAsShownMatchTheFullSort() {
        const auto root = longList(3000);
        const std::vector<moxel::Node::Ptr> original = root->visibleChildren;
        view->setRowOrder(byText());
        view->setSortColumn(9, moxel::SortOrder::kAscending);
        view->setRoot(root);
        NodeModel& model = view->nodes();
        // The places asked for next include the pinned ones, 0, 1500 and 2999, and those next to
        // the middle one, 1499 and 1501, where an error of one in skipping pinned rows would show.
        const auto byName = sortedIds(original, {{9, true}});
        // Places asked for out of order, a row found by its place, then every place.
        for (int place : {2000, 3, 1500, 2999, 0, 1499, 1501, 64, 65, 777})
            QCOMPARE(idAt(model, place), byName[place]);
        QCOMPARE(model.indexOf(*original[1234]).row(),
                 int(std::find(byName.begin(), byName.end(), 1235) - byName.begin()));
        QPersistentModelIndex held = model.index(10, 1);
        const int64_t heldId = model.row(held)->id;
        // A second order on the one shown: stable over it.
        view->setSortColumn(405, moxel::SortOrder::kDescending);
        // Both sorts are replayed on the list as built: by name first, then by comment, so rows of
        // one comment must come out by name.
        const auto both = sortedIds(original, {{9, true}, {405, false}});
        QCOMPARE(model.row(held)->id, heldId);
        QCOMPARE(idAt(model, held.row()), heldId);
        QCOMPARE(held.column(), 1);
        std::vector<int64_t> ids;
        for (int place = 0; place < model.rowCount(); ++place) ids.push_back(idAt(model, place));
        QCOMPARE(ids, both);
        // Walks and the id map see the list in that order.
        QCOMPARE(model.indexOfId(both[42]).row(), 42);
        ids.clear();
        walkRows(*view, [&ids](const moxel::Node& row) { ids.push_back(row.id); });
        QCOMPARE(ids, both);
        // Rows met in order after a sort never worked out in full.
        view->setSortColumn(9, moxel::SortOrder::kDescending);
        const auto down = sortedIds(original, {{9, true}, {405, false}, {9, false}});
        // Only place 0 is read before the next sort. The fourth order then has to stand on a third
        // one whose other places were not asked for.
        QCOMPARE(idAt(model, 0), down[0]);
        view->setSortColumn(405, moxel::SortOrder::kAscending);
        QCOMPARE(shown(model).size(), 3000);
        QCOMPARE(model.row(model.index(2999, 0))->id,
                 sortedIds(original, {{9, true}, {405, false}, {9, false}, {405, true}})[2999]);
    }

    // A builder that gives its rows by date, or by date backwards, is sorted by one pass over the
    // numbers: the order is the full stable sort's, pinned rows stay, check boxes follow rows.
    void listsInTheOrderAskedOrItsReverseSortLikeTheFullSort_data() {
        // This tells how the list is built, and the next column what the view is asked for; the
        // four pairings cover a list already in order and its exact reverse, each in both
        // directions.
        QTest::addColumn<bool>("rising");
        QTest::addColumn<bool>("ascending");
        // Every how many rows one has no number (0: none), and where compare puts those.
        QTest::addColumn<int>("withoutEvery");
        // The number that compare uses for a row without one. Days run from 0 to 3428, so -1 lies
        // below them all, 1e9 above them all and 1000 among them.
        QTest::addColumn<double>("withoutSortsAs");
        QTest::addColumn<bool>("onePass");
        // Put in order by the worker that built the list, before the view shows it.
        QTest::addColumn<bool>("presorted");
        QTest::newRow("rising, asked ascending") << true << true << 0 << 0.0 << true << false;
        QTest::newRow("rising, asked descending") << true << false << 0 << 0.0 << true << false;
        QTest::newRow("falling, asked ascending") << false << true << 0 << 0.0 << true << false;
        QTest::newRow("falling, asked descending") << false << false << 0 << 0.0 << true << false;
        // With 24000 rows, (i + 1234) % 24000 is 0 for i = 22766 alone, so exactly one row lacks a
        // number.
        QTest::newRow("one without a number, first")
            << true << false << 24000 << -1.0 << true << false;
        QTest::newRow("some without a number, first, asked ascending")
            << false << true << 97 << -1.0 << true << false;
        QTest::newRow("some without a number, first, asked descending")
            << true << false << 97 << -1.0 << true << false;
        QTest::newRow("some without a number, last, asked ascending")
            << true << true << 97 << 1e9 << true << false;
        QTest::newRow("some without a number, last, asked descending")
            << false << false << 97 << 1e9 << true << false;
        // Among the numbers, or many of them: the full sort decides.
        QTest::newRow("some without a number, among the others")
            << true << false << 97 << 1000.0 << false << false;
        QTest::newRow("many without a number, first")
            << true << false << 5 << -1.0 << false << false;
        QTest::newRow("rising, asked descending, presorted")
            << true << false << 0 << 0.0 << true << true;
        QTest::newRow("falling, asked ascending, presorted")
            << false << true << 0 << 0.0 << true << true;
        QTest::newRow("some without a number, last, asked descending, presorted")
            << false << false << 97 << 1e9 << true << true;
        QTest::newRow("some without a number, among the others, presorted")
            << true << false << 97 << 1000.0 << false << true;
    }
    void listsInTheOrderAskedOrItsReverseSortLikeTheFullSort() {
        QFETCH(bool, rising);
        QFETCH(bool, ascending);
        QFETCH(int, withoutEvery);
        QFETCH(double, withoutSortsAs);
        QFETCH(bool, onePass);
        QFETCH(bool, presorted);
        // Long enough for the numbers to be read on several threads.
        constexpr int kCount = 24000;
        auto root = std::make_shared<moxel::Node>(0, 0);
        for (int i = 0; i < kCount; ++i) {
            const bool pinned = i == 0 || i == kCount / 2 || i == kCount - 1;
            auto row = std::make_shared<moxel::Node>(pinned ? -6 : 1, i + 1);
            // In the rising list the rows at places 7 to 13, ids 8 to 14, all have day 1. Asked
            // for descending, the run goes towards the end but its ids still go from 8 up to 14,
            // so reversing row by row would fail.
            const int day = rising ? i / 7 : (kCount - i) / 7;  // runs of equal days
            // With 97 the first row left without a number is i = 27, since 27 + 1234 = 13 * 97.
            // Its cell is not set at all, so get returns null for it.
            if (withoutEvery == 0 || (i + 1234) % withoutEvery != 0)
                row->numberCells[400] = day;
            row->textCells[400].text = std::to_string(day);
            root->visibleChildren.push_back(row);
        }
        const std::vector<moxel::Node::Ptr> original = root->visibleChildren;
        // Rows without a number sort as one number, equal among themselves.
        RowOrder order = {[withoutSortsAs](const moxel::Node& a, const moxel::Node& b, int tag) {
                              const double* x = a.numberCells.get(tag);
                              const double* y = b.numberCells.get(tag);
                              const double u = x ? *x : withoutSortsAs;
                              const double v = y ? *y : withoutSortsAs;
                              return u < v ? -1 : (u > v ? 1 : 0);
                          },
                          [](const moxel::Node& row, int) { return row.kind < 0; },
                          {}};
        // The box follows from the id alone: 3 is checked, 6 is unchecked and 4 has none. After
        // the sort each row can thus be tested for still having its own.
        view->hooks().initRow = [](moxel::Node& row) {
            RowInit init;
            if (row.id % 3 == 0)
                init.check = row.id % 2 ? Qt::Checked : Qt::Unchecked;
            return init;
        };
        // Atomic because the numbers may be read on several threads, and shared because the view
        // keeps the reader that counts in it after this function returns.
        auto numbersRead = std::make_shared<std::atomic<int>>(0);
        view->setRowOrder(order, [numbersRead](const moxel::Node& row, int tag) {
            ++*numbersRead;
            return row.numberCells.get(tag);
        });
        view->setSortColumn(400, ascending ? moxel::SortOrder::kAscending
                                           : moxel::SortOrder::kDescending);
        if (presorted) {
            // The sorting is taken from the view on this thread and handed to the worker. The join
            // comes before the root goes to the view, so the two do not touch the list at once.
            const std::optional<NodeModel::Sorting> sorting = view->nodes().sorting();
            QVERIFY(sorting);
            std::thread([&] { NodeModel::presort(root, *sorting); }).join();
            // The one pass was the worker's: the view reads no number again.
            if (onePass)
                QCOMPARE(numbersRead->load(), kCount - 3);
        }
        view->setRoot(root);
        NodeModel& model = view->nodes();
        std::vector<int64_t> ids;
        for (int place = 0; place < model.rowCount(); ++place) {
            const QModelIndex index = model.index(place, 0);
            const int64_t id = model.row(index)->id;
            ids.push_back(id);
            const QVariant check = index.data(Qt::CheckStateRole);
            if (id % 3 != 0)
                QVERIFY(!check.isValid());
            else
                QCOMPARE(check.toInt(), int(id % 2 ? Qt::Checked : Qt::Unchecked));
        }
        // Where the one pass decides, each free row's number is read once.
        if (onePass)
            QCOMPARE(numbersRead->load(), kCount - 3);
        else
            QVERIFY(numbersRead->load() > kCount - 3);
        // The plain definition: a stable sort of the free rows, pinned rows in their places.
        std::vector<moxel::Node::Ptr> free;
        for (const auto& row : original)
            if (row->kind >= 0)
                free.push_back(row);
        std::stable_sort(free.begin(), free.end(), [&](const auto& a, const auto& b) {
            return ascending ? order.compare(*a, *b, 400) < 0 : order.compare(*b, *a, 400) < 0;
        });
        std::vector<int64_t> expected;
        auto next = free.begin();
        for (const auto& row : original)
            expected.push_back(row->kind < 0 ? row->id : (*next++)->id);
        QCOMPARE(ids, expected);
    }

    // What a worker's presort noted holds only for the view it was taken from, in the order it
    // was taken in, for the lists as they were: otherwise the view sorts as if none had run.
    void presortNotesHoldOnlyForTheOrderAndListsTheyWereTakenFor() {
        constexpr int kCount = 3000;
        auto makeRoot = [] {
            auto root = std::make_shared<moxel::Node>(0, 0);
            for (int i = 0; i < kCount; ++i) {
                auto row = std::make_shared<moxel::Node>(1, i + 1);
                row->numberCells[400] = i / 5;
                root->visibleChildren.push_back(row);
            }
            return root;
        };
        RowOrder order = {[](const moxel::Node& a, const moxel::Node& b, int tag) {
                              const double x = *a.numberCells.get(tag);
                              const double y = *b.numberCells.get(tag);
                              return x < y ? -1 : (x > y ? 1 : 0);
                          },
                          {},
                          {}};
        view->setRowOrder(order,
                          [](const moxel::Node& row, int tag) { return row.numberCells.get(tag); });
        view->setSortColumn(400, moxel::SortOrder::kDescending);
        auto ids = [](const NodeModel& model) {
            std::vector<int64_t> shown;
            for (int place = 0; place < model.rowCount(); ++place)
                shown.push_back(model.row(model.index(place, 0))->id);
            return shown;
        };
        auto expected = [](std::vector<moxel::Node::Ptr> rows, bool ascending) {
            std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
                const double x = *a->numberCells.get(400), y = *b->numberCells.get(400);
                return ascending ? x < y : y < x;
            });
            std::vector<int64_t> shown;
            for (const auto& row : rows) shown.push_back(row->id);
            return shown;
        };

        // The order changed between the presort and the show.
        auto root = makeRoot();
        // Copied before the presort, which reorders the root's own list; equal rows are expected
        // in the order they were built in.
        const auto built = root->visibleChildren;
        NodeModel::presort(root, *view->nodes().sorting());
        view->setSortColumn(400, moxel::SortOrder::kAscending);
        view->setRoot(root);
        QCOMPARE(ids(view->nodes()), expected(built, true));

        // Presorted for another view.
        NodeTreeView other;
        other.columns().add({400, QStringLiteral("400")});
        other.setRowOrder(order,
                          [](const moxel::Node& row, int tag) { return row.numberCells.get(tag); });
        other.setSortColumn(400, moxel::SortOrder::kDescending);
        root = makeRoot();
        NodeModel::presort(root, *other.nodes().sorting());
        // A list the presort put in descending order, given to a view that sorts ascending: it
        // must not be taken as sorted.
        view->setRoot(root);
        QCOMPARE(ids(view->nodes()), expected(built, true));

        // Shown once as presorted, then shown again after its list changed under the note: the
        // second show sorts it.
        view->setSortColumn(400, moxel::SortOrder::kDescending);
        root = makeRoot();
        NodeModel::presort(root, *view->nodes().sorting());
        view->setRoot(root);
        QCOMPARE(ids(view->nodes()), expected(built, false));
        std::reverse(root->visibleChildren.begin(), root->visibleChildren.end());
        // After the reverse alone the numbers would simply rise. The swap puts a row of number 300
        // in front and one of number 0 in the middle, so the list is neither in the order asked
        // nor its reverse.
        std::swap(root->visibleChildren[0], root->visibleChildren[kCount / 2]);
        // Equal rows are now expected in the order of the changed list: the first five are 3000
        // down to 2996, not 2996 up to 3000.
        const auto changed = root->visibleChildren;
        view->setRoot(root);
        QCOMPARE(ids(view->nodes()), expected(changed, false));
    }

    void oldRowsAreFreedOffTheWindowsThread() {
        // Notes the thread its destructor runs on. The row that holds the probe frees it with
        // itself, so this tells which thread freed the row.
        struct Probe : moxel::Storage::Entry {
            std::thread::id* freedOn;
            explicit Probe(std::thread::id* at) : freedOn(at) {}
            ~Probe() override { *freedOn = std::this_thread::get_id(); }
        };
        // A default thread id equals that of no running thread, so here it means not freed yet.
        std::thread::id freedOn, keptFreedOn;
        // Long lists only: a short one is freed at once.
        auto rowOf = [](std::thread::id* at) {
            auto root = std::make_shared<moxel::Node>(0, 0);
            root->visibleChildren.push_back(
                std::make_shared<moxel::Node>(std::make_shared<Probe>(at)));
            for (int i = 0; i < 60'000; ++i)
                root->visibleChildren.push_back(std::make_shared<moxel::Node>(1, i + 2));
            return root;
        };
        // The lambda lets go of its own root on return, so from then on the view's side alone
        // keeps the rows alive, and the weak pointer can tell when they are gone.
        std::weak_ptr<moxel::Node> first = [&] {
            auto root = rowOf(&freedOn);
            view->setRoot(root);
            return std::weak_ptr<moxel::Node>(root);
        }();
        view->setRoot(rowOf(&keptFreedOn));
        // The old rows go on another thread; without the wait the checks could run before it has
        // finished.
        kit::waitForFreed();
        QVERIFY(first.expired());
        QVERIFY(freedOn != std::thread::id());
        QVERIFY(freedOn != std::this_thread::get_id());
        // Rows someone else still holds are left to them.
        auto held = view->nodes().root();
        view->setRoot(std::make_shared<moxel::Node>(0, 0));
        kit::waitForFreed();
        QVERIFY(keptFreedOn == std::thread::id());
        QCOMPARE(held->visibleChildren.size(), size_t(60'001));
        // The last owner lets go here, so the rows are freed at once and on this thread.
        held.reset();
        QVERIFY(keptFreedOn == std::this_thread::get_id());
        // A short list is freed as it is replaced.
        std::thread::id shortFreedOn;
        auto shortList = std::make_shared<moxel::Node>(0, 0);
        shortList->visibleChildren.push_back(
            std::make_shared<moxel::Node>(std::make_shared<Probe>(&shortFreedOn)));
        // Moved in, or this function's own pointer would keep the list alive through the next
        // setRoot. There is no wait after that one: a short list is gone by the time the call
        // returns.
        view->setRoot(std::move(shortList));
        view->setRoot(std::make_shared<moxel::Node>(0, 0));
        QVERIFY(shortFreedOn == std::this_thread::get_id());
    }

    void aListNarrowedUnderAPendingSortIsSortedWhenHandedOverAgain() {
        // A search narrows the same root's rows and hands it over again, the order first.
        const auto root = longList(3000);
        const std::vector<moxel::Node::Ptr> all = root->visibleChildren;
        view->setRowOrder(byText());
        view->setSortColumn(9, moxel::SortOrder::kAscending);
        view->setRoot(root);
        QCOMPARE(idAt(view->nodes(), 0), sortedIds(all, {{9, true}})[0]);
        root->visibleChildren.resize(100);
        // Taken after the cut, so the expected order starts from the hundred rows as they stand.
        // The pinned rows of the middle and the end are gone; the one at place 0 remains.
        const std::vector<moxel::Node::Ptr> narrowed = root->visibleChildren;
        view->setRowOrder(byText());
        // The root is the same object as before, so its pointer does not tell the model that the
        // list has changed.
        view->setRoot(root);
        NodeModel& model = view->nodes();
        QCOMPARE(model.rowCount(), 100);
        std::vector<int64_t> ids;
        for (int place = 0; place < model.rowCount(); ++place) ids.push_back(idAt(model, place));
        QCOMPARE(ids, sortedIds(narrowed, {{9, true}}));
        // And widened again, past what the older order knew.
        root->visibleChildren = all;
        view->setRowOrder(byText());
        view->setRoot(root);
        QCOMPARE(view->nodes().rowCount(), 3000);
        QCOMPARE(idAt(view->nodes(), 2999), sortedIds(all, {{9, true}})[2999]);
    }

    void walkRowsVisitsEveryRowInTreeOrder() {
        // The cells are empty, since only depth and id matter here. Nothing is expanded, so the
        // walk must go through closed rows to reach 2 and 3.
        view->setRoot(RowTable{{0, 1, {}}, {1, 2, {}}, {2, 3, {}}, {0, 4, {}}}.build());
        std::vector<int64_t> ids;
        walkRows(*view, [&ids](const moxel::Node& row) { ids.push_back(row.id); });
        QCOMPARE(ids, (std::vector<int64_t>{1, 2, 3, 4}));
    }

    void setRootKeepsTheScrollOffset() {
        // Each call builds a new root with new rows, so the offset cannot be kept by way of a row
        // that both trees share.
        auto big = [] {
            auto root = std::make_shared<moxel::Node>(0, 0);
            for (int i = 0; i < 500; ++i) {
                auto row = std::make_shared<moxel::Node>(1, i + 1);
                row->textCells[9].text = std::to_string(i);
                root->visibleChildren.push_back(row);
            }
            return root;
        };
        view->resize(300, 200);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->setRoot(big());
        view->verticalScrollBar()->setValue(120);
        view->setRoot(big());
        QCOMPARE(view->verticalScrollBar()->value(), 120);
    }
};

// Makes a QApplication, which widgets need, and runs the private slots. The moc include after it
// supplies the code for Q_OBJECT, as the class is declared in this source file.
QTEST_MAIN(NodeTreeViewTest)
#include "NodeTreeViewTest.moc"
