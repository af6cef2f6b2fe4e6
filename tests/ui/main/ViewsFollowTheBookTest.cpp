// What a person sees after a change in the main window: every page, panel and figure shows the
// book as it is now, whoever made the change (the window's own commands, a dialog, undo and redo,
// an import, the scheduler, the action log, the period selector), with or without an account
// chosen in the accounts panel.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <map>
#include <set>

#include "ShellFixture.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "accounts/Currency.h"
#include "accounts/Category.h"
#include "book/Users.h"
#include "kit/ButtonedEdit.h"
#include "kit/FileDialog.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/Worker.h"
#include "rows/ColumnTag.h"
#include "services/IntervalCaption.h"
#include "store/AccessRights.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"
#include "ui/accounting/AccountingView.h"
#include "ui/accounts/AccountsFrame.h"
#include "ui/calendar/CalendarFrame.h"
#include "ui/categories/CategoriesFrame.h"
#include "ui/categories/EditCategoryForm.h"
#include "ui/import/CSVImportForm.h"
#include "ui/log/FormActionLog.h"
#include "ui/main/LoginForm.h"
#include "ui/main/MainForm.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/register/SplitTransactionForm.h"
#include "ui/register/TransactionsFrame.h"
#include "ui/register/TransactionsView.h"
#include "ui/reports/ReportsFrame.h"
#include "ui/transactions/EditTransactionForm.h"
#include "ui/treeview/TimeIntervalFrame.h"

namespace {

// The id under which the overall balance row is found in the accounts panel. It is no account:
// choosing it leaves SelectedAccounts() empty, so stored() filters nothing out.
constexpr int64_t kOverallRow = -1;
// Grants the first of the eight rights and withholds the other seven.
constexpr moxel::AccessRow kViewOnly{1, 0, 0, 0, 0, 0, 0, 0};

// Day 0 is 1 January 1970, so 1 gives 2 January 1970 and -1 gives 31 December 1969.
QDate dateOf(int32_t day) {
    return QDate(1970, 1, 1).addDays(day);
}

// A cell the row lacks reads as 0 and is not added to the row. A caller that must tell a missing
// cell from a stored 0 has to look at numberCells itself.
double numberCell(const moxel::Node& row, int tag) {
    const auto cell = row.numberCells.find(tag);
    return cell == row.numberCells.end() ? 0.0 : (*cell).second;
}

}  // namespace

// Qt Test runs the private slots below in the order they are declared, each between init() and
// cleanup(), so a test starts from a fresh home and opens its own window and book. The helpers
// above the slots work through `form`, so open() has to succeed before they are called.
class ViewsFollowTheBookTest : public QObject, ShellFixture {
    Q_OBJECT

    std::unique_ptr<TFormMain> form;
    // Ids of the records in the small book, set anew by makeSmallBook(). They stay usable after
    // its TDocument is gone, because the window opens the same book from the saved file.
    int64_t cash = 0, bank = 0, rent = 0, viewer = 0;

    // A book of two accounts, a category and three transactions of today, with a second user
    // who may only look at transactions.
    QString makeSmallBook() {
        // This document lives only as long as it takes to fill and save the book; the window gets
        // the file and never this object.
        TDocument doc;
        // The file given to New() exists but holds plain text instead of a database.
        writeFile(path("template.txt"), "no database");
        if (doc.New(path("template.txt")) != moxel::DbResult::Ok)
            qFatal("no new book");
        doc.setCurrentUser(moxel::FixedId::kAdministrator);
        const int64_t currency = doc.currencies->defaultCurrency();
        moxel::Account account;
        account.currencyId = currency;
        account.accountName = "Cash";
        cash = doc.accounts->add(account);
        // The same object is added twice with only the name changed, so Bank has the currency of
        // Cash.
        account.accountName = "Bank";
        bank = doc.accounts->add(account);
        moxel::Category category;
        category.categoryName = "Rent";
        category.setParentId(moxel::CategoryDirectory::kCategories);
        rent = doc.categories->add(category);
        // The expenses come to 123.5 and carry no category. They are added before "pay", and
        // several tests take the lowest id, *stored().begin(), as one of them; keep them first.
        for (double amount : {100.0, 20.0, 3.5}) {
            moxel::Transaction t;
            t.description = "shop";
            t.sourceAccountId = cash;
            t.sourceAmount = amount;
            t.date = {moxel::DayTime::today(), 0};
            t.state.status = moxel::kStatusUncleared;
            doc.transactions->add(t);
        }
        // Only the destination side is filled in, so this one belongs to Bank alone: with Cash
        // chosen, stored() gives the three expenses and leaves it out.
        moxel::Transaction pay;
        pay.description = "pay";
        pay.destinationAccountId = bank;
        pay.destinationAmount = 1000;
        pay.date = {moxel::DayTime::today(), 0};
        doc.transactions->add(pay);
        moxel::User user;
        user.userName = "Viewer";
        user.setPassword("look");
        // The general row grants the first five rights; the row set next narrows transactions down
        // to the first one.
        user.setAccessRow(moxel::Permission::kAll, {1, 1, 1, 1, 1, 0, 0, 0});
        user.setAccessRow(moxel::Permission::kTransactions, kViewOnly);
        viewer = doc.users->add(user);
        // Making the book is not a change the user could undo. The test of the view-only user
        // relies on this, as it takes a disabled Undo as the sign that nothing was changed.
        doc.storage->clearUndoRedo();
        const QString file = path("book.mfd");
        if (doc.SaveTo(file) != moxel::DbResult::Ok)
            qFatal("cannot save the book");
        return file;
    }

    // The window on the screen with the book open on the transactions page, over this month,
    // by its administrator or by the user who may only look. False when the book did not open.
    enum class As { kAdministrator, kViewer };
    // The answer to the login dialog is queued before the window exists, then the window is shown
    // and activated, and the opening is waited for. Whatever a test does next finds the register
    // over the current month, which holds the book's transactions, as they are dated today.
    bool open(As as = As::kAdministrator) {
        const QString file = makeSmallBook();
        const int64_t user = as == As::kViewer ? viewer : moxel::FixedId::kAdministrator;
        const QString password = as == As::kViewer ? "look" : "";
        AppSettings::WriteMainInteger(AppSettings::GetIniFile(), AppSettings::Keys::kStartDate,
                                      45000);
        // Captures by value, so the handler does not depend on the locals of open() when the
        // dialog appears.
        kit::setNextModalHandler([=](QDialog& dialog) {
            auto& login = static_cast<TFormLogin&>(dialog);
            // The user is looked up by the id stored with the entry, so the order of the names in
            // the list does not matter.
            login.EdUser->setCurrentIndex(
                login.EdUser->findData(QVariant::fromValue<qlonglong>(user)));
            // Qt sends the combo box's "activated" signal only for a choice made by a person, so
            // the choice made from code is announced to the dialog by hand.
            login.OnUserSelected(user);
            login.EdPassword->setText(password);
            login.BtOk->click();
            return login.result();
        });
        form = std::make_unique<TFormMain>();
        // The path is handed over as if given on the command line, before the window is shown and
        // activated.
        form->CommandLine = {file};
        form->resize(1100, 700);
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            return false;
        // Called directly, so the opening does not hang on the window system making this window
        // the active one.
        form->ApplicationEventsActivate();
        // The order matters: Document is looked at only after the window has stopped being busy,
        // since before that it may simply not be open yet.
        if (!settled() || !form->Document) {
            qWarning() << "not opened:" << lastMessage();
            return false;
        }
        form->BtTransactions->trigger();
        form->FrameTimeInterval1->BtIntervalMonth->trigger();
        return settled();
    }

    // Keeps the event loop running until the window is no longer busy, for at most 60 seconds.
    // Gives true at once when nothing is going on, and false when the time runs out.
    bool settled() {
        return QTest::qWaitFor([&] { return !form->IsBusy(); }, 60000);
    }

    // These three follow the window's pointers anew at each call, so they need an open window and
    // must not be used once cleanup() has dropped it.
    TFrameAccountingView& page() { return *form->FrameAccountingView; }
    kit::NodeTreeView& accountsTree() { return *page().AccountsFrame->TreeView; }
    kit::NodeTreeView& registerTree() { return *page().TransactionsView->Register()->TreeView; }

    // Selects the rows of the accounts panel with these ids (none: nothing selected).
    void choose(std::initializer_list<int64_t> ids) {
        // The wait below looks for Cash, whichever ids were asked for: once its row is there, the
        // panel has been filled.
        kit::NodeTreeView& tree = accountsTree();
        // The panel's rows are built once the page shows: choose among them, not before them.
        QTRY_VERIFY(tree.nodes().indexOfId(cash).isValid());
        // The old choice is dropped first and each id is then added to the selection without
        // clearing, so several accounts can be chosen together.
        tree.selectionModel()->clearSelection();
        for (int64_t id : ids)
            tree.selectionModel()->select(tree.nodes().indexOfId(id),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The frame is told once, after the last row is selected, so the page never has to follow
        // a half-made choice.
        page().AccountsFrame->NotifySelection();
    }

    // The ids of the transactions the register lists, members of splits with them.
    std::set<int64_t> listed() {
        // Only transaction rows count; group and header rows are passed over. Being a set, it
        // holds an id once even if several rows carry it.
        std::set<int64_t> ids;
        kit::walkRows(registerTree(), [&](const moxel::Node& row) {
            if (row.kind == moxel::EntryType::kTransaction)
                ids.insert(row.id);
        });
        return ids;
    }
    // The ids the book holds for the register: the transactions of the period of the accounts
    // chosen in the panel (all without a choice), with the scheduled ones still to come.
    std::set<int64_t> stored() {
        std::set<int64_t> ids;
        const moxel::TimeInterval& period = form->Document->interval;
        // Empty means no filter. With Bank chosen, "pay" passes through its destination and the
        // three expenses, whose source is Cash, do not. A transfer between two chosen accounts
        // matches on both sides and is still inserted once.
        const std::set<int64_t>& chosen = page().SelectedAccounts();
        // Read as it stands: listing must not store the occurrences that fell due.
        auto lock = form->Document->storage->readLock();
        // Besides stored transactions this gives the occurrences still to come, which have ids of
        // their own although get() does not find them; posted() tells the two apart.
        for (const auto& t : form->Document->transactions->readPeriod(
                 period.startDay(), period.endDay(), moxel::Transactions::Placement::kByDate))
            if (chosen.empty() || chosen.count(t->sourceAccountId) ||
                chosen.count(t->destinationAccountId))
                ids.insert(t->id());
        return ids;
    }
    // An occurrence that is not yet applied has no record in the book, and get() then gives a
    // transaction with id 0.
    bool posted(int64_t id) { return form->Document->transactions->get(id).id() != 0; }
    int occurrencesListed() {
        int count = 0;
        // Each unposted id adds 1 and each posted one 0: four stored transactions and one waiting
        // occurrence give 1.
        for (int64_t id : listed()) count += !posted(id);
        return count;
    }
    // What the accounts panel shows as the balance of a row (kOverallRow: the overall balance).
    double shownBalance(int64_t id) {
        // Starts as NaN so that a row missing from the panel cannot pass for a balance of 0: a
        // comparison with NaN fails, also against another NaN.
        double balance = std::nan("");
        kit::walkRows(accountsTree(), [&](const moxel::Node& row) {
            if (row.id == id)
                balance = numberCell(row, moxel::AccountCell::kBalance);
        });
        return balance;
    }
    // Computes the balance from the book at the end of the shown period, apart from the panel, so
    // that the two can be held against each other. NaN when the account is not among the rows.
    double bookBalance(int64_t account) {
        const auto rows = form->Document->accounts->BuildAccountRows(
            form->Document->interval.endDay(), moxel::TotalRow::kLeftOut,
            moxel::Accounts::Balances::kComputed);
        double balance = std::nan("");
        // These rows belong to no tree view, so they are walked with a list of pending nodes. The
        // order of the walk is of no account. The pointers are valid as long as `rows` owns the
        // tree.
        std::vector<const moxel::Node*> pending{rows.get()};
        while (!pending.empty()) {
            const moxel::Node* row = pending.back();
            pending.pop_back();
            // The kind is checked along with the id, because rows of another kind may have the
            // same number as an account.
            if (row->kind == moxel::EntryType::kAccount && row->id == account)
                balance = numberCell(*row, moxel::AccountCell::kBalance);
            for (const auto& child : row->children) pending.push_back(child.get());
        }
        return balance;
    }
    // The register, the panel and the book agree.
    void checkInStep(const char* when) {
        // On a mismatch both lists are written out first, with "*" after the id of an occurrence
        // not yet posted, since the failure message itself only names the step.
        if (listed() != stored()) {
            QStringList a, b;
            for (auto id : listed()) a << QString::number(id) + (posted(id) ? "" : "*");
            for (auto id : stored()) b << QString::number(id) + (posted(id) ? "" : "*");
            qWarning() << "listed" << a << "stored" << b;
        }
        // Compares at once, without waiting. Callers therefore first wait, with one of the QTRY
        // macros, for the change to reach the register.
        QVERIFY2(listed() == stored(), when);
        // Both accounts are checked, whichever is chosen in the panel. qFuzzyCompare works
        // relative to the size of its numbers and is of no use next to 0, hence the 1 added on
        // both sides: balances of 0 and 0 are compared as 1 and 1.
        for (int64_t account : {cash, bank})
            QVERIFY2(qFuzzyCompare(1 + shownBalance(account), 1 + bookBalance(account)), when);
    }

    // Focuses and selects the register's row of the transaction.
    void focus(int64_t id) {
        // The transaction must be listed. For an id without a row the loop changes nothing, and
        // the row focused before would be selected instead.
        kit::NodeTreeView& tree = registerTree();
        kit::walkRows(tree, [&](const moxel::Node& row) {
            // walkRows() hands out const rows while setFocusedRow() takes a changeable one; the
            // cast only bridges that.
            if (row.id == id && row.kind == moxel::EntryType::kTransaction)
                tree.setFocusedRow(const_cast<moxel::Node*>(&row));
        });
        // Focus and selection are separate in Qt, so the focused row is also made the only
        // selected one.
        tree.selectionModel()->select(
            tree.currentIndex(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The commands follow the selection after the list's short delay.
        QVERIFY(QTest::qWaitFor(
            [&] { return page().TransactionsView->Register()->BtEdit->isEnabled(); }));
    }

    // Adds an expense of `amount` from Cash through "Add transaction".
    void addExpense(const QString& amount,
                    const std::function<void(TFormEditTransaction&)>& more = {}) {
        // Captures by reference, which holds because trigger() at the end runs the dialog while
        // `amount` and `more` are still there.
        kit::setNextModalHandler([&](QDialog& dialog) {
            auto& editor = static_cast<TFormEditTransaction&>(dialog);
            // Setting the picker's account from code is followed by the call a person's choice
            // would cause, so the editor takes the account over.
            editor.WithdrawAccountPicker->Account = form->Document->accounts->GetAccount(cash);
            editor.AccountChanged(cash);
            // The extra steps come after the account is set and before the amount is typed, so the
            // typed amount has the last word.
            if (more)
                more(editor);
            // Without selecting the old text first, the typed digits would be added to it.
            editor.EdWithdrawAmount->selectAll();
            QTest::keyClicks(editor.EdWithdrawAmount, amount);
            // A click made from code does not move the focus, so the field's "left" signal is sent
            // by hand before OK is pressed.
            emit editor.EdWithdrawAmount->left();
            editor.BtOk->click();
            return editor.result();
        });
        form->BtAddTransaction->trigger();
    }

  private slots:
    void initTestCase() { initProgram(); }
    void init() { initHome(); }
    // The window goes first, so it can start no new background work; then the workers already
    // running are waited for; the home is cleared last, when neither is left to use it.
    void cleanup() {
        form.reset();
        QVERIFY(kit::Worker::waitForIdle(10000));
        cleanupHome();
    }

    // Two starting points that must behave alike: 0 stands for an empty choice, and kOverallRow
    // for a row that is selected but names no account.
    void anUndoneImportLeavesPanelAndRegisterAgreeing_data() {
        QTest::addColumn<int64_t>("chosen");
        QTest::newRow("no account chosen") << int64_t(0);
        QTest::newRow("overall balance chosen") << kOverallRow;
    }
    void anUndoneImportLeavesPanelAndRegisterAgreeing() {
        QFETCH(int64_t, chosen);
        QVERIFY(open());
        if (chosen)
            choose({chosen});
        else
            choose({});
        // Holds for both data rows: the overall balance does not count as a chosen account, so
        // stored() covers the whole book either way.
        QVERIFY(page().SelectedAccounts().empty());
        const QString day = dateOf(moxel::DayTime::today()).toString("dd/MM/yy");
        const QString csv = path("four.csv");
        // Four lines dated today, inside the month shown, so each imported line must appear as a
        // row of the register.
        writeFile(csv,
                  (day + ";bread;-2\n" + day + ";milk;-3\n" + day + ";tea;-4\n" + day + ";jam;-5\n")
                      .toUtf8());
        kit::FileDialog::setNextFileName(csv, 4);
        // Gives the first three columns their types and accepts the import. If the file is not
        // read within 20 seconds the dialog is rejected, and the count after the import then fails
        // the test.
        kit::setNextModalHandler([](QDialog& dialog) {
            auto& csvDialog = static_cast<TFormCSVImport&>(dialog);
            // The columns are there once the file is read.
            if (!QTest::qWaitFor([&] { return !csvDialog.IsReading(); }, 20000))
                return int(QDialog::Rejected);
            for (auto [column, type] :
                 {std::pair{0, moxel::CsvColumn::kDate}, std::pair{1, moxel::CsvColumn::kName},
                  std::pair{2, moxel::CsvColumn::kAmount}}) {
                // The click on the header picks the column and the menu call gives its type to the
                // picked column, so the two must stay in this order.
                csvDialog.PreviewGridFixedCellClick(column);
                csvDialog.BtTypeMenuClick(type);
            }
            // Queued from inside the running import dialog, so it answers a dialog that
            // BtOKClick() opens and not the import dialog itself.
            kit::setNextModalHandler([](QDialog&) { return int(QDialog::Accepted); });
            kit::MessageBox::setNextAnswer(kit::Ok);
            csvDialog.BtOKClick();
            return csvDialog.result();
        });
        // The small book has 4 transactions, so the counts to expect are 8 after the import, 4
        // after undo and 8 again after redo.
        const size_t before = listed().size();
        // The choice in the accounts panel stays as it was through every step.
        const auto chosenRows = [&] {
            // The ids are read afresh from the selected rows each time; a kept row pointer would
            // not survive a rebuilt panel.
            std::set<int64_t> ids;
            for (const moxel::Node* row : accountsTree().selectedRows()) ids.insert(row->id);
            return ids;
        };
        // For the overall balance this is the set {-1}, and for no choice the empty set.
        const std::set<int64_t> choice =
            chosen ? std::set<int64_t>{chosen} : std::set<int64_t>{};
        QCOMPARE(chosenRows(), choice);
        form->BtImportClick();
        QTRY_COMPARE(listed().size(), before + 4);
        checkInStep("after the import");
        QCOMPARE(chosenRows(), choice);
        form->BtUndo->trigger();
        QTRY_COMPARE(listed().size(), before);
        checkInStep("after undo");
        QCOMPARE(chosenRows(), choice);
        form->BtRedo->trigger();
        QTRY_COMPARE(listed().size(), before + 4);
        checkInStep("after redo");
        QCOMPARE(chosenRows(), choice);
    }

    void aTransactionAddedWithTheToolButtonShowsInTheRegister() {
        QVERIFY(open());
        choose({});
        const size_t before = listed().size();
        addExpense("12.5");
        QTRY_COMPARE(listed().size(), before + 1);
        checkInStep("after the add");
    }

    void theRentTheSchedulerPostsShowsAtOnce() {
        QVERIFY(open());
        choose({});
        // Counted from the book, so the first wait below is for the scheduler to store the rent
        // and the second for the register to show it.
        const size_t before = stored().size();
        addExpense("700", [&](TFormEditTransaction& editor) {
            editor.EdDescription->setText("Rent");
            editor.BtShowSchedule->click();
            editor.CBSchedule->setCurrentIndex(3);  // monthly, from today
            editor.CBScheduleChange();
        });
        // This month's rent is due today: the scheduler posts it, and every page shows it.
        QTRY_COMPARE(stored().size(), before + 1);
        QTRY_COMPARE(listed().size(), before + 1);
        checkInStep("after the rent fell due");
        // Next month's rent waits in the register until it is applied.
        form->FrameTimeInterval1->BtNext->click();
        QTRY_COMPARE(occurrencesListed(), 1);
        checkInStep("with next month's rent waiting");
        // listed() gives a set of its own, so moving the focus in the loop does not disturb it.
        // Exactly one id is unposted here, as the wait above has made sure.
        for (int64_t id : listed())
            if (!posted(id))
                focus(id);
        page().TransactionsView->Register()->BtApply->trigger();
        QTRY_COMPARE(occurrencesListed(), 0);
        checkInStep("after next month's rent was applied");
    }

    void anUndoneSplitLeavesNoMemberRow() {
        QVERIFY(open());
        choose({});
        // The lowest id in the book, one of the three expenses from Cash.
        const int64_t shopping = *stored().begin();
        focus(shopping);
        kit::setNextModalHandler([&](QDialog& dialog) {
            auto& editor = static_cast<TFormSplitTransaction&>(dialog);
            // What is taken from the first item goes to the new one under Rent, so the total stays
            // the same: an expense of 100 becomes 99 and 1.
            editor.Items[0].Amount -= 1;
            editor.Items.push_back({"part", "", rent, 1, 1, 0});
            editor.BtOkClick();
            return editor.result();
        });
        page().TransactionsView->Register()->BtSplit->trigger();
        // The split's header row lists its members in place of the transaction.
        QTRY_VERIFY(listed() == stored() && !listed().count(shopping));
        checkInStep("after the split");
        form->BtUndo->trigger();
        // The original id is the sign to watch: it is listed while the transaction is whole and
        // gone while it is split.
        QTRY_VERIFY(listed().count(shopping));
        checkInStep("after the split was undone");
        form->BtRedo->trigger();
        QTRY_VERIFY(!listed().count(shopping));
        checkInStep("after the split was redone");
    }

    void categoriesAddedOnTheirPageShowAtOnce() {
        QVERIFY(open());
        form->BtCategories->trigger();
        TFrameCategories& categories = *page().CategoriesFrame;
        const auto names = [&] {
            QStringList shown;
            kit::walkRows(*categories.TreeView, [&](const moxel::Node& row) {
                // The row's own name is used when there is one. Only when it is empty is the text
                // cell read, and at() is reached only after count() has found that cell.
                if (row.kind == moxel::EntryType::kCategory)
                    shown << QString::fromUtf8(row.name.empty() && row.textCells.count(9)
                                                   ? row.textCells.at(9).text.view()
                                                   : std::string_view(row.name));
            });
            return shown;
        };
        // Two in a row, so the page must also follow a change that comes after it has already
        // refreshed itself once.
        for (const char* name : {"Travel", "Books"}) {
            kit::setNextModalHandler([name](QDialog& dialog) {
                auto& editor = static_cast<TFormEditCategory&>(dialog);
                editor.EdName->setText(name);
                editor.BtOk->click();
                return editor.result();
            });
            categories.BtAddClick();
            QTRY_VERIFY2(names().contains(name), qPrintable(names().join(", ")));
        }
    }

    void aNewScheduledTransactionShowsInRegisterAndBalances() {
        QVERIFY(open());
        // Cash is the account the expense is taken from, so both the register's filter and the
        // balance watched below concern it.
        choose({cash});
        const double before = shownBalance(cash);
        addExpense("40", [&](TFormEditTransaction& editor) {
            editor.BtShowSchedule->click();
            editor.CBSchedule->setCurrentIndex(2);  // weekly, from today
            editor.CBScheduleChange();
        });
        QTRY_VERIFY(occurrencesListed() > 0);
        // The expense of 40 from Cash must move the shown balance away from what it was;
        // checkInStep() then holds the new figure against the book.
        QTRY_VERIFY(!qFuzzyCompare(shownBalance(cash), before));
        checkInStep("after the template was saved");
    }

    void aChangeRevokedInTheActionLogLeavesTheRegister() {
        QVERIFY(open());
        choose({});
        addExpense("9");
        QTRY_VERIFY(listed() == stored());
        // The new transaction is found by its amount, which no other one in the book has (100, 20
        // and 3.5 are the other expenses). 9 is exact as a double, so plain equality is enough.
        int64_t added = 0;
        for (int64_t id : stored())
            if (form->Document->transactions->get(id).sourceAmount == 9)
                added = id;
        QVERIFY(added != 0);
        kit::setNextModalHandler([&](QDialog& dialog) {
            auto& log = static_cast<TFormActionLog&>(dialog);
            const moxel::Node* change = nullptr;
            // Picks the log's version row for the added transaction. If there is none, nothing is
            // revoked and the wait for the id to vanish fails the test.
            kit::walkRows(*log.TreeView, [&](const moxel::Node& row) {
                if (row.kind == moxel::ActionLog::kVersionRow && row.id == added)
                    change = &row;
            });
            if (!change)
                return int(QDialog::Rejected);
            log.TreeView->selectionModel()->select(
                log.TreeView->nodes().indexOf(*change),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            // Moves the current row to the change as well; NoUpdate leaves the selection just made
            // untouched.
            log.TreeView->selectionModel()->setCurrentIndex(log.TreeView->nodes().indexOf(*change),
                                                            QItemSelectionModel::NoUpdate);
            log.BtRevokeClick();
            // Closing the log as rejected does not take the revoke back: it has been carried out
            // by then.
            log.reject();
            return int(QDialog::Rejected);
        });
        form->BtActionLog->trigger();
        QTRY_VERIFY(!listed().count(added));
        checkInStep("after the revoke");
    }

    void theCalendarStepsToTheMonthItShows() {
        QVERIFY(open());
        form->BtCalendar->trigger();
        TFrameCalendar& calendar = *page().CalendarFrame;
        // From the current month to the next, back to the current one and on to the previous, so
        // both directions and a return are covered.
        for (QToolButton* arrow :
             {form->FrameTimeInterval1->BtNext, form->FrameTimeInterval1->BtBack,
              form->FrameTimeInterval1->BtBack}) {
            arrow->click();
            // A reference and not a copy, so each retry below compares with the period as it is at
            // that moment.
            const moxel::TimeInterval& period = form->Document->interval;
            // The shown days must enclose the period and number at most 42, as 0 to 41 does with a
            // difference of 41. Without the upper limit, a calendar that merely shows far too many
            // days would pass.
            QTRY_VERIFY(calendar.FirstShownDay <= period.startDay() &&
                        calendar.LastShownDay >= period.endDay() &&
                        calendar.LastShownDay - calendar.FirstShownDay < 42);
            // The period's days are days of data, not the greyed days around them.
            QVERIFY(calendar.DayCellOf(period.startDay(), false).hasData);
            QVERIFY(calendar.DayCellOf(period.endDay(), false).hasData);
        }
    }

    void thePeriodSelectorNamesThePeriodTheRegisterLists() {
        QVERIFY(open());
        choose({});
        for (QToolButton* arrow :
             {form->FrameTimeInterval1->BtBack, form->FrameTimeInterval1->BtNext,
              form->FrameTimeInterval1->BtBack}) {
            arrow->click();
            const moxel::TimeInterval& period = form->Document->interval;
            // Compared at once, without retries: the caption has to be right as soon as the click
            // returns, while the register is given time to follow.
            QCOMPARE(form->FrameTimeInterval1->BtInterval->text(),
                     Utils::FormatInterval(period.start, period.end));
            QTRY_VERIFY(listed() == stored());
        }
        // Also when the period moves by the Edit menu's commands.
        form->BtNextInterval->trigger();
        QTRY_COMPARE(
            form->FrameTimeInterval1->BtInterval->text(),
            Utils::FormatInterval(form->Document->interval.start, form->Document->interval.end));
        QTRY_VERIFY(listed() == stored());
    }

    void aTickRefusedToAViewOnlyUserIsNotShownAsSet() {
        QVERIFY(open(As::kViewer));
        // Makes sure the login really took the view-only user; with the administrator's rights a
        // refused tick would not be tested at all.
        QCOMPARE(form->Document->storage->currentUser()->id(), viewer);
        choose({});
        kit::NodeTreeView& tree = registerTree();
        QModelIndex box;
        kit::walkRows(tree, [&](const moxel::Node& row) {
            // The validity check keeps the first match, so later uncleared rows do not replace it.
            if (!box.isValid() && row.kind == moxel::EntryType::kTransaction &&
                form->Document->transactions->get(row.id).state.status == moxel::kStatusUncleared)
                box = tree.nodes().indexOf(row);
        });
        QVERIFY(box.isValid());
        const int64_t id = tree.nodes().row(box)->id;
        // The state shown before the attempt, to which the box must return.
        const QVariant shown = box.data(Qt::CheckStateRole);
        // Goes through the model, as a tick made in the view does, and asks for the opposite of
        // what is shown.
        tree.model()->setData(box, shown.toInt() == Qt::Checked ? Qt::Unchecked : Qt::Checked,
                              Qt::CheckStateRole);
        // The refusal is checked in the book first. The cast gives both sides the same type, which
        // QCOMPARE demands.
        QCOMPARE(form->Document->transactions->get(id).state.status,
                 uint8_t(moxel::kStatusUncleared));
        // A change that had gone through would have left something to undo.
        QVERIFY(!form->BtUndo->isEnabled());
        // The lambda is called again on each retry and looks the row up by id, because an index
        // kept from before may be stale once the register refreshes. If the row is gone, `now`
        // stays invalid and does not equal the shown state.
        QTRY_VERIFY([&] {
            QVariant now;
            kit::walkRows(tree, [&](const moxel::Node& row) {
                if (row.id == id)
                    now = tree.nodes().indexOf(row).data(Qt::CheckStateRole);
            });
            return now == shown;
        }());
    }

    void theChosenRowAndAnOpenedGroupStayAfterAChangeFromElsewhere() {
        QVERIFY(open());
        choose({});
        kit::NodeTreeView& tree = registerTree();
        // Writes straight to the document, past the window's commands, and sends the event that
        // announces the change. Category 0 means none.
        const auto addFromElsewhere = [&](const char* description, int64_t category) {
            moxel::Transaction t;
            t.description = description;
            t.sourceAccountId = cash;
            t.sourceAmount = 7;
            t.categoryId = category;
            t.date = {moxel::DayTime::today(), 0};
            const int64_t added = form->Document->transactions->add(t);
            TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
            QTRY_VERIFY(listed().count(added));
        };
        // The first expense under Rent, which gives the register a group for that category to
        // open.
        addFromElsewhere("rent", rent);
        // The user opens the category's group and chooses a row outside it.
        const auto rentGroup = [&] {
            QModelIndex group;
            kit::walkRows(tree, [&](const moxel::Node& row) {
                if (row.kind == moxel::EntryType::kCategory && row.id == rent)
                    group = tree.nodes().indexOf(row);
            });
            return group;
        };
        QVERIFY(rentGroup().isValid());
        tree.expand(rentGroup());
        const int64_t chosen = *stored().begin();  // an expense from Cash without a category
        focus(chosen);
        addFromElsewhere("from another window", 0);
        checkInStep("after the change");
        // Checked before the id is read, as a refresh that lost the focus would leave no row here.
        QVERIFY(tree.focusedRow());
        QCOMPARE(tree.focusedRow()->id, chosen);
        // Both the count and the id matter: the refresh must neither drop the chosen row nor add
        // another to it.
        QCOMPARE(tree.selectedCount(), size_t(1));
        QCOMPARE(tree.selectedRows().front()->id, chosen);
        QVERIFY(tree.isExpanded(rentGroup()));
    }

    void anAmountEditedInTheEditorShowsItsNewValue() {
        QVERIFY(open());
        choose({cash});
        const int64_t id = *stored().begin();  // an expense from Cash
        kit::NodeTreeView& tree = registerTree();
        focus(id);
        kit::setNextModalHandler([&](QDialog& dialog) {
            auto& editor = static_cast<TFormEditTransaction&>(dialog);
            editor.EdWithdrawAmount->selectAll();
            QTest::keyClicks(editor.EdWithdrawAmount, "77");
            emit editor.EdWithdrawAmount->left();
            editor.BtOk->click();
            return editor.result();
        });
        page().TransactionsView->Register()->BtEdit->trigger();
        // NaN until the row is found, so a row that vanished after the edit cannot pass for an
        // amount.
        const auto shownAmount = [&] {
            double amount = std::nan("");
            kit::walkRows(tree, [&](const moxel::Node& row) {
                if (row.id == id)
                    amount = numberCell(row, moxel::ColumnTag::kAmount);
            });
            return amount;
        };
        // The sign is left aside, because an expense may be shown as a negative amount.
        QTRY_COMPARE(std::abs(shownAmount()), 77.0);
        checkInStep("after the edit");
    }

    // A tool window open over the page (the exchange rates): what changes in the book meanwhile
    // shows behind it at once, the accounts panel's balances and the register's rows, and the
    // currency beside the accounts search follows the chosen account's new currency.
    void aChangeWhileAToolWindowIsOpenShowsBehindIt() {
        QVERIFY(open());
        choose({cash});
        TDocument& book = *form->Document;
        const QString before = page().AccountsFrame->BtCurrency->text();
        moxel::Currency euro;
        // The code must differ from the one shown now, otherwise the wait for the new caption
        // would succeed without any change.
        euro.code = before == "EUR" ? "XEU" : "EUR";
        euro.displayName = "Other money";
        const int64_t other = book.currencies->add(euro);
        QVERIFY(other != 0);
        // The results are collected in flags and verified after the window closes: QVERIFY leaves
        // its function with a plain return, which a handler that returns an int does not allow.
        bool balanceShown = false, rowShown = false, currencyShown = false, stillOpen = false;
        // Everything in here happens while the tool window is open: first a new expense, then a
        // new currency for the chosen account, each announced by an event of its own.
        kit::setNextModalHandler([&](QDialog& dialog) {
            moxel::Transaction t;
            t.description = "while open";
            t.sourceAccountId = cash;
            t.sourceAmount = 41;
            t.date = {moxel::DayTime::today(), 0};
            const int64_t added = book.transactions->add(t);
            TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
            // Until the panel follows, it is off by the 41 just spent, so this wait ends only when
            // the shown balance has caught up with the book.
            balanceShown = QTest::qWaitFor(
                [&] { return qFuzzyCompare(1 + shownBalance(cash), 1 + bookBalance(cash)); });
            rowShown = QTest::qWaitFor([&] { return listed().count(added) == 1; });
            // The whole account is fetched, changed in one field and written back, so its other
            // fields keep their values.
            moxel::Account account = book.accounts->GetAccount(cash);
            account.currencyId = other;
            book.accounts->update(account);
            TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
            currencyShown = QTest::qWaitFor(
                [&] { return page().AccountsFrame->BtCurrency->text() == QString(euro.code.c_str()); });
            // All the while the window stayed open.
            stillOpen = dialog.isVisible();
            return int(QDialog::Rejected);
        });
        form->BtExchangeRates->trigger();
        QVERIFY(balanceShown);
        QVERIFY(rowShown);
        QVERIFY(currencyShown);
        QVERIFY(stillOpen);
    }

    // The expenses without a category ("Other") have nothing in the previous period, so their row
    // has no previous amount; drawing the page reads that cell as 0 and must not store the 0 in
    // the row: the drawn page holds what a fresh page over the same book holds.
    void aDrawnReportsPageHoldsWhatAFreshOneHolds() {
        QVERIFY(open());
        form->BtReports->trigger();
        QVERIFY(settled());
        TFrameAccountingView& shown = page();
        // With every category listed, the expenses without one have a row of their own.
        shown.ReportsFrame->CBShowAll->click();
        // Turns each row into a line of its kind, its id and the number cells it has. Unlike
        // numberCell(), this keeps a missing cell apart from a stored 0: the latter adds a piece
        // such as " n5=0" and so makes the two pages differ.
        const auto rows = [](const kit::NodeTreeView& tree) {
            QStringList lines;
            kit::walkRows(tree, [&](const moxel::Node& row) {
                QString line = QString("%1 %2").arg(row.kind).arg(row.id);
                for (const auto& cell : row.numberCells)
                    line += QString(" n%1=%2").arg(cell.first).arg(cell.second, 0, 'g', 15);
                lines << line;
            });
            return lines;
        };
        // Waits for the row of the expenses without a category, whose id is 0. The space after it
        // demands that at least one number cell follows, so the row has its figures before the
        // page is drawn.
        QTRY_VERIFY(rows(*shown.ReportsFrame->TreeView).join('\n').contains("406 0 "));
        // Taking a picture of the viewport draws it now, so the cells in view are read before the
        // comparison.
        shown.ReportsFrame->TreeView->viewport()->grab();

        // A second page over the same document, never drawn into a picture here. It has no parent
        // and ends with this function, before cleanup() drops the window.
        TFrameAccountingView fresh(nullptr);
        fresh.resize(shown.size());
        fresh.SetDocument(form->Document);
        fresh.ApplyTexts();
        fresh.show();
        fresh.ShowReports();
        fresh.AccountsFrame->Reload();
        kit::NodeTreeView& tree = *fresh.AccountsFrame->TreeView;
        tree.selectionModel()->clearSelection();
        // The same rows are chosen as in the window's panel, so both reports cover the same
        // accounts. Rows are matched by id, as the two panels have nodes of their own.
        for (const moxel::Node* row : accountsTree().selectedRows())
            tree.selectionModel()->select(tree.nodes().indexOfId(row->id),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        fresh.AccountsFrame->NotifySelection();
        // Comes after the choice is announced, so the report is made for the accounts just chosen.
        fresh.ApplyFilters();
        QCOMPARE(rows(*shown.ReportsFrame->TreeView), rows(*fresh.ReportsFrame->TreeView));
    }
};

// Supplies main() with the application object the widgets need. The .moc file is included below
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(ViewsFollowTheBookTest)
#include "ViewsFollowTheBookTest.moc"
