// The register's commands as a user runs them: delete, copy, add, make group, apply now,
// reconcile, check boxes, drops and in-place edits, each stored as one undoable action or refused
// whole.

#include <QAction>
#include <QTest>

#include "RegisterBook.h"
#include "book/Users.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/NotificationCenter.h"
#include "kit/TestMode.h"
#include "rows/ColumnTag.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "transactions/Scheduler.h"
#include "transactions/TemplateTransaction.h"
#include "ui/common/ResourcesForm.h"
#include "ui/pickers/CategorySearchController.h"
#include "ui/pickers/PickerEditLinks.h"
#include "ui/register/RegisterRowRules.h"
#include "ui/register/TransactionsFrame.h"

using moxel::Node;
using namespace RegisterRows;

// Each test gets a fresh book from init(), adds transactions, shows them in a frame, picks rows
// with select() and calls the frame's own handlers. Outcomes are read mostly from the document,
// and the undo count tells whether one command made one action. Requests to open the transaction
// editor are recorded in requests instead of opening a window.
class RegisterCommandsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RegisterBook> book;
    std::unique_ptr<TFrameTransactions> frame;
    std::vector<TFrameTransactions::EditorRequest> requests;

    kit::NodeTreeView& tree() { return *frame->TreeView; }
    Node* rowById(int64_t id) { return tree().nodes().row(tree().nodes().indexOfId(id)); }
    // Replaces the selection with the given rows; the last id ends up as the current row, which
    // the test of the add presets relies on. The ids must be in the tree. A failed check here
    // returns from the helper alone, so the calling test is marked failed but runs on.
    void select(std::initializer_list<int64_t> ids) {
        // The spy is in place before the first change, so the wait at the end cannot miss the
        // delayed signal.
        QSignalSpy recounted(&tree(), &kit::NodeTreeView::selectionChangedDelayed);
        tree().selectionModel()->clear();
        for (int64_t id : ids) {
            QModelIndex index = tree().nodes().indexOfId(id);
            QVERIFY2(index.isValid(), qPrintable(QString::number(id)));
            tree().selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        QTRY_VERIFY(!recounted.isEmpty());
    }
    // A drop of the selection onto the row, through the hooks a real drag runs (group rows have
    // no id to aim a simulated drag at).
    bool dropOn(Node* target) {
        kit::DropInfo info;
        info.source = &tree();
        for (Node* row : tree().selectedRows()) info.rows.push_back({row->kind, row->id});
        info.target = target;
        info.pos = kit::DropPos::On;
        // A null target or a no from dragOver ends here, so drop runs only on a target that was
        // accepted first. The result then comes from the effect that drop leaves in info.
        if (!target || !tree().hooks().dragOver(info))
            return false;
        tree().hooks().drop(info);
        return info.effect != Qt::IgnoreAction;
    }
    // A deleted transaction may still be found with the status kRemoved, so both forms count as
    // deleted.
    bool gone(int64_t id) {
        auto t = book->doc->transactions->find(id);
        return !t || t->status() == moxel::Status::kRemoved;
    }
    // Needs the book from init(). The order matters: the columns come first, because reload()
    // fills cells for the columns visible at that time, and the tree is expanded last, once its
    // rows are there.
    void makeFrame(int64_t grouping = 0) {
        frame = std::make_unique<TFrameTransactions>();
        frame->AddColumns("RegisterCommands", {moxel::ColumnTag::kBalance});
        frame->ApplyTexts();
        frame->SetDocument(book->doc);
        for (int tag : {419, 409, 407, 427}) tree().setColumnVisible(tag, true);
        frame->resize(1200, 500);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        book->reload(*frame, grouping);
        tree().expandAll();
    }
    // Puts rows built from the present document into the same frame. A Node pointer taken before
    // belongs to the former list, so look the row up again by id afterwards.
    void reload(int64_t grouping = 0) {
        book->reload(*frame, grouping);
        tree().expandAll();
    }

  private slots:
    void initTestCase() { static TFormResources resources; }
    // Test mode and the reset of the notification center come before the book, so the document is
    // made with both in place. A failed check here makes Qt Test skip the test function.
    void init() {
        kit::setTestMode(true);
        kit::NotificationCenter::instance().reset();
        book = std::make_unique<RegisterBook>();
        QVERIFY(book->doc);
        requests.clear();
        // The hook is a static member and captures this test object, so cleanup() sets it back to
        // null.
        TFrameTransactions::TransactionEditor =
            [this](QWidget*, const std::shared_ptr<TDocument>&,
                   const TFrameTransactions::EditorRequest& request) {
                requests.push_back(request);
            };
    }
    // The hook goes first, then the frame, and the book last, because the frame was given the
    // book's document.
    void cleanup() {
        TFrameTransactions::TransactionEditor = nullptr;
        frame.reset();
        book.reset();
    }

    // Each classifier and account cell of a transaction opens its list picker, and a pick is
    // stored.
    void classifierAndAccountCellsEditWithPickers() {
        const int64_t t = book->add("bread", 10, RegisterBook::kDay, book->food);
        makeFrame();
        Node* row = rowById(t);
        QVERIFY(row);
        struct Case {
            int tag;
            bool account;
        };
        // Tag 409 is the one account column here and must open the account link; the other four
        // must open the category link, whichever classifier they hold.
        for (const Case& c : std::vector<Case>{
                 {406, false}, {407, false}, {419, false}, {427, false}, {409, true}}) {
            const int column = tree().columns().logicalOf(c.tag);
            QVERIFY2(tree().edit(*row, column), qPrintable(QString::number(c.tag)));
            if (c.account)
                QVERIFY(dynamic_cast<TAccountEditLink*>(tree().editLink()));
            else
                QVERIFY2(dynamic_cast<TCategoryEditLink*>(tree().editLink()),
                         qPrintable(QString::number(c.tag)));
            tree().cancelEdit();
        }
        // A payee picked in the cell is stored as one edit.
        const size_t before = book->actions();
        QVERIFY(tree().edit(*row, tree().columns().logicalOf(419)));
        auto* link = dynamic_cast<TCategoryEditLink*>(tree().editLink());
        QVERIFY(link);
        // Sets the pick directly on the picker, in place of a click in its list; endEdit() then
        // takes it from there.
        link->Picker()->Category = book->doc->categories->get(book->shop);
        QVERIFY(tree().endEdit());
        QTRY_COMPARE(book->doc->transactions->get(t).payeeId, book->shop);
        QCOMPARE(book->actions(), before + 1);
    }

    // t2 and t3 are not selected themselves: they must go because their split does. The whole
    // selection has to make one action, so that a single undo brings back the three transactions.
    void deleteOfAMixedSelectionIsOneUndoableAction() {
        const int64_t t1 = book->add("bread", 10, RegisterBook::kDay, book->food);
        const int64_t t2 = book->add("milk", 20, RegisterBook::kDay - 1, book->food);
        const int64_t t3 = book->add("eggs", 30, RegisterBook::kDay - 1, book->food);
        const int64_t split = book->doc->transactions->makeGroup({t2, t3}, "Shopping");
        QVERIFY(split);
        // Drops the actions of the setup, so that the count of 1 below is the deletion alone.
        book->doc->storage->clearUndoRedo();
        makeFrame();
        const int64_t group = tree().nodes().row(tree().nodes().index(0, 0))->id;
        select({t1, split, group});
        frame->DeleteSelected();
        QCOMPARE(book->actions(), size_t(1));
        QCOMPARE(book->doc->storage->undoActionType(), moxel::kActionDelete);
        QVERIFY(gone(t1) && gone(t2) && gone(t3));
        QVERIFY(book->doc->storage->undo());
        QVERIFY(!gone(t1) && !gone(t2) && !gone(t3));
    }

    // The account is reconciled up to day 19998 (kDay - 2). The transaction of day 19995 lies
    // before that and is locked for this user; the one of day 20000 is not. The free one must stay
    // too.
    void aSelectionHoldingALockedTransactionIsRefusedWhole() {
        const int64_t locked = book->add("old", 10, RegisterBook::kDay - 5, book->food);
        const int64_t free = book->add("new", 20, RegisterBook::kDay, book->food);
        moxel::Account cash = book->doc->accounts->GetAccount(book->cash);
        cash.lastReconciled = moxel::DayTime{RegisterBook::kDay - 2, 0};
        QVERIFY(book->doc->accounts->update(cash));
        moxel::User clerk;
        clerk.userName = "clerk";
        clerk.setAccessRow(moxel::Permission::kReconciliation,
                           moxel::AccessRow{1, 0, 0, 0, 0, 0, 0, 0});
        const int64_t clerkId = book->doc->users->add(clerk);
        QVERIFY(clerkId);
        QVERIFY(book->doc->setCurrentUser(clerkId));
        book->doc->storage->clearUndoRedo();
        makeFrame();
        select({free, locked});
        // The answer is set beforehand, since the message box comes up inside DeleteSelected().
        kit::MessageBox::setNextAnswer(kit::Ok);
        frame->DeleteSelected();
        QCOMPARE(kit::MessageBox::shown().size(), size_t(1));
        QVERIFY(kit::MessageBox::shown().back().details.contains("old"));
        QVERIFY(!gone(free) && !gone(locked));
        QCOMPARE(book->actions(), size_t(0));
    }

    // Both members are reconciled before the copy, so a copy that took over their status would
    // fail the check for kStatusCleared.
    void copyOfAReconciledSplitIsCleared() {
        const int64_t a = book->add("milk", 20, RegisterBook::kDay, book->food);
        const int64_t b = book->add("eggs", 30, RegisterBook::kDay, book->food);
        const int64_t split = book->doc->transactions->makeGroup({a, b}, "Shopping");
        QVERIFY(book->doc->transactions->markReconciled(a));
        QVERIFY(book->doc->transactions->markReconciled(b));
        book->doc->storage->clearUndoRedo();
        makeFrame();
        select({split});
        frame->BtCopyClick();
        QCOMPARE(book->actions(), size_t(1));
        int copies = 0;
        // The new split is found by elimination: what remains after the original and the removed
        // splits are skipped must be the copy.
        for (const auto& e : book->doc->storage->listAllEntries(moxel::EntryType::kSplit)) {
            if (e->id() == split || e->status() == moxel::Status::kRemoved)
                continue;
            const auto members = book->doc->splits->listTransactions(e->id());
            QCOMPARE(members.size(), size_t(2));
            for (const auto& m : members) QCOMPARE(m.state.status, uint8_t(moxel::kStatusCleared));
            ++copies;
        }
        // Without this count the loop would also pass when no copy was made.
        QCOMPARE(copies, 1);
    }

    // The presets follow the focused row: its day for a plain transaction, its split as well for a
    // member, and its payee once the rows are grouped by payee.
    void addPresetsFromTheFocusedRow() {
        const int64_t a = book->add("milk", 20, RegisterBook::kDay - 2, book->food);
        const int64_t b = book->add("eggs", 30, RegisterBook::kDay, book->food);
        const int64_t c = book->add("salt", 5, RegisterBook::kDay, book->food);
        const int64_t split = book->doc->transactions->makeGroup({b, c}, "Shopping");
        moxel::Transaction paid = book->doc->transactions->get(a);
        paid.payeeId = book->shop;
        QVERIFY(book->doc->transactions->update(paid));
        makeFrame();
        select({a});
        frame->BtAddTransactionClick();
        QCOMPARE(requests.size(), size_t(1));
        QVERIFY(requests.back().presetDate);
        QCOMPARE(requests.back().presetDate->days, RegisterBook::kDay - 2);
        select({b});
        frame->BtAddTransactionClick();
        QCOMPARE(requests.back().presetSplitId, split);
        QCOMPARE(requests.back().presetDate->days, RegisterBook::kDay);
        // 7 is the number RegisterBook uses as the parent of Shop and Market; as a grouping it
        // puts the rows under their payees.
        reload(7);
        select({a});
        frame->BtAddTransactionClick();
        QCOMPARE(requests.back().presetPayeeId, book->shop);
        // Edit and copy name the stored transaction.
        frame->BtEditClick();
        QCOMPARE(requests.back().id, a);
        QVERIFY(!requests.back().copy);
        // A plain transaction is copied through the editor, unlike a split, which BtCopyClick()
        // copies into the book directly.
        frame->BtCopyClick();
        QVERIFY(requests.back().copy);
    }

    // Covers the path from two loose rows to a reconciled split: the first button makes the split,
    // and the second, pressed on the split alone, has to reach both members.
    void makeGroupAndReconcile() {
        const int64_t a = book->add("milk", 20, RegisterBook::kDay, book->food);
        const int64_t b = book->add("eggs", 30, RegisterBook::kDay, book->food);
        book->doc->storage->clearUndoRedo();
        makeFrame();
        select({a, b});
        frame->BtMakeGroupClick();
        QCOMPARE(book->actions(), size_t(1));
        const int64_t split = book->doc->transactions->get(a).splitId();
        QVERIFY(split != 0);
        QCOMPARE(book->doc->transactions->get(b).splitId(), split);
        // The split's row is not in the rows built before the grouping, and select() fails on an
        // id it cannot find.
        reload();
        select({split});
        frame->BtReconcileClick();
        QCOMPARE(book->doc->transactions->get(a).state.status, uint8_t(moxel::kStatusReconciled));
        QCOMPARE(book->doc->transactions->get(b).state.status, uint8_t(moxel::kStatusReconciled));
        QCOMPARE(book->doc->storage->undoActionType(), moxel::kActionReconciliation);
    }

    // Without OnRowChecked a check box writes the status: checked is cleared, unchecked is
    // uncleared. Once OnRowChecked is set, a click is reported to it and the book stays as it is.
    void checkBoxesInBothModes() {
        const int64_t a =
            book->add("milk", 20, RegisterBook::kDay, book->food, false, moxel::kStatusUncleared);
        const int64_t done =
            book->add("rent", 500, RegisterBook::kDay - 1, 0, false, moxel::kStatusReconciled);
        const int64_t m1 = book->add("eggs", 3, RegisterBook::kDay - 2, book->food);
        const int64_t m2 = book->add("salt", 1, RegisterBook::kDay - 2, book->food);
        const int64_t split = book->doc->transactions->makeGroup({m1, m2}, "Shopping");
        makeFrame();
        // Reconciled rows and split members have none; the split has its members' state.
        for (int64_t id : {done, m1, m2})
            QVERIFY(!tree().nodes().indexOfId(id).data(Qt::CheckStateRole).isValid());
        QCOMPARE(tree().nodes().indexOfId(split).data(Qt::CheckStateRole).value<Qt::CheckState>(),
                 Qt::Checked);
        auto flip = [this](int64_t id) {
            const QModelIndex index = tree().nodes().indexOfId(id);
            const auto state = index.data(Qt::CheckStateRole).value<Qt::CheckState>();
            tree().model()->setData(index, state == Qt::Checked ? Qt::Unchecked : Qt::Checked,
                                    Qt::CheckStateRole);
        };
        QCOMPARE(tree().nodes().indexOfId(a).data(Qt::CheckStateRole).value<Qt::CheckState>(),
                 Qt::Unchecked);
        flip(a);
        QCOMPARE(book->doc->transactions->get(a).state.status, uint8_t(moxel::kStatusCleared));
        reload();
        flip(a);
        QCOMPARE(book->doc->transactions->get(a).state.status, uint8_t(moxel::kStatusUncleared));
        // Reconciliation mode: the row's flag only.
        std::vector<int64_t> checked;
        frame->OnRowChecked = [&](Node& row) { checked.push_back(row.id); };
        reload();
        const size_t before = book->actions();
        flip(a);
        // Exactly one report, with the id of the flipped row.
        QCOMPARE(checked, std::vector<int64_t>{a});
        QCOMPARE(book->actions(), before);
        QCOMPARE(book->doc->transactions->get(a).state.status, uint8_t(moxel::kStatusUncleared));
    }

    // The clerk's row for kReconciliation is all zeros, so the button must end in one message and
    // leave the status that add() gave.
    void reconcileNeedsTheReconciliationRight() {
        const int64_t a = book->add("milk", 20, RegisterBook::kDay, book->food);
        moxel::User clerk;
        clerk.userName = "clerk";
        clerk.setAccessRow(moxel::Permission::kReconciliation,
                           moxel::AccessRow{0, 0, 0, 0, 0, 0, 0, 0});
        const int64_t clerkId = book->doc->users->add(clerk);
        QVERIFY(book->doc->setCurrentUser(clerkId));
        makeFrame();
        select({a});
        kit::MessageBox::setNextAnswer(kit::Ok);
        frame->BtReconcileClick();
        QCOMPARE(kit::MessageBox::shown().size(), size_t(1));
        QCOMPARE(book->doc->transactions->get(a).state.status, uint8_t(moxel::kStatusCleared));
    }

    // The drops run one after another on the same book, so the parts build on each other: a first
    // moves to the day of the split, then joins it, and the last payee drops need the groups that
    // the earlier ones leave.
    void dropsReclassifyRedateAndRegroup() {
        const int64_t a = book->add("milk", 20, RegisterBook::kDay - 2, book->food);
        const int64_t b = book->add("eggs", 30, RegisterBook::kDay, book->food);
        const int64_t c = book->add("salt", 5, RegisterBook::kDay, book->food);
        const int64_t split = book->doc->transactions->makeGroup({b, c}, "Shopping");
        makeFrame();
        // Onto another day's group: the day changes, the time of day stays.
        Node* dayGroup = nullptr;
        // Date groups have no id to look for, so the group is found by its kind and by the date in
        // its cell 400; October 4 is kDay.
        for (int i = 0; i < tree().nodes().rowCount(); ++i) {
            Node* g = tree().nodes().row(tree().nodes().index(i, 0));
            if (g->kind == moxel::RowKind::kDateGroup &&
                DateOf(NumberCell(*g, 400)) == QDate(2024, 10, 4))
                dayGroup = g;
        }
        QVERIFY(dayGroup);
        select({a});
        QVERIFY(dropOn(dayGroup));
        QCOMPARE(book->doc->transactions->get(a).date.days, RegisterBook::kDay);
        QCOMPARE(book->doc->transactions->get(a).date.ms, uint32_t(3600000));
        // Onto a split: it joins the split.
        reload();
        select({a});
        QVERIFY(dropOn(rowById(split)));
        QCOMPARE(book->doc->transactions->get(a).splitId(), split);
        // Grouped by payee: onto a payee group sets the payee.
        const int64_t d = book->add("tea", 7, RegisterBook::kDay, book->food);
        moxel::Transaction paid = book->doc->transactions->get(d);
        paid.payeeId = book->shop;
        QVERIFY(book->doc->transactions->update(paid));
        const int64_t e = book->add("rice", 8, RegisterBook::kDay, book->food);
        paid = book->doc->transactions->get(e);
        paid.payeeId = book->market;
        QVERIFY(book->doc->transactions->update(paid));
        reload(7);
        select({e});
        QVERIFY(dropOn(rowById(book->shop)));
        QCOMPARE(book->doc->transactions->get(e).payeeId, book->shop);
        // A payee group moves within the payees only: onto a category it is refused.
        const int64_t f = book->add("oil", 9, RegisterBook::kDay, book->food);
        // e has just left Market for Shop; giving f to Market keeps a Market group in the rows for
        // the last drop.
        paid = book->doc->transactions->get(f);
        paid.payeeId = book->market;
        QVERIFY(book->doc->transactions->update(paid));
        reload(7);
        select({book->shop});
        // Grouped by payee, the tree has no category row to aim at, so a node with just a kind and
        // an id serves as the target.
        Node category(moxel::EntryType::kCategory, book->food);
        QVERIFY(!dropOn(&category));
        QCOMPARE(book->doc->categories->get(book->shop).parentId(), int64_t(7));
        const size_t before = book->actions();
        select({book->shop});
        QVERIFY(dropOn(rowById(book->market)));  // within its own tree
        QCOMPARE(book->doc->categories->get(book->shop).parentId(), book->market);
        QCOMPARE(book->actions(), before + 1);
    }

    // Builds its frame and rows by hand, because reload() puts income and expenses together and
    // transfers among the rest, while this test needs group rows for income and for transfers.
    void dropsByIncomeSideAndRefusedOntoTransfers() {
        const int64_t expense = book->add("refund", 20, RegisterBook::kDay, book->food);
        const int64_t income = book->add("salary", 50, RegisterBook::kDay, book->salary, true);
        moxel::Transaction transfer;
        transfer.description = "move";
        transfer.sourceAccountId = book->cash;
        transfer.destinationAccountId = book->bank;
        transfer.sourceAmount = transfer.destinationAmount = 5;
        transfer.date = moxel::DayTime{RegisterBook::kDay, 0};
        const int64_t moved = book->doc->transactions->add(transfer);
        QVERIFY(moved);
        frame = std::make_unique<TFrameTransactions>();
        frame->AddColumns("RegisterCommands", {});
        frame->SetDocument(book->doc);
        frame->show();
        // kSplit gives the income group and kGrouped the transfers group that are looked up below.
        auto root = book->doc->transactions->buildViewRows(
            RegisterBook::kDay - 10, RegisterBook::kDay + 10, 1, book->currency, {},
            moxel::IncomeAndExpenses::kSplit, moxel::Transactions::TransferRows::kGrouped,
            moxel::Transactions::DescriptionRows::kFlat, moxel::Transactions::Placement::kByDate);
        moxel::RowCells::Fill(*root, frame->GetVisibleColumnTags(), book->doc->storage,
                              {book->doc->settings, book->doc->currencies, book->doc->accounts,
                               book->doc->categories},
                              book->currency);
        Utils::FilterRowsByText(*root, QString(), 0, moxel::Favourites::kAll);
        frame->SetNodeList(root, book->currency);
        tree().expandAll();
        Node *incomeGroup = nullptr, *transfers = nullptr;
        for (int i = 0; i < tree().nodes().rowCount(); ++i) {
            Node* g = tree().nodes().row(tree().nodes().index(i, 0));
            if (g->kind == moxel::RowKind::kIncomeGroup)
                incomeGroup = g;
            if (g->kind == moxel::RowKind::kTransfersGroup)
                transfers = g;
        }
        Q_UNUSED(income);
        Q_UNUSED(moved);
        select({expense});
        QVERIFY(!dropOn(transfers));
        // The move turns the expense round: the cash account goes from source to destination, and
        // the amount of 20 goes with it.
        QVERIFY(dropOn(incomeGroup));
        const moxel::Transaction now = book->doc->transactions->get(expense);
        QCOMPARE(now.sourceAccountId, int64_t(0));
        QCOMPARE(now.destinationAccountId, book->cash);
        QCOMPARE(now.destinationAmount, 20.0);
    }
};

// Supplies main(), which runs the private slots as tests in order of declaration. The moc file is
// included at the end because the Q_OBJECT class stands in a .cpp file.
QTEST_MAIN(RegisterCommandsTest)
#include "RegisterCommandsTest.moc"
