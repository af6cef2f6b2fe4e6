// The register's dialogs and its page, answered through the kit's hooks: the split editor, the
// batch editor, the templates list, the transactions page and the separate transactions window.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <set>

#include "RegisterBook.h"
#include "book/Users.h"
#include "kit/ButtonedEdit.h"
#include "kit/FileDialog.h"
#include "kit/IniFile.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/NotificationCenter.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/TestMode.h"
#include "kit/Worker.h"
#include "services/AppSettings.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "transactions/Scheduler.h"
#include "ui/common/PageBuild.h"
#include "ui/common/ResourcesForm.h"
#include "ui/register/BatchEditForm.h"
#include "ui/register/SplitTransactionForm.h"
#include "ui/register/TemplatesForm.h"
#include "ui/register/TransactionsForm.h"
#include "ui/register/TransactionsView.h"
#include "ui/transactions/FramePermissions.h"
#include "ui/users/FormAccessRestrictions.h"

using moxel::Node;

// Dialogs here run modally, so a test first sets a handler for the next one; Execute() calls it
// while the dialog is open, and its return value ends the dialog. The handler presses the dialog's
// own buttons, and the stored result is mostly checked after Execute() has returned. Handlers that
// return int cannot use QVERIFY, whose failing branch is a plain return, so they put what they saw
// into locals or leave early.
class RegisterDialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RegisterBook> book;

    // Opens the transactions window on the book's month with `play` acting while it is open.
    void openTransactions(const std::function<void(TFormTransactions&)>& play) {
        // Set before Execute(), because play runs inside that call. The cast holds as long as the
        // next modal dialog is the window executed below. A check that fails in play leaves play
        // alone; the window still closes and the test goes on.
        kit::setNextModalHandler([&](QDialog& dialog) {
            play(static_cast<TFormTransactions&>(dialog));
            return int(QDialog::Rejected);
        });
        TFormTransactions window(nullptr);
        window.Execute(book->doc, "TransactionsWindowTest", {},
                       moxel::DayTime{RegisterBook::kDay - 10, 0},
                       moxel::DayTime{RegisterBook::kDay + 10, 0}, book->currency, {}, false);
    }
    // Returns -1 for a row that is not there and 0 for a row without an amount cell. Callers
    // compare the absolute value with amounts such as 10020 or 4, so neither can pass for the
    // expected figure.
    double amountShown(const std::shared_ptr<Node>& rows, int64_t id) {
        const Node::Ptr row = moxel::RowCells::FindById(*rows, id);
        if (!row)
            return -1;
        const auto cell = row->numberCells.find(moxel::ColumnTag::kAmount);
        return cell == row->numberCells.end() ? 0.0 : (*cell).second;
    }
    // Lets queued events run before a check that nothing more has happened; QTRY_COMPARE alone
    // would stop at the first match.
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // The transactions a register shows, at any depth.
    static std::set<int64_t> shownIds(const Node& root) {
        // Follows visibleChildren from the root down, so a row counts only if its parents are
        // visible too. Groups and splits are walked through without being counted, and the root
        // itself is left out.
        std::set<int64_t> ids;
        std::function<void(const Node&)> walk = [&](const Node& row) {
            for (const auto& child : row.visibleChildren) {
                if (child->kind == moxel::EntryType::kTransaction)
                    ids.insert(child->id);
                walk(*child);
            }
        };
        walk(root);
        return ids;
    }

  private slots:
    void initTestCase() { static TFormResources resources; }
    void init() {
        kit::setTestMode(true);
        kit::NotificationCenter::instance().reset();
        book = std::make_unique<RegisterBook>();
        QVERIFY(book->doc);
    }
    // Worker jobs must be finished before the book goes away, since they may still be working on
    // it. The threshold is shared between tests, so the 0 set by the large-book tests must not
    // stay in force for the next one.
    void cleanup() {
        QVERIFY(kit::Worker::waitForIdle(10000));
        PageBuild::WorkerThreshold = 100'000;
        book.reset();
    }

    // The transaction of 100 is split into 60 and 30. The remainder shown is 100 - 60 - 30 = 10,
    // and that rest makes no third part: two members are stored, and the original ends as removed,
    // in one action.
    void splitEditorShowsTheRemainderAndStoresWhole() {
        const int64_t t = book->add("shopping", 100, RegisterBook::kDay, book->food);
        book->doc->storage->clearUndoRedo();
        TFormSplitTransaction editor(nullptr);
        kit::setNextModalHandler([&](QDialog&) {
            // Execute() has already filled Items with the transaction as its first part by the
            // time the handler runs.
            editor.Items[0].Amount = 60;
            // The last value is the tax, checked as 2.0 on the stored part.
            editor.Items.push_back({"fruit", "", book->fruit, 30, 1, 2});
            editor.EdAmount->setText("100");
            // setText() does not emit editingFinished, so the signal is sent by hand to make the
            // form recount.
            QMetaObject::invokeMethod(editor.EdAmount, "editingFinished");
            if (!editor.LbRemainder->text().contains("10"))
                return int(QDialog::Rejected);
            editor.BtOkClick();
            return editor.result();
        });
        editor.Execute(book->doc, t);
        const moxel::Transaction gone = book->doc->transactions->get(t);
        QCOMPARE(gone.status(), moxel::Status::kRemoved);
        QCOMPARE(book->actions(), size_t(1));
        int members = 0;
        for (const auto& e : book->doc->storage->listAllEntries(moxel::EntryType::kSplit)) {
            const auto list = book->doc->splits->listTransactions(e->id());
            for (const auto& m : list) {
                QVERIFY(m.sourceAmount == 60 || m.sourceAmount == 30);
                if (m.sourceAmount == 30)
                    QCOMPARE(m.tax(), 2.0);  // each part keeps its own tax
            }
            members += int(list.size());
        }
        QCOMPARE(members, 2);
    }

    // Two dialogs are nested: the split editor's handler presses the lock button, which opens the
    // access dialog, and that one needs its own handler before the press. The restriction is
    // chosen once and must be on both stored parts.
    void splitPartsCarryTheRestrictionsSetThroughTheLock() {
        const int64_t t = book->add("shopping", 100, RegisterBook::kDay, book->food);
        moxel::User clerk;
        clerk.userName = "Clerk";
        const int64_t clerkId = book->doc->users->add(clerk);
        TFormSplitTransaction editor(nullptr);
        bool lockEnabled = false;
        kit::setNextModalHandler([&](QDialog&) -> int {
            lockEnabled = editor.BtLock->isEnabled();
            // Set inside the running handler, because the next modal dialog is now the access
            // dialog opened by BtLockClick().
            kit::setNextModalHandler([&](QDialog& dialog) -> int {
                auto& access = static_cast<TFormAccessRestrictions&>(dialog);
                access.OnUserSelected(clerkId);
                access.BtOk->click();
                return access.result();
            });
            editor.BtLockClick();
            editor.Items[0].Amount = 60;
            editor.Items.push_back({"fruit", "", book->fruit, 40, 1, 0});
            editor.BtOkClick();
            return editor.result();
        });
        editor.Execute(book->doc, t);
        QVERIFY(lockEnabled);
        int members = 0;
        for (const auto& e : book->doc->storage->listAllEntries(moxel::EntryType::kSplit))
            for (const auto& m : book->doc->splits->listTransactions(e->id())) {
                QVERIFY(m.access().count(clerkId));
                ++members;
            }
        QCOMPARE(members, 2);
    }

    // The clerk's rights do not let the split through. What counts is that the original is not
    // removed and the undo list stays empty, so no half of the work is kept.
    void aRefusedSplitLeavesTheTransactionInPlace() {
        const int64_t t = book->add("shopping", 100, RegisterBook::kDay, book->food);
        moxel::User clerk;
        clerk.userName = "clerk";
        clerk.setAccessRow(moxel::Permission::kTransactions,
                           moxel::AccessRow{1, 0, 1, 0, 0, 0, 0, 0});
        const int64_t clerkId = book->doc->users->add(clerk);
        QVERIFY(book->doc->setCurrentUser(clerkId));
        book->doc->storage->clearUndoRedo();
        TFormSplitTransaction editor(nullptr);
        kit::setNextModalHandler([&](QDialog&) {
            editor.Items.push_back({"fruit", "", 0, 40, 1, 0});
            editor.BtOkClick();
            return editor.result();
        });
        kit::MessageBox::setNextAnswer(kit::Ok);
        editor.Execute(book->doc, t);
        QVERIFY(book->doc->transactions->get(t).status() != moxel::Status::kRemoved);
        QCOMPARE(book->actions(), size_t(0));
        QVERIFY(!kit::MessageBox::shown().empty());
    }

    // Fills several fields of the batch editor at once and expects them on both transactions in a
    // single action. A second editor then clears the restrictions.
    void batchEditWritesAmortizationLinksAndPermissionRows() {
        const int64_t a = book->add("milk", 20, RegisterBook::kDay, book->food);
        const int64_t b = book->add("eggs", 30, RegisterBook::kDay, book->food);
        moxel::User clerk;
        clerk.userName = "Clerk";
        const int64_t clerkId = book->doc->users->add(clerk);
        QVERIFY(clerkId > 0);
        book->doc->storage->clearUndoRedo();
        // selected holds raw pointers into this tree, so rows has to live until the last Execute()
        // below.
        auto rows = book->rows({9, 403});
        std::vector<Node*> selected;
        for (int64_t id : {a, b}) selected.push_back(moxel::RowCells::FindById(*rows, id).get());
        const QString receipt = QDir::temp().filePath("receipt.pdf");
        QStringList stepped;
        size_t rowsAfterPicks = 0;
        {
            TFormBatchEdit editor(nullptr);
            kit::setNextModalHandler([&](QDialog&) -> int {
                // The buttons step within 0..1000 and always leave a number.
                editor.EdAmortizationLeftButtonClick();
                // First entry of stepped: a step down from the opening state stops at 0.
                stepped << editor.EdAmortization->text();
                editor.EdAmortization->setText("999");
                editor.EdAmortizationRightButtonClick();
                // From 999 the first press gives 1000, and this second one stays there.
                editor.EdAmortizationRightButtonClick();
                stepped << editor.EdAmortization->text();
                editor.EdAmortization->setText("12");
                kit::FileDialog::setNextFileName(receipt);
                editor.EdLinkRightButtonClick();
                // The same user picked twice gives one row, with every right to start with.
                editor.UserPicked(clerkId);
                editor.UserPicked(clerkId);
                // An id of -1 adds no row, so the count stays at 1.
                editor.UserPicked(-1);
                rowsAfterPicks = editor.PermissionRows.size();
                // front() below needs a row, so a wrong count leaves the editor at once and is
                // reported after Execute().
                if (rowsAfterPicks != 1)
                    return 0;
                // A new row starts with its rights on, so Toggle turns Delete from 1 to 0 while
                // View keeps its 1.
                editor.PermissionRows.front()->Toggle(TFramePermissions::Delete);
                editor.BtOkClick();
                return editor.result();
            });
            editor.Execute(book->doc, selected);
        }
        QCOMPARE(stepped, QStringList({"0", "1000"}));
        QCOMPARE(rowsAfterPicks, size_t(1));
        for (int64_t id : {a, b}) {
            const moxel::Transaction t = book->doc->transactions->get(id);
            QCOMPARE(t.amortization(), 12u);
            QCOMPARE(t.links(), std::vector<std::string>{receipt.toStdString()});
            QVERIFY(t.access().count(clerkId));
            QCOMPARE(t.access().at(clerkId)[TFramePermissions::Delete], uint8_t(0));
            QCOMPARE(t.access().at(clerkId)[TFramePermissions::View], uint8_t(1));
        }
        QCOMPARE(book->actions(), size_t(1));
        // Clear with no rows takes every restriction away.
        {
            TFormBatchEdit editor(nullptr);
            kit::setNextModalHandler([&](QDialog&) -> int {
                editor.CBClearPermissions->setChecked(true);
                editor.BtOkClick();
                return editor.result();
            });
            editor.Execute(book->doc, selected);
        }
        QVERIFY(book->doc->transactions->get(a).access().empty());
    }

    // With nothing filled in, OK must not store anything: the reconciled transaction keeps its
    // status and no action appears. With fields filled in, the changes together make one action.
    void batchEditWithEmptyFieldsKeepsReconciledTransactions() {
        const int64_t a = book->add("milk", 20, RegisterBook::kDay, book->food);
        const int64_t b = book->add("eggs", 30, RegisterBook::kDay, book->food);
        QVERIFY(book->doc->transactions->markReconciled(a));
        book->doc->storage->clearUndoRedo();
        auto rows = book->rows({9, 403});
        std::vector<Node*> selected;
        for (int64_t id : {a, b}) selected.push_back(moxel::RowCells::FindById(*rows, id).get());
        {
            TFormBatchEdit editor(nullptr);
            kit::setNextModalHandler([&](QDialog&) {
                editor.BtOkClick();
                return editor.result();
            });
            kit::MessageBox::setNextAnswer(kit::Ok);
            editor.Execute(book->doc, selected);
        }
        QCOMPARE(book->doc->transactions->get(a).state.status, uint8_t(moxel::kStatusReconciled));
        QCOMPARE(book->actions(), size_t(0));
        // A description and a cleared tag list for both.
        {
            TFormBatchEdit editor(nullptr);
            kit::setNextModalHandler([&](QDialog&) {
                // The spaces round the text are cut before storing, so the description becomes
                // "food".
                editor.EdName->setText("  food  ");
                editor.CBClearTags->setChecked(true);
                editor.Choices[1] = {true, 0};  // category "none"
                editor.BtOkClick();
                return editor.result();
            });
            kit::MessageBox::setNextAnswer(kit::Ok);
            editor.Execute(book->doc, selected);
            QCOMPARE(editor.LbTransactions->text(), QString("Transactions: 2"));
        }
        QCOMPARE(book->doc->transactions->get(b).description.str(), std::string("food"));
        QCOMPARE(book->doc->transactions->get(b).categoryId, int64_t(0));
        QCOMPARE(book->actions(), size_t(1));
    }

    // Runs search, default, delete and undo in one session of the list. The default is set before
    // the deletion and outlasts both undos, so setting it is not among the things they take back.
    void templatesListSearchDefaultAndUndo() {
        moxel::Transaction t;
        t.description = "rent";
        t.sourceAccountId = book->cash;
        t.sourceAmount = 500;
        moxel::Schedule rule;
        rule.kind = 4;
        rule.start = RegisterBook::kDay;
        const int64_t rent = book->doc->transactions->addTemplate(t, rule);
        t.description = "gym";
        const int64_t gym = book->doc->transactions->addTemplate(t, rule);
        QVERIFY(rent && gym);
        book->doc->storage->clearUndoRedo();
        TFormTemplates list(nullptr);
        kit::setNextModalHandler([&](QDialog&) {
            auto& tree = *list.TreeView;
            // A wrong count returns early, and the checks after Execute() then fail because no
            // default was set.
            if (tree.nodes().rowCount() != 2)
                return 0;
            // The search must find "rent" although the text is in upper case, and the row count
            // has to change at once.
            list.EdSearch->setText("RENT");
            if (tree.nodes().rowCount() != 1)
                return 0;
            list.EdSearch->setText(QString());
            tree.setFocusedRow(tree.nodes().row(tree.nodes().indexOfId(rent)));
            list.BtSetDefaultTemplateClick();
            list.BtDeleteClick();
            list.ActionUndoExecute();
            list.ActionUndoExecute();  // nothing left: nothing happens
            return 1;
        });
        list.Execute(book->doc);
        auto user = std::dynamic_pointer_cast<moxel::User>(book->doc->storage->currentUser());
        QCOMPARE(user->defaultTemplate, rent);
        QVERIFY(book->doc->transactions->findTemplate(rent));
        QCOMPARE(book->doc->transactions->getTemplate(rent).status(), moxel::Status::kFull);
    }

    // Follows reloads by counting the model's resets. Three situations are told apart: many
    // changes in one go, an announcement without a change, and a change while a cell is being
    // edited.
    void theTransactionsWindowReloadsOncePerBurstAndAfterAnEdit() {
        const int64_t milk = book->add("milk", 20, RegisterBook::kDay, book->food);
        const int64_t bread = book->add("bread", 3, RegisterBook::kDay + 1, book->food);
        openTransactions([&](TFormTransactions& window) {
            int reloads = 0;
            connect(window.Register->TreeView->model(), &QAbstractItemModel::modelReset,
                    [&] { ++reloads; });
            Node::Ptr chosen = moxel::RowCells::FindById(*window.Rows(), bread);
            QVERIFY(chosen);
            window.Register->TreeView->setFocusedRow(chosen.get());
            QTRY_VERIFY(window.BtDelete->isEnabled());  // the list's short delay
            // 10,000 edits from elsewhere, each announced: one reload shows the last.
            moxel::Transaction t = book->doc->transactions->get(milk);
            // The loop does not go back to the event loop, so a deferred reload cannot run before
            // the last announcement. The amounts go from 21 up to 20 + 10000 = 10020, and that
            // last one must be shown.
            for (int i = 1; i <= 10000; ++i) {
                t.sourceAmount = 20 + i;
                QVERIFY(book->doc->transactions->update(t));
                TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
            }
            QTRY_COMPARE(reloads, 1);
            settle();
            QCOMPARE(reloads, 1);
            QCOMPARE(std::abs(amountShown(window.Rows(), milk)), 10020.0);
            QCOMPARE(window.Register->TreeView->focusedRow()->id, bread);  // kept by id
            // An announcement with nothing new reloads nothing.
            TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
            settle();
            QCOMPARE(reloads, 1);
            // A change during an in-place edit waits for the edit's end.
            Node::Ptr row = moxel::RowCells::FindById(*window.Rows(), bread);
            // Looked up again, because the reload has replaced the rows that chosen came from.
            QVERIFY(row);
            // Not every column need be editable, so they are tried in turn until one opens an
            // editor; the check after the loop fails if none did.
            for (int column = 0; !window.Register->TreeView->isEditing() &&
                                 column < window.Register->TreeView->model()->columnCount();
                 ++column)
                window.Register->TreeView->edit(*row, column);
            QVERIFY(window.Register->TreeView->isEditing());
            const int64_t cheese =
                book->add("cheese", 7, RegisterBook::kDay + 2, book->food);
            TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
            settle();
            QVERIFY(window.Register->TreeView->isEditing());
            QCOMPARE(reloads, 1);
            // Leaving the edit lets the waiting reload through, and that makes the second reset.
            window.Register->TreeView->cancelEdit();
            QTRY_COMPARE(reloads, 2);
            QVERIFY(moxel::RowCells::FindById(*window.Rows(), cheese));
        });
    }

    // Checks the page's starting buttons, the keys it writes to the settings on reload, and that
    // the switch for future transactions limits the rows.
    void transactionsPageGroupingAndFuture() {
        book->add("milk", 20, RegisterBook::kDay, book->food);
        TFrameTransactionsView page;
        page.SetDocument(book->doc);
        page.ApplyTexts();
        QVERIFY(page.BtCategories->isChecked());  // no key yet: by categories
        QVERIFY(page.BtIncomeExpense->isChecked());
        QVERIFY(!page.BtTransfers->isChecked());
        page.BtPayees->setChecked(true);
        page.BtReloadDataClick();
        kit::IniFile& ini = AppSettings::GetIniFile();
        // The default of -1 tells a key that was not written from one holding 0. 7 is the payee
        // grouping.
        QCOMPARE(ini.readInt64(u"TransactionsViewFrame", u"GroupBy", -1), int64_t(7));
        QCOMPARE(ini.readInt(u"TransactionsViewFrame", u"GroupIncomeAndExpense", -1), 1);
        QCOMPARE(ini.readInt(u"TransactionsViewFrame", u"GroupTransfers", -1), 0);
        QCOMPARE(ini.readInt(u"TransactionsViewFrame", u"GroupDescriptions", -1), 0);
        QVERIFY(!page.BtDelete->isEnabled());
        // Future transactions off: nothing after today is asked for.
        const int64_t later = book->add("later", 5, moxel::DayTime::today() + 3, book->food);
        // The new transaction lies three days after the real today, not near kDay, so the interval
        // has to reach from the book's month past that date.
        book->doc->interval.setDays(RegisterBook::kDay - 10, moxel::DayTime::today() + 10);
        page.SetFilter({}, book->currency);
        QVERIFY(moxel::RowCells::FindById(*page.Register()->RootRow, later));
        page.BtFutureTransactions->setChecked(false);
        page.BtReloadDataClick();
        QVERIFY(!moxel::RowCells::FindById(*page.Register()->RootRow, later));
    }

    // On a large book a keystroke in the page's search box leaves the rows shown as they are and
    // narrows rows of the page's own on a worker: the page then shows the transactions a plain
    // filter of the book keeps, however the letters are cased.
    void transactionsPageSearchesALargeBookOnAWorker() {
        // With a threshold of 0, three transactions count as a large book and go the way of the
        // worker.
        PageBuild::WorkerThreshold = 0;
        const int64_t milk = book->add("milk", 20, RegisterBook::kDay, book->food);
        const int64_t shake = book->add("Milk shake", 4, RegisterBook::kDay, book->food);
        book->add("bread", 3, RegisterBook::kDay, book->food);
        book->doc->interval.setDays(RegisterBook::kDay - 10, RegisterBook::kDay + 10);
        TFrameTransactionsView page;
        page.SetDocument(book->doc);
        page.ApplyTexts();
        page.SetFilter({}, book->currency);
        // The busy cursor marks a job under way; its end means that the new rows are in place.
        QTRY_VERIFY(page.cursor().shape() != Qt::BusyCursor);
        const auto shown = [&page] { return shownIds(*page.Register()->RootRow); };
        const std::set<int64_t> all = shown();
        QCOMPARE(all.size(), size_t(3));
        // Kept for its address, which is compared to see that the rows have not been swapped.
        const Node* before = page.Register()->RootRow.get();

        page.EdSearch->setText("MILK");
        // No events have run since setText(), so the old tree must still be the one shown.
        QCOMPARE(page.Register()->RootRow.get(), before);
        QCOMPARE(shown(), all);
        QTRY_VERIFY(page.cursor().shape() != Qt::BusyCursor);
        // "MILK" keeps "milk" and "Milk shake" and drops "bread".
        QCOMPARE(shown(), (std::set<int64_t>{milk, shake}));
        page.EdSearch->setText(QString());
        QTRY_VERIFY(page.cursor().shape() != Qt::BusyCursor);
        QCOMPARE(shown(), all);
    }

    // The transactions window behind a figure builds a large book's rows on a worker, and
    // narrows them to a search there too: the rows shown stay as they are until the new ones
    // come, which hold what a plain filter of the book keeps.
    void theTransactionsWindowBuildsAndSearchesALargeBookOnAWorker() {
        PageBuild::WorkerThreshold = 0;
        const int64_t milk = book->add("milk", 20, RegisterBook::kDay, book->food);
        const int64_t shake = book->add("Milk shake", 4, RegisterBook::kDay + 1, book->food);
        const int64_t bread = book->add("bread", 3, RegisterBook::kDay, book->food);
        // The window loads its rows inside this call, so the threshold and the transactions have
        // to be set before it.
        openTransactions([&](TFormTransactions& window) {
            const auto shown = [&window] { return shownIds(*window.Register->RootRow); };
            // The first rows come from the worker too, so RootRow is read after waiting.
            QTRY_VERIFY(window.cursor().shape() != Qt::BusyCursor);
            const std::set<int64_t> all{milk, shake, bread};
            QCOMPARE(shown(), all);
            const Node* before = window.Register->RootRow.get();

            window.EdSearch->setText("MILK");
            QCOMPARE(window.Register->RootRow.get(), before);
            QCOMPARE(shown(), all);
            QTRY_VERIFY(window.cursor().shape() != Qt::BusyCursor);
            QCOMPARE(shown(), (std::set<int64_t>{milk, shake}));
            // The narrowed rows have their amounts filled in as well, not just their ids.
            QCOMPARE(std::abs(amountShown(window.Rows(), shake)), 4.0);
            window.EdSearch->setText(QString());
            QTRY_VERIFY(window.cursor().shape() != Qt::BusyCursor);
            QCOMPARE(shown(), all);
        });
    }
};

QTEST_MAIN(RegisterDialogsTest)
#include "RegisterDialogsTest.moc"
