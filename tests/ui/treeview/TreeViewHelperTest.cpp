// The tree-view helper over a real book: which cells open, with which editor and value, and
// every write-back path as exactly one undoable action, a refused one as none.

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include "NewBook.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "accounts/FiltersSet.h"
#include "book/Users.h"
#include "kit/ButtonedEdit.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/TestMode.h"
#include "plans/Budgets.h"
#include "plans/Loan.h"
#include "plans/Loans.h"
#include "services/Document.h"
#include "services/TempHome.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "store/VersionHistory.h"
#include "transactions/Schedule.h"
#include "transactions/Split.h"
#include "transactions/Splits.h"
#include "transactions/TemplateTransaction.h"
#include "transactions/Transactions.h"
#include "ui/common/ResourcesForm.h"
#include "ui/treeview/AmountEditLink.h"
#include "ui/treeview/DateTimeEditLink.h"
#include "ui/treeview/SwitchEditLink.h"
#include "ui/treeview/TextEditLink.h"
#include "ui/treeview/TreeViewHelper.h"

using moxel::DayTime;
using moxel::Node;

namespace {
constexpr int kDay = 20000;
}

// Edits run the way a frame runs them: the view asks canEdit, createEditor builds a
// TTreeViewHelper for the cell and takes its link, and endEdit sends the entered value to the
// book. Tests then compare the stored entry, the row's cells and the length of the undo list.
class TreeViewHelperTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::shared_ptr<TDocument> doc;
    std::unique_ptr<kit::NodeTreeView> view;
    // Held here so that it lasts as long as its editor; opening another cell replaces it.
    std::shared_ptr<TTreeViewHelper> helper;
    std::shared_ptr<Node> root;
    int64_t account = 0, account2 = 0, category = 0;

    // Column tags in view order. A tag isn't a position: column() turns one into the index that
    // the view and the helper's constructor expect.
    const std::vector<int> tags{9,   46,  98,  400, 402,  403,  404,   405,   406,
                                408, 409, 417, 419, 421,  422,  423,   424,   425,
                                426, 429, 625, 629, 4001, 4006, 16007, 16009, 33014};
    int column(int tag) const { return view->columns().logicalOf(tag); }

    // The node is made from the entry as stored at this moment, and the root is handed to the view
    // again once the row is added. Where an edit works from a cell, the test fills textCells or
    // numberCells itself.
    std::shared_ptr<Node> rowFor(moxel::EntryTypeCode type, int64_t id) {
        auto row = std::make_shared<Node>(doc->storage->getEntry(type, id));
        root->visibleChildren.push_back(row);
        view->setRoot(root);
        return row;
    }
    // An account id of 0 leaves that side out and its amount at 0: (account, 0) is an expense,
    // (account, account2) a transfer, and (0, account) has only a destination.
    int64_t addTransaction(int64_t source, int64_t destination, double amount, int64_t loan = 0) {
        moxel::Transaction t;
        t.sourceAccountId = source;
        t.destinationAccountId = destination;
        t.sourceAmount = source ? amount : 0;
        t.destinationAmount = destination ? amount : 0;
        t.date = DayTime{kDay, 0};
        t.description = "bread";
        t.setLoanId(loan);
        return doc->transactions->add(t);
    }
    // Undoable steps since the last clearUndoRedo(); init() and several tests clear the list after
    // their setup so that only the edits count.
    size_t actions() const { return doc->storage->versionHistory().undoList().size(); }
    // Opens the cell's editor the way a frame does; null when the cell has none.
    kit::EditLink* open(Node& row, int tag) {
        // edit() fails when the cell may not be edited, so null means "stays shut". On success the
        // editor is open until endEdit or cancelEdit.
        if (!view->edit(row, column(tag)))
            return nullptr;
        return view->editLink();
    }
    template <class Link>
    Link* openAs(Node& row, int tag) {
        // Null for a refused cell and for an editor of another kind alike, so one QVERIFY on the
        // result checks both.
        return dynamic_cast<Link*>(open(row, tag));
    }
    void commitText(Node& row, int tag, const QString& text) {
        auto* link = openAs<TTextEditLink>(row, tag);
        QVERIFY(link);
        link->Edit()->setText(text);
        QVERIFY(view->endEdit());
    }
    void commitAmount(Node& row, int tag, const QString& text) {
        auto* link = openAs<TAmountEditLink>(row, tag);
        QVERIFY(link);
        link->Edit()->setText(text);
        QVERIFY(view->endEdit());
    }

  private slots:
    void initTestCase() { static TFormResources resources; }
    void init() {
        kit::setTestMode(true);
        home = std::make_unique<TempHome>();
        doc = newBook(qEnvironmentVariable("HOME"));
        QVERIFY(doc);
        const auto currencies = doc->storage->listAllEntries(moxel::EntryType::kCurrency);
        QVERIFY(!currencies.empty());
        moxel::Account a;
        a.accountName = "Cash";
        a.currencyId = currencies.front()->id();
        account = doc->accounts->add(a);
        a.accountName = "Bank";
        account2 = doc->accounts->add(a);
        moxel::Category c;
        c.categoryName = "Food";
        c.setParentId(4);
        category = doc->categories->add(c);
        QVERIFY(account && account2 && category);
        // The accounts and the category must not count as actions, nor be taken back by a test's
        // undo().
        doc->storage->clearUndoRedo();

        view = std::make_unique<kit::NodeTreeView>();
        for (int tag : tags) view->columns().add({tag, QString::number(tag)});
        root = std::make_shared<Node>(0, 0);
        // The two hooks name the column differently: canEdit gets its tag, createEditor its
        // position in the view.
        view->hooks().canEdit = [this](Node& r, int tag) {
            return TTreeViewHelper::CanEdit(doc, r, tag);
        };
        view->hooks().createEditor = [this](Node& r, int col) {
            helper = std::make_shared<TTreeViewHelper>(doc, *view, r, col);
            return helper->TakeLink();
        };
        view->resize(800, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    void cleanup() {
        // The view goes first, as it may still have an open editor; the home goes last, after the
        // document made in it.
        view.reset();
        helper.reset();
        root.reset();
        doc.reset();
        home.reset();
        QVERIFY(kit::takeUnansweredDialogs().isEmpty());
    }

    // Each endEdit is one step: two names and two toggles make four. undo() takes back only the
    // last, so the category is a favourite again.
    void categoryTextsAndFavouriteAreOneActionEach() {
        auto row = rowFor(moxel::EntryType::kCategory, category);
        QVERIFY(!open(*row, 46));  // a user's column
        commitText(*row, 9, "Groceries");
        QCOMPARE(actions(), size_t(1));
        QCOMPARE(doc->categories->get(category).categoryName, std::string("Groceries"));
        commitText(*row, 9, "");  // an empty name is stored as it is
        QCOMPARE(doc->categories->get(category).categoryName, std::string());
        QCOMPARE(actions(), size_t(2));

        auto* toggle = openAs<TSwitchEditLink>(*row, 98);
        QVERIFY(toggle);
        toggle->Switch()->setChecked(true);
        QVERIFY(view->endEdit());
        QCOMPARE(row->textCells.at(98).text, std::string("*"));
        QCOMPARE(doc->categories->get(category).favorite, uint8_t(1));
        toggle = openAs<TSwitchEditLink>(*row, 98);
        toggle->Switch()->setChecked(false);
        QVERIFY(view->endEdit());
        // Switching off removes the cell instead of leaving an empty text in it.
        QVERIFY(!row->textCells.count(98));
        QCOMPARE(doc->categories->get(category).favorite, uint8_t(0));
        QCOMPARE(actions(), size_t(4));
        doc->storage->undo();
        QCOMPARE(doc->categories->get(category).favorite, uint8_t(1));
    }

    // The name column depends on the kind of row: a user's name is in 46 and 9 stays shut, the
    // reverse of a category.
    void usersFiltersAndCurrencies() {
        auto user = rowFor(moxel::EntryType::kUser, moxel::FixedId::kAdministrator);
        QVERIFY(!open(*user, 9));
        commitText(*user, 46, "Boss");
        QCOMPARE(doc->users->get(moxel::FixedId::kAdministrator).userName, std::string("Boss"));

        moxel::FiltersSet set;
        set.title = "Mine";
        const int64_t setId = doc->budgets->addFiltersSet(set);
        auto filters = rowFor(moxel::EntryType::kFilterSet, setId);
        commitText(*filters, 405, "note");
        QCOMPARE(doc->budgets->getFiltersSet(setId).comment, std::string("note"));

        const int64_t currencyId =
            doc->storage->listAllEntries(moxel::EntryType::kCurrency).front()->id();
        auto currency = rowFor(moxel::EntryType::kCurrency, currencyId);
        // Kept from before the edit, to prove that column 4001 writes the symbol and leaves the
        // code as it was.
        const std::string code = doc->currencies->get(currencyId).code;
        QVERIFY(!open(*currency, 405));
        commitText(*currency, 4001, "#");
        QCOMPARE(doc->currencies->get(currencyId).symbol, std::string("#"));
        QCOMPARE(doc->currencies->get(currencyId).code, code);
        // One action for each of the three commits; the direct addFiltersSet call doesn't appear
        // in the undo list.
        QCOMPARE(actions(), size_t(3));
    }

    // Which cells open depends on the sides a transaction has. The expense has no destination, so
    // 424 and 422 stay shut while 421 opens; the transfer opens 422 but not 409 or 403.
    void transactionCellsFollowTheirKind() {
        auto expense = rowFor(moxel::EntryType::kTransaction, addTransaction(account, 0, 10));
        auto transfer =
            rowFor(moxel::EntryType::kTransaction, addTransaction(account, account2, 10));
        QVERIFY(!open(*expense, 424));
        QVERIFY(!open(*expense, 422));
        QVERIFY(openAs<TAmountEditLink>(*expense, 421));
        view->cancelEdit();
        QVERIFY(!open(*transfer, 409));
        QVERIFY(!open(*transfer, 403));
        QVERIFY(openAs<TAmountEditLink>(*transfer, 422));
        view->cancelEdit();
        auto* time = openAs<TDateTimeEditLink>(*transfer, 429);
        QVERIFY(time);
        view->cancelEdit();
        QCOMPARE(actions(), size_t(0));
    }

    // Every row starts from the same expense: amount 10, quantity 3, tax 5. `source` and
    // `amortization` are the stored values expected afterwards, so an edit of one must leave the
    // other alone.
    void transactionWriteBacks_data() {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("entered");
        QTest::addColumn<double>("source");
        QTest::addColumn<int>("amortization");
        QTest::newRow("amount of an expense") << 403 << "12" << 12.0 << 0;
        // An entered price of 2.5 times the quantity 3 is stored as amount 7.5.
        QTest::newRow("price times quantity") << 404 << "2.5" << 7.5 << 0;
        // The entered 100 is the net amount, and the tax of 5 is added before storing.
        QTest::newRow("net plus tax") << 426 << "100" << 105.0 << 0;
        // Amortization is held between 0 and 240 and loses its fraction: 300 becomes 240, -2
        // becomes 0, and 12.9 becomes 12, not 13.
        QTest::newRow("amortization capped") << 625 << "300" << 10.0 << 240;
        QTest::newRow("amortization floored") << 625 << "-2" << 10.0 << 0;
        QTest::newRow("amortization truncated") << 625 << "12.9" << 10.0 << 12;
    }
    void transactionWriteBacks() {
        QFETCH(int, tag);
        QFETCH(QString, entered);
        QFETCH(double, source);
        QFETCH(int, amortization);
        moxel::Transaction t;
        t.sourceAccountId = account;
        t.sourceAmount = 10;
        t.assignQuantity(3);
        t.setTax(5);
        t.date = DayTime{kDay, 0};
        const int64_t id = doc->transactions->add(t);
        auto row = rowFor(moxel::EntryType::kTransaction, id);
        row->numberCells[402] = 3;
        commitAmount(*row, tag, entered);
        const moxel::Transaction stored = doc->transactions->get(id);
        QCOMPARE(stored.sourceAmount, source);
        QCOMPARE(stored.destinationAmount, 0.0);
        QCOMPARE(int(stored.amortization()), amortization);
        QCOMPARE(stored.quantity(), 3.0);
        QCOMPARE(actions(), size_t(1));
    }

    // Without an alternative date the editor starts at the transaction's own day. Day kDay + 3 is
    // stored as given, but picking kDay again stores 0: a date equal to the own one counts as
    // none.
    void alternativeDateOnItsOwnDayIsCleared() {
        const int64_t id = addTransaction(account, 0, 10);
        auto row = rowFor(moxel::EntryType::kTransaction, id);
        auto* link = openAs<TDateTimeEditLink>(*row, 629);
        QVERIFY(link);  // starts at the transaction's own date when it has none
        QCOMPARE(link->Picker()->date(), QDate(1970, 1, 1).addDays(kDay));
        link->Picker()->setDate(QDate(1970, 1, 1).addDays(kDay + 3));
        QVERIFY(view->endEdit());
        QCOMPARE(doc->transactions->get(id).alternativeDate().days, kDay + 3);
        link = openAs<TDateTimeEditLink>(*row, 629);
        link->Picker()->setDate(QDate(1970, 1, 1).addDays(kDay));
        QVERIFY(view->endEdit());
        QCOMPARE(doc->transactions->get(id).alternativeDate().days, 0);
    }

    // The occurrence exists only in memory, with a fresh id and a link to its template. An edit
    // therefore has to find the template through the template id and change the transaction held
    // there.
    void scheduledRowEditsItsTemplate() {
        moxel::Transaction t;
        t.sourceAccountId = account;
        t.sourceAmount = 4;
        t.date = DayTime{kDay, 0};
        t.description = "rent";
        moxel::Schedule rule;
        const int64_t templateId = doc->transactions->addTemplate(t, rule);
        QVERIFY(templateId);
        auto occurrence = std::make_shared<moxel::Transaction>(t);
        occurrence->setId(doc->storage->newId());
        occurrence->setTemplateId(templateId);
        // rowFor() can't be used here: storage has no entry under the occurrence's id.
        auto row = std::make_shared<Node>(occurrence);
        root->visibleChildren.push_back(row);
        view->setRoot(root);
        doc->storage->clearUndoRedo();
        QVERIFY(!open(*row, 400));  // a scheduled row's date is the rule's
        commitText(*row, 9, "rent, new");
        QCOMPARE(doc->transactions->getTemplate(templateId).transaction.description,
                 std::string("rent, new"));
        QCOMPARE(actions(), size_t(1));
    }

    // Members a and b have the account as source, c as destination. One edit of column 409 moves
    // each on the side it uses, updates the split's own accountId, and is undone in one step.
    void splitEditsReachItsMembersAsOneAction() {
        const int64_t a = addTransaction(account, 0, 1), b = addTransaction(account, 0, 2),
                      c = addTransaction(0, account, 3);
        const int64_t splitId = doc->transactions->makeGroup({a, b, c}, "split");
        QVERIFY(splitId);
        auto row = rowFor(moxel::EntryType::kSplit, splitId);
        doc->storage->clearUndoRedo();
        // The account of every member on its own side.
        row->textCells[409] = moxel::TextCell{1, account2, 0, "Bank"};
        // The helper is built for column 9, yet the tag passed to ApplyEdit decides what is
        // written. The new account comes from the row's cell, so no editor is needed.
        auto localHelper = std::make_shared<TTreeViewHelper>(doc, *view, *row, column(9));
        QVERIFY(localHelper->ApplyEdit(*row, 409));
        QCOMPARE(actions(), size_t(1));
        QCOMPARE(doc->transactions->get(a).sourceAccountId, account2);
        QCOMPARE(doc->transactions->get(c).destinationAccountId, account2);
        QCOMPARE(doc->splits->get(splitId).accountId, account2);
        doc->storage->undo();
        QCOMPARE(doc->transactions->get(a).sourceAccountId, account);
        QCOMPARE(doc->transactions->get(c).destinationAccountId, account);
    }

    // Members get times one millisecond apart. Starting at 86,399,999, the last millisecond of the
    // day, three of them would run to 86,400,001 and into the next day, so the start moves back to
    // 86,400,000 - 3 = 86,399,997.
    void splitTimesStayInsideTheDay() {
        const int64_t a = addTransaction(account, 0, 1), b = addTransaction(account, 0, 2),
                      c = addTransaction(account, 0, 3);
        const int64_t splitId = doc->transactions->makeGroup({a, b, c}, "split");
        auto row = rowFor(moxel::EntryType::kSplit, splitId);
        doc->storage->clearUndoRedo();
        const auto members = doc->splits->listTransactions(splitId);
        auto* link = openAs<TDateTimeEditLink>(*row, 429);
        QVERIFY(link);
        link->Picker()->setTime(QTime(23, 59, 59, 999));
        QVERIFY(view->endEdit());
        QCOMPARE(actions(), size_t(1));
        std::vector<uint32_t> times;
        for (const auto& m : members) times.push_back(doc->transactions->get(m.id()).date.ms);
        QCOMPARE(times, (std::vector<uint32_t>{86'399'997, 86'399'998, 86'399'999}));
        for (const auto& m : members) QCOMPARE(doc->transactions->get(m.id()).date.days, kDay);
    }

    // Column 424 concerns destinations, which neither member has, so ApplyEdit succeeds without
    // touching them and b keeps its reconciled status. Column 406 applies to both, so the
    // reconciled b takes the new category too.
    void splitEditKeepsReconciledMembers() {
        const int64_t a = addTransaction(account, 0, 1), b = addTransaction(account, 0, 2);
        const int64_t splitId = doc->transactions->makeGroup({a, b}, "split");
        QVERIFY(doc->transactions->markReconciled(b));
        auto row = rowFor(moxel::EntryType::kSplit, splitId);
        TTreeViewHelper local(doc, *view, *row, column(9));
        // No member has a destination: the edit changes none of them, and none is rewritten.
        row->textCells[424] = moxel::TextCell{1, account2, 0, "Bank"};
        QVERIFY(local.ApplyEdit(*row, 424));
        QCOMPARE(doc->transactions->get(b).state.status, uint8_t(moxel::kStatusReconciled));
        QCOMPARE(doc->transactions->get(a).destinationAccountId, int64_t(0));
        row->textCells[406] = moxel::TextCell{1, category, 0, "Food"};
        QVERIFY(local.ApplyEdit(*row, 406));
        QCOMPARE(doc->transactions->get(a).categoryId, category);
        QCOMPARE(doc->transactions->get(b).categoryId, category);
    }

    // A borrowed loan is stored as 1000 and shown as -1000, so the sign is turned once on opening
    // and once on commit. Were one turn missing, even an unchanged commit would store -1000. Each
    // such commit still counts as an action.
    void loanAmountKeepsItsSign() {
        moxel::Loan loan;
        loan.title = "car";
        loan.amount = 1000;
        loan.isBorrowed = 1;
        const int64_t id = doc->storage->addEntry(loan);
        QVERIFY(id);
        auto row = rowFor(moxel::EntryType::kLoan, id);
        row->numberCells[403] = 1000;
        doc->storage->clearUndoRedo();
        for (int round = 0; round < 2; ++round) {
            auto* link = openAs<TAmountEditLink>(*row, 403);
            QVERIFY(link);
            QCOMPARE(link->Edit()->text(), QString("-1000"));  // shown turned
            QVERIFY(view->endEdit());                          // committed unchanged
            QCOMPARE(doc->loans->get(id).amount, 1000.0);      // never flips
        }
        QCOMPARE(actions(), size_t(2));
        auto* date = openAs<TDateTimeEditLink>(*row, 400);
        QVERIFY(date);
        date->Picker()->setDateTime(QDateTime(QDate(2026, 3, 1), QTime(14, 30)));
        QVERIFY(view->endEdit());
        // 14:30 is 870 minutes, stored as 52,200,000 ms beside the day.
        QCOMPARE(doc->loans->get(id).date.ms, uint32_t((14 * 60 + 30) * 60000));
        QVERIFY(!open(*row, 408));
    }

    // The right to write is checked again at commit, not just at opening: the editor opens for a
    // user who may edit, but the clerk is current when endEdit runs.
    void refusedWriteLeavesNothingAndTellsWhy() {
        moxel::User clerk;
        clerk.userName = "clerk";
        // Just the first of the eight rights is set for categories, which lets the clerk see them
        // but not change them.
        clerk.setAccessRow(moxel::Permission::kCategories,
                           moxel::AccessRow{1, 0, 0, 0, 0, 0, 0, 0});
        const int64_t clerkId = doc->users->add(clerk);
        QVERIFY(clerkId);
        doc->storage->clearUndoRedo();
        auto row = rowFor(moxel::EntryType::kCategory, category);
        auto* link = openAs<TTextEditLink>(*row, 9);
        QVERIFY(link);
        row->textCells[9].text = "Food";
        // Another user takes over while the edit is open, one who may only look at categories.
        QVERIFY(doc->setCurrentUser(clerkId));
        link->Edit()->setText("Other");
        kit::MessageBox::setNextAnswer(kit::Ok);
        // endEdit succeeds although the write is refused: the editor closes, the cell and the
        // entry keep "Food", and one message box tells the user.
        QVERIFY(view->endEdit());
        QCOMPARE(actions(), size_t(0));
        QCOMPARE(row->textCells.at(9).text, std::string("Food"));
        QCOMPARE(doc->categories->get(category).categoryName, std::string("Food"));
        QCOMPARE(kit::MessageBox::shown().size(), size_t(1));
        QVERIFY(kit::MessageBox::shown().back().text.contains("can't be modified"));
        // And no cell of it opens for that user, nor in read-only books.
        QVERIFY(!TTreeViewHelper::CanEdit(doc, *row, 9));
        QVERIFY(doc->setCurrentUser(moxel::FixedId::kAdministrator));
        QVERIFY(TTreeViewHelper::CanEdit(doc, *row, 9));
        // Read-only holds for the administrator too, who could edit the same cell one line
        // earlier.
        doc->storage->setReadOnly(true);
        QVERIFY(!TTreeViewHelper::CanEdit(doc, *row, 9));
    }

    // An edit that ends after the document is gone must finish quietly: endEdit returns true and
    // no message appears.
    void noDocumentNoEditNoWrite() {
        auto row = rowFor(moxel::EntryType::kCategory, category);
        QVERIFY(!TTreeViewHelper::CanEdit(nullptr, *row, 9));
        auto* link = openAs<TTextEditLink>(*row, 9);
        QVERIFY(link);
        link->Edit()->setText("Late");
        auto held = doc;
        doc.reset();
        held.reset();  // the document closes while the editor is open
        QVERIFY(view->endEdit());
        QVERIFY(kit::MessageBox::shown().empty());
    }

    void selectionHelpers() {
        const int64_t a = addTransaction(account, 0, 1), b = addTransaction(account, 0, 2);
        QVERIFY(doc->transactions->markReconciled(b));
        auto first = rowFor(moxel::EntryType::kTransaction, a);
        auto second = rowFor(moxel::EntryType::kTransaction, b);
        QVERIFY(!open(*second, 9));  // reconciled: nothing opens
        // The starting 42 shows that GetSelectedIds empties the set before filling it, so ids from
        // an earlier call don't linger.
        std::set<int64_t> ids{42};
        TTreeViewHelper::GetSelectedIds(*view, ids);
        QVERIFY(ids.empty());
        view->selectionModel()->select(view->nodes().indexOf(*first),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QVERIFY(!TTreeViewHelper::SelectionHasReconciled(*view));
        // Select adds to the present selection, so both rows are selected from here on, and one
        // reconciled row among them is enough.
        view->selectionModel()->select(view->nodes().indexOf(*second),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QVERIFY(TTreeViewHelper::SelectionHasReconciled(*view));
        TTreeViewHelper::GetSelectedIds(*view, ids);
        QCOMPARE(ids, (std::set<int64_t>{a, b}));
    }
};

QTEST_MAIN(TreeViewHelperTest)
#include "TreeViewHelperTest.moc"
