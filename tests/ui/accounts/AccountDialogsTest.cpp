// The account editor and the reconciliation dialog over a real book, played through the modal
// handler as a user would: captions, parent refusal, the calculator, refusals of amounts that are
// no number, ticks, check all, reconciling with and without an adjustment, and the dialog
// following changes of the book.

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "../calendar/SampleBook.h"
#include "accounts/Currencies.h"
#include "book/Users.h"
#include "kit/ButtonedEdit.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/NotificationCenter.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/TestMode.h"
#include "rows/RowCells.h"
#include "store/User.h"
#include "transactions/Transactions.h"
#include "ui/accounts/EditAccountForm.h"
#include "ui/accounts/ReconciliationForm.h"
#include "ui/common/ResourcesForm.h"
#include "ui/log/FormActionLog.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/register/TransactionsFrame.h"
#include "ui/treeview/CalculatorForm.h"
#include "ui/users/FormAccessRestrictions.h"

#include <QComboBox>

using moxel::DayTime;

// The dialogs run modally, so a test cannot act after opening one: editAccount and reconcile
// register a handler that plays the user while Execute blocks. Checks of the open dialog sit
// inside the played part, checks of the book mostly after it. book->actions() counts the undo
// steps, which tells whether a dialog stored anything and whether it did so in one step.
class AccountDialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SampleBook> book;

    // Runs the editor for `id` with `play` acting as the user; the dialog's result.
    int editAccount(int64_t id, int64_t parent, const std::function<void(TFormEditAccount&)>& play) {
        // Stays -1, which is neither Accepted nor Rejected, when the editor never opened.
        int result = -1;
        // Set before Execute, which hands the open dialog to it. The cast is unchecked and holds
        // because the editor is the first dialog to open. A test that expects a second one sets
        // another handler from within `play`.
        kit::setNextModalHandler([&](QDialog& dialog) {
            auto& editor = static_cast<TFormEditAccount&>(dialog);
            play(editor);
            result = editor.result();
            return result;
        });
        TFormEditAccount editor(nullptr);
        // Has to be known before Execute, which fills the editor; an id of 0 there means a new
        // account.
        editor.DefaultParentId = parent;
        editor.Execute(book->doc, id);
        return result;
    }
    // Plays `play` on the reconciliation dialog of the account. The handler answers Rejected
    // whatever happened, so a reconciliation comes about only through a click on OK inside `play`,
    // and its effects can be read there already.
    void reconcile(int64_t account, const std::function<void(TFormReconciliation&)>& play) {
        kit::setNextModalHandler([&](QDialog& dialog) {
            play(static_cast<TFormReconciliation&>(dialog));
            return int(QDialog::Rejected);
        });
        TFormReconciliation dialog(nullptr);
        dialog.Execute(book->doc, account);
    }
    // Looks through the rows one level below the groups; null when none has the id. The row
    // belongs to the dialog's list, so tests fetch it again after a reload rather than keep the
    // pointer.
    moxel::Node* rowOf(TFormReconciliation& dialog, int64_t id) {
        for (const auto& group : dialog.Rows()->children)
            for (const auto& row : group->children)
                if (row->id == id)
                    return row.get();
        return nullptr;
    }
    // Ticks a row as a click would: the flag is inverted, 0 meaning ticked, and OnRowChecked then
    // tells the register of the change. If the row is missing, only this helper returns, and the
    // test runs on, marked as failed.
    void tick(TFormReconciliation& dialog, int64_t id, bool on) {
        moxel::Node* row = rowOf(dialog, id);
        QVERIFY(row);
        row->unchecked = on ? 0 : 1;
        dialog.Register()->OnRowChecked(*row);
    }

    // Several rounds, because handling one event may post another that only the next round sees.
    // Used to show that nothing more happens, where there is no condition to wait for.
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Opens an in-place edit on some cell of the row.
    static bool editRow(TFormReconciliation& dialog, moxel::Node& row) {
        // Not every cell can be edited, so the columns are tried from the left until one opens an
        // editor; false when none does.
        kit::NodeTreeView& tree = *dialog.Register()->TreeView;
        for (int column = 0; !tree.isEditing() && column < tree.model()->columnCount(); ++column)
            tree.edit(row, column);
        return tree.isEditing();
    }

  private slots:
    void initTestCase() { static TFormResources resources; }
    // The sample book comes without undo steps, so a test that opens an editor straight away may
    // count from 0. Tests that add entries first clear the undo list themselves.
    void init() {
        kit::setTestMode(true);
        kit::NotificationCenter::instance().reset();
        book = std::make_unique<SampleBook>();
        QVERIFY(book->make());
    }
    void cleanup() {
        book.reset();
        // A dialog or question that appeared without an answer prepared for it fails the test
        // here.
        QVERIFY(kit::takeUnansweredDialogs().isEmpty());
    }

    void newAccountUnderTheProposedParent() {
        const size_t before = book->doc->accounts->list().size();
        const int result = editAccount(0, book->bank, [this](TFormEditAccount& editor) {
            QCOMPARE(editor.Account().parentId(), book->bank);
            QCOMPARE(editor.Account().currencyId, book->doc->currencies->defaultCurrency());
            // DayTime counts days from 1970-01-01, so the day number is added to that date to
            // compare with Qt's.
            QCOMPARE(editor.EdDate->date(), QDate(1970, 1, 1).addDays(DayTime::today()));
            // An account that is not stored yet has no history to show.
            QVERIFY(!editor.BtActionLog->isEnabled());
            editor.EdName->setText("Savings box");
            editor.BtOk->click();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(book->actions(), size_t(1));
        const auto accounts = book->doc->accounts->list();
        QCOMPARE(accounts.size(), before + 1);
        const auto made = std::find_if(accounts.begin(), accounts.end(), [](const auto& a) {
            return a->accountName == "Savings box";
        });
        QVERIFY(made != accounts.end());
        // The parent was only proposed, not chosen by the user, and is stored all the same.
        QCOMPARE((*made)->parentId(), book->bank);
        // A proposed parent no account has starts at the top level.
        editAccount(0, 987654, [](TFormEditAccount& editor) {
            QCOMPARE(editor.Account().parentId(), int64_t(0));
        });
    }

    void lockAndLogButtonsOfAStoredAccount() {
        moxel::User clerk;
        clerk.userName = "clerk";
        const int64_t clerkId = book->doc->users->add(clerk);
        QVERIFY(clerkId);
        // Adding the clerk made an undo step of its own; without this the count of one action
        // below would be off.
        book->doc->storage->clearUndoRedo();
        // The lock button restricts the account to the chosen user; OK stores it with the rest.
        editAccount(book->bank, 0, [&](TFormEditAccount& editor) {
            QVERIFY(editor.BtLock->isEnabled());
            QVERIFY(editor.BtActionLog->isEnabled());
            // Set while the editor is open and before the click, since the click opens the second
            // dialog and returns only when that one is closed.
            kit::setNextModalHandler([&](QDialog& dialog) -> int {
                auto& access = static_cast<TFormAccessRestrictions&>(dialog);
                access.OnUserSelected(clerkId);
                access.BtOk->click();
                return access.result();
            });
            editor.BtLock->click();
            editor.BtOk->click();
        });
        QVERIFY(book->doc->accounts->GetAccount(book->bank).access().count(clerkId));
        // The restriction and the other fields go into a single action, so one undo takes both
        // back.
        QCOMPARE(book->actions(), size_t(1));
        // The log button shows the history of this account under its name.
        editAccount(book->bank, 0, [&](TFormEditAccount& editor) {
            QString title;
            // Starts at -1, so the check of the rows also fails when the log never opened.
            int rows = -1;
            kit::setNextModalHandler([&](QDialog& dialog) -> int {
                auto& log = static_cast<TFormActionLog&>(dialog);
                title = log.windowTitle();
                rows = log.TreeView->model()->rowCount();
                return int(QDialog::Rejected);
            });
            editor.BtActionLog->click();
            QVERIFY2(title.endsWith(QStringLiteral(" - Bank")), qPrintable(title));
            QVERIFY(rows > 0);
            // Leaves without storing, as looking at the log is no change.
            editor.reject();
        });
    }

    void typeRenamesTheBalanceField() {
        editAccount(book->cash, 0, [](TFormEditAccount& editor) {
            QCOMPARE(editor.LbBalance->text(), QString("Opening balance"));
            editor.CBType->setCurrentIndex(1);
            QCOMPARE(editor.LbBalance->text(), QString("Credit limit"));
            editor.CBType->setCurrentIndex(2);
            QCOMPARE(editor.LbBalance->text(), QString("Opening balance"));
            QCOMPARE(editor.CBType->itemText(3), QString("Off-balance"));
        });
        // The type was changed in the editor only; without OK nothing reaches the book.
        QCOMPARE(book->actions(), size_t(0));
    }

    void aParentBelowTheAccountIsRefused() {
        moxel::Account child;
        child.accountName = "Wallet";
        child.currencyId = book->currency;
        // Puts the wallet under cash, so choosing it as the parent of cash would close a circle:
        // cash under wallet under cash.
        child.setParentId(book->cash);
        const int64_t wallet = book->doc->accounts->add(child);
        editAccount(book->cash, 0, [&](TFormEditAccount& editor) {
            // The picker holds the choice before the editor hears of it, as after a user's pick.
            // The refusal therefore has two places to put back: the parent of the edited account
            // and the picker's own account, both to 0 here.
            editor.ParentPicker->Account = book->doc->accounts->GetAccount(wallet);
            editor.ParentChanged(wallet);
            QCOMPARE(editor.Account().parentId(), int64_t(0));
            QCOMPARE(editor.ParentPicker->Account.id(), int64_t(0));
            // An account outside the branch is accepted right after the refusal.
            editor.ParentChanged(book->bank);
            QCOMPARE(editor.Account().parentId(), book->bank);
        });
    }

    void openingBalanceThroughTheCalculator() {
        const int result = editAccount(book->cash, 0, [](TFormEditAccount& editor) {
            editor.EdBalance->setText("10");
            // The plus sign typed below opens the calculator from within the key event, so its
            // handler must be waiting by then. It goes on from the 10 in the field: 5, then Enter
            // (character 13) twice, makes 15.
            kit::setNextModalHandler([](QDialog& dialog) {
                auto& c = static_cast<TFormCalculator&>(dialog);
                c.HandleKey('5');
                c.HandleKey(QChar(13));
                c.HandleKey(QChar(13));
                return c.result();
            });
            editor.EdBalance->setCursorPosition(2);
            QTest::keyClick(editor.EdBalance, '+');
            // Only the beginning is compared, as decimals may follow the 15.
            QVERIFY(editor.EdBalance->text().startsWith("15"));
            // A minus at the start types a sign.
            editor.EdBalance->clear();
            QTest::keyClick(editor.EdBalance, '-');
            // No handler is set for this key: had the calculator opened, cleanup would find an
            // unanswered dialog.
            QCOMPARE(editor.EdBalance->text(), QString("-"));
            editor.EdBalance->setText("15");
            editor.BtOk->click();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(book->doc->accounts->GetAccount(book->cash).openingBalance, 15.0);
    }

    void anOpeningBalanceThatIsNoNumberIsRefused() {
        const int result = editAccount(book->cash, 0, [](TFormEditAccount& editor) {
            editor.EdName->setText("Renamed");
            editor.EdBalance->setText("12abc");
            // Prepared before the click, because the error message is shown while the click is
            // being handled.
            kit::MessageBox::setNextAnswer(kit::Ok);
            editor.BtOk->click();
            QVERIFY(editor.isVisible() || editor.result() != QDialog::Accepted);
            QCOMPARE(editor.EdBalance->text(), QString("12abc"));
        });
        QVERIFY(result != int(QDialog::Accepted));
        QCOMPARE(kit::MessageBox::shown().back().icon, kit::Icon::Error);
        // The new name was valid, but one bad field holds back the whole account: neither the name
        // nor an action is stored.
        QCOMPARE(book->doc->accounts->GetAccount(book->cash).accountName, std::string("Cash"));
        QCOMPARE(book->actions(), size_t(0));
    }

    // Rows of typed balance, calculated balance and whether they count as different. Both sides
    // are rounded before they are compared: 0.1 + 0.2 is a little above 0.3 in binary but equal in
    // cents, and 100.004 rounds to 100.00, while 100.01 stays a cent apart.
    void balancesCompareAfterRounding_data() {
        QTest::addColumn<double>("typed");
        QTest::addColumn<double>("calculated");
        QTest::addColumn<bool>("differ");
        QTest::newRow("both zero") << 0.0 << 0.0 << false;
        QTest::newRow("equal") << 100.0 << 100.0 << false;
        QTest::newRow("float noise") << 0.1 + 0.2 << 0.3 << false;
        QTest::newRow("a cent") << 100.01 << 100.0 << true;
        QTest::newRow("below a cent") << 100.004 << 100.0 << false;
        QTest::newRow("signs") << -5.0 << 5.0 << true;
    }
    void balancesCompareAfterRounding() {
        QFETCH(double, typed);
        QFETCH(double, calculated);
        QFETCH(bool, differ);
        // Two decimals by way of whole cents: 100.004 becomes 10000.4, then 10000, then 100.
        const auto cents = [](double v) { return std::round(v * 100) / 100; };
        QCOMPARE(TFormReconciliation::BalancesDiffer(typed, calculated, cents), differ);
    }

    void ticksCheckAllAndReload() {
        // Cash gets 100 and pays 30 and 5. The tea is booked as uncleared, so the ticked rows
        // start at 100 - 5 = 95, while the balance at the date is 100 - 30 - 5 = 65; the proposed
        // difference is the tea's 30.
        const int64_t pay = book->transaction(DayTime::today() - 3, 100, "pay", 0);
        const int64_t tea = book->transaction(DayTime::today() - 2, 30, "tea", book->cash, 0, true);
        const int64_t bus = book->transaction(DayTime::today() - 1, 5, "bus", book->cash);
        book->doc->storage->clearUndoRedo();
        reconcile(book->cash, [&](TFormReconciliation& dialog) {
            QVERIFY(dialog.BtOk->isEnabled());
            // Cleared rows start ticked, the uncleared one not.
            QCOMPARE(dialog.CalculatedBalance(), 95.0);
            // The balance at the date is proposed: it differs by the unticked row.
            QVERIFY(dialog.EdDifference->text().contains("30"));
            tick(dialog, tea, true);
            QCOMPARE(dialog.CalculatedBalance(), 65.0);
            QVERIFY(!dialog.EdDifference->text().contains("30"));
            // The quick sum of a tick is what the model works out over the whole list.
            QCOMPARE(TFormReconciliation::TickedSum(*dialog.Rows()),
                     book->doc->accounts->CalculateBalances(dialog.Rows(), book->currency));
            // The tick survives a rebuild for any change.
            dialog.DataChanged();
            // The row is looked up again, since the rebuild may have replaced it.
            QCOMPARE(rowOf(dialog, tea)->unchecked, uint8_t(0));
            QCOMPARE(dialog.CalculatedBalance(), 65.0);
            // Without a selection, check all acts on every row.
            dialog.BtUncheckAll->click();
            QCOMPARE(dialog.CalculatedBalance(), 0.0);
            dialog.BtCheckAll->click();
            QCOMPARE(dialog.CalculatedBalance(), 65.0);
            // With two rows selected, only on those.
            dialog.BtUncheckAll->click();
            kit::NodeTreeView& tree = *dialog.Register()->TreeView;
            tree.expandAll();
            for (int64_t id : {pay, bus}) {
                const QModelIndex index = tree.nodes().indexOfId(id);
                QVERIFY(index.isValid());
                tree.selectionModel()->select(
                    index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
            dialog.BtCheckAll->click();
            QCOMPARE(dialog.CalculatedBalance(), 95.0);
            QCOMPARE(rowOf(dialog, tea)->unchecked, uint8_t(1));
        });
        // Ticks live in the dialog alone: nothing is written until OK.
        QCOMPARE(book->actions(), size_t(0));
    }

    void equalBalancesReconcileWithoutAQuestion() {
        const int64_t pay = book->transaction(DayTime::today() - 3, 100, "pay", 0);
        book->doc->storage->clearUndoRedo();
        // The list of shown messages may hold older ones, so their number is noted and compared
        // instead of expecting an empty list.
        const size_t asked = kit::MessageBox::shown().size();
        reconcile(book->cash, [&](TFormReconciliation& dialog) {
            dialog.EdBalance->setText("100.00");
            dialog.BtOk->click();
            QCOMPARE(kit::MessageBox::shown().size(), asked);
            QCOMPARE(book->doc->transactions->get(pay).state.status,
                     uint8_t(moxel::kStatusReconciled));
            QCOMPARE(book->doc->accounts->GetAccount(book->cash).lastReconciled.days,
                     DayTime::today());
            QCOMPARE(dialog.AccountPicker()->Account.lastReconciled.days, DayTime::today());
            // Undo with nothing before it does nothing; once is the reconciliation.
            dialog.ActionUndo->trigger();
            QCOMPARE(book->doc->transactions->get(pay).state.status,
                     uint8_t(moxel::kStatusCleared));
            dialog.ActionUndo->trigger();
            dialog.ActionRedo->trigger();
            dialog.ActionRedo->trigger();
        });
        QCOMPARE(book->doc->transactions->get(pay).state.status, uint8_t(moxel::kStatusReconciled));
        // Still the one payment: equal balances book no adjustment, and the spare redo added
        // nothing.
        QCOMPARE(book->doc->storage->listAllEntries(moxel::EntryType::kTransaction).size(),
                 size_t(1));
    }

    void aCentMoreAsksAndBooksTheAdjustment() {
        book->transaction(DayTime::today() - 3, 100, "pay", 0);
        book->doc->storage->clearUndoRedo();
        reconcile(book->cash, [&](TFormReconciliation& dialog) {
            dialog.EdBalance->setText("100.01");
            // Cancel comes first, to show that it stores nothing and leaves the dialog usable; the
            // same click is then answered with Yes.
            kit::MessageBox::setNextAnswer(kit::Cancel);
            dialog.BtOk->click();
            QCOMPARE(kit::MessageBox::shown().back().text, QString("Adjust balance?"));
            // The question says by how much, from which balance to which.
            const QString details = kit::MessageBox::shown().back().details;
            QVERIFY2(details.contains("100.01") && details.contains("100.00") &&
                         details.contains("0.01"),
                     qPrintable(details));
            QCOMPARE(kit::MessageBox::shown().back().defaultButton, kit::Yes);
            QCOMPARE(book->actions(), size_t(0));
            kit::MessageBox::setNextAnswer(kit::Yes);
            dialog.BtOk->click();
        });
        // The adjustment and the reconciliation form one action, so a single undo removes both.
        QCOMPARE(book->actions(), size_t(1));
        // Remains 0 when no entry carries the adjustment's description, and the comparison below
        // then fails.
        double adjustment = 0;
        for (const auto& entry : book->doc->storage->listAllEntries(moxel::EntryType::kTransaction))
            if (auto t = std::dynamic_pointer_cast<moxel::Transaction>(entry);
                t && t->description == "Balance adjustment")
                adjustment = t->destinationAmount;
        // 100.01 - 100 is not exactly 0.01 in binary; QCOMPARE allows doubles a tiny relative
        // difference, which covers it.
        QCOMPARE(adjustment, 0.01);
    }

    void changesFromElsewhereReloadOncePerBurstKeepingWhatWasTyped() {
        const int64_t pay = book->transaction(DayTime::today() - 3, 100, "pay", 0);
        const int64_t fee = book->transaction(DayTime::today() - 2, 5, "fee", book->cash);
        book->doc->storage->clearUndoRedo();
        reconcile(book->cash, [&](TFormReconciliation& dialog) {
            tick(dialog, pay, true);
            // Typed key by key rather than set: QLineEdit emits textEdited for a user's typing but
            // not for setText, and this text has to count as typed.
            dialog.EdBalance->clear();
            QTest::keyClicks(dialog.EdBalance, "250.00");
            // The search matches pay but not fee. rowOf still finds fee later, as it walks the
            // children and not the rows shown.
            dialog.EdSearch->setText("pa");
            int reloads = 0;
            connect(dialog.Register()->TreeView->model(), &QAbstractItemModel::modelReset,
                    [&] { ++reloads; });
            // 10,000 edits from elsewhere, each announced: one reload shows the last.
            moxel::Transaction t = book->doc->transactions->get(fee);
            for (int i = 1; i <= 10000; ++i) {
                t.sourceAmount = 5 + i;
                QVERIFY(book->doc->transactions->update(t));
                TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
            }
            // Waits for the first reload, then lets further events run: a second reload still in
            // the queue would turn up in the next check.
            QTRY_COMPARE(reloads, 1);
            settle();
            QCOMPARE(reloads, 1);
            moxel::Node* row = rowOf(dialog, fee);
            QVERIFY(row);
            // The last of the edits sets 5 + 10000 = 10005, so the single reload must have read
            // the final state and not an earlier one. The sign is dropped before comparing.
            QCOMPARE(std::abs(row->numberCells.find(403)->second), 10005.0);
            // The tick, the search and the typed statement balance stay.
            QCOMPARE(rowOf(dialog, pay)->unchecked, uint8_t(0));
            QCOMPARE(dialog.EdSearch->text(), QString("pa"));
            QCOMPARE(dialog.EdBalance->text(), QString("250.00"));
            // An announcement with nothing new reloads nothing.
            TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
            settle();
            QCOMPARE(reloads, 1);
            // A change during an in-place edit waits for the edit's end.
            QVERIFY(editRow(dialog, *rowOf(dialog, pay)));
            const int64_t rent = book->transaction(DayTime::today() - 1, 40, "rent", book->cash);
            TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
            settle();
            QVERIFY(dialog.Register()->TreeView->isEditing());
            QCOMPARE(reloads, 1);
            // Ending the edit is enough to release the postponed reload; no further announcement
            // is sent.
            dialog.Register()->TreeView->cancelEdit();
            QTRY_COMPARE(reloads, 2);
            QVERIFY(rowOf(dialog, rent));
        });
    }

    void aStatementBalanceThatIsNoNumberIsRefused() {
        book->transaction(DayTime::today() - 3, 100, "pay", 0);
        book->doc->storage->clearUndoRedo();
        reconcile(book->cash, [&](TFormReconciliation& dialog) {
            // A letter o between the digits: reading just the leading 1 would pass for a number,
            // so the whole text has to be judged.
            dialog.EdBalance->setText("1o0");
            kit::MessageBox::setNextAnswer(kit::Ok);
            dialog.BtOk->click();
            QCOMPARE(kit::MessageBox::shown().back().icon, kit::Icon::Error);
        });
        QCOMPARE(book->actions(), size_t(0));
        // Day 0 means the account has not been reconciled: the refusal came before anything was
        // stored.
        QCOMPARE(book->doc->accounts->GetAccount(book->cash).lastReconciled.days, 0);
    }
};

QTEST_MAIN(AccountDialogsTest)
#include "AccountDialogsTest.moc"
