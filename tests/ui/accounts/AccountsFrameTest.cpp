// The accounts panel over a real book, as a user sees it: the tree with and without the overall
// row, balances and their colours, favourites and search, what a selection reports, expansion
// per user, the commands and drag and drop of accounts and transactions.

#include <QAction>
#include <QTest>

#include "../calendar/SampleBook.h"
#include "accounts/Currencies.h"
#include "kit/ButtonedEdit.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/NotificationCenter.h"
#include "kit/TestMode.h"
#include "kit/Theme.h"
#include "rows/RowCells.h"
#include "store/User.h"
#include "transactions/Schedule.h"
#include "transactions/Splits.h"
#include "transactions/TemplateTransaction.h"
#include "ui/accounts/AccountsFrame.h"
#include "ui/common/ResourcesForm.h"
#include "ui/pickers/CurrencySearchController.h"

using moxel::DayTime;

// Drives a TFrameAccounts over a fresh SampleBook in every test and checks the outcome in the
// tree's rows, in the report callback and in the stored book. init() adds Cards with its child
// Visa and two transactions, clears the undo history, then shows and reloads the frame, so a test
// starts with no recorded action. Rows are found by account id, and select() waits for the
// callback, which leaves the last report in reported and reportedCurrency. User settings are
// written straight into the user object and reach the tree with the next Reload().
class AccountsFrameTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SampleBook> book;
    std::unique_ptr<TFrameAccounts> frame;
    // Ids in the current book, set again by init(). An euro of 0 means the book has no second
    // currency, and the checks that need one are skipped.
    int64_t card = 0, visa = 0, euro = 0;
    size_t preset = 0;  // the accounts a new book starts with
    std::set<int64_t> reported;
    int64_t reportedCurrency = -1;
    int reports = 0;

    std::shared_ptr<moxel::User> user() {
        return std::dynamic_pointer_cast<moxel::User>(book->doc->storage->currentUser());
    }
    // Looked up by id at each call, because a QModelIndex should not be kept across a change of
    // the model such as Reload().
    QModelIndex indexOf(int64_t id) { return frame->TreeView->nodes().indexOfId(id); }
    moxel::Node* row(int64_t id) { return frame->TreeView->nodes().row(indexOf(id)); }
    // Selects exactly these rows and returns once the frame has reported. The flags add to the
    // selection, so earlier ids of the list stay selected while the current index moves on to the
    // last one.
    void select(std::initializer_list<int64_t> ids) {
        auto* selection = frame->TreeView->selectionModel();
        selection->clearSelection();
        // Taken after the clear, so a report made directly by clearSelection() does not satisfy
        // the wait below.
        const int before = reports;
        for (int64_t id : ids) {
            const QModelIndex index = indexOf(id);
            QVERIFY(index.isValid());
            selection->setCurrentIndex(index,
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // QTRY_VERIFY keeps the event loop running while it waits, so a report sent later than the
        // selection change is still caught.
        QTRY_VERIFY(reports > before);
    }
    // The top-level ids among Cash, Bank and Cards, in shown order.
    std::vector<int64_t> ownTopLevel() {
        std::vector<int64_t> ids;
        // The preset accounts and the overall row are passed over, so the order tests do not
        // depend on what a new book brings along.
        for (int64_t id : topLevelIds())
            if (id == book->cash || id == book->bank || id == card)
                ids.push_back(id);
        return ids;
    }
    // Reads visibleChildren rather than children, so rows hidden by the search or the favourites
    // filter are missing here. The overall row counts as a top-level row, with id -1.
    std::vector<int64_t> topLevelIds() {
        std::vector<int64_t> ids;
        for (const auto& child : frame->RootRow()->visibleChildren) ids.push_back(child->id);
        return ids;
    }
    // A parent of 0 makes a top-level account.
    int64_t addAccount(const std::string& name, int64_t parent, int64_t currency) {
        moxel::Account a;
        a.accountName = name;
        a.currencyId = currency;
        a.setParentId(parent);
        return book->doc->accounts->add(a);
    }

  private slots:
    // Built once before the first test and, being static, it outlives the frames the tests create.
    void initTestCase() { static TFormResources resources; }
    void init() {
        kit::setTestMode(true);
        kit::NotificationCenter::instance().reset();
        book = std::make_unique<SampleBook>();
        QVERIFY(book->make());
        // The 2 are the sample book's Cash and Bank. This has to be counted before Cards and Visa
        // are added: from then on the list holds preset + 4 accounts, of which preset + 3 are
        // top-level.
        preset = book->doc->accounts->list().size() - 2;
        for (const auto& entry : book->doc->storage->listAllEntries(moxel::EntryType::kCurrency))
            if (entry->id() != book->currency) {
                euro = entry->id();
                break;
            }
        card = addAccount("Cards", 0, book->currency);
        // Visa gets the other currency where there is one, so its reported currency can be told
        // apart from the book's.
        visa = addAccount("Visa", card, euro ? euro : book->currency);
        book->transaction(DayTime::today() - 2, 40, "coffee", visa);
        // With 0 as the account the amount is an income to Cash, which therefore shows a balance
        // of 100.
        book->transaction(DayTime::today() - 1, 100, "pay", 0);
        // The setup above recorded actions of its own. Clearing them lets book->actions() count
        // just what a test does.
        book->doc->storage->clearUndoRedo();
        user()->showOverallBalance = 0;
        reports = 0;
        // The callback overwrites the last report and raises the counter select() waits on, so a
        // test sees the latest ids and currency, not a history.
        frame = std::make_unique<TFrameAccounts>(
            nullptr, [this](const std::set<int64_t>& ids, int64_t currency) {
                reported = ids;
                reportedCurrency = currency;
                ++reports;
            });
        frame->resize(300, 500);
        frame->SetDocument(book->doc);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        frame->Reload();
    }
    void cleanup() {
        // These hooks are static and outlast the frame. commandsOpenTheirDialogs() sets lambdas
        // that refer to its local vectors, so they must be gone before another test runs a
        // command.
        TFrameAccounts::AccountEditor = nullptr;
        TFrameAccounts::Reconciliation = nullptr;
        // The frame works on the book's document, so it is destroyed before the book.
        frame.reset();
        book.reset();
        QVERIFY(kit::takeUnansweredDialogs().isEmpty());
    }

    void treeShowsAccountsWithAndWithoutTheOverallRow() {
        QCOMPARE(topLevelIds().size(), preset + 3);  // and Cash, Bank, Cards
        QVERIFY(indexOf(visa).isValid() || row(card)->visibleChildren.size() == 1);
        user()->showOverallBalance = 1;
        frame->Reload();
        // The overall row has the id -1, which no account uses, and stands before the accounts.
        QCOMPARE(topLevelIds().front(), int64_t(-1));
        QCOMPARE(QString::fromStdString(frame->RootRow()->visibleChildren.front()->name),
                 QString("Overall balance"));
        // The overall row stays whatever the search.
        frame->EdSearch->setText("visa");
        QVERIFY(frame->EdSearch->rightButtonVisible());
        // Visa matches and its parent Cards stays as the way to it, while Cash, Bank and the
        // presets drop out. The text alone filters the tree, without a Reload().
        QCOMPARE(topLevelIds(), (std::vector<int64_t>{-1, card}));
        emit frame->EdSearch->rightButtonClicked();
        QVERIFY(!frame->EdSearch->rightButtonVisible());
        // One more than at the start of the test, for the overall row.
        QCOMPARE(topLevelIds().size(), preset + 4);
        QCOMPARE(row(book->cash)->numberCells[moxel::AccountCell::kBalance], 100.0);
        // Runs the painting code with the overall row on show. No pixel is compared, so this
        // checks that painting completes, not how it looks.
        QImage image(frame->size(), QImage::Format_ARGB32);
        frame->render(&image);
    }

    void balancesColoursAndPlaces() {
        QCOMPARE(TFrameAccounts::BalanceColor(-0.01), Utils::NegativeColor());
        // Zero counts as not negative and takes the normal text colour.
        QCOMPARE(TFrameAccounts::BalanceColor(0), Utils::TextColor());
        QCOMPARE(TFrameAccounts::BalanceColor(5), Utils::TextColor());
        const QRect cell(20, 44, 200, 44);
        auto plain = TFrameAccounts::PlaceAmounts(cell, 300, 10, {60, 14}, {50, 14}, false);
        // x is 300 - 10 - 60 = 230, measured from the given right edge and not from the cell,
        // which ends before it. y centres the text: (44 - 14) / 2 = 15 below the cell's top at 44.
        QCOMPARE(plain.balance, QPoint(230, 44 + 15));
        // The name ends at 220, leaving the margin of 10 on both sides of the balance.
        QCOMPARE(plain.nameRight, 300 - 20 - 60);
        // With the reconciled balance: the balance in the upper two thirds, it below the middle.
        auto both = TFrameAccounts::PlaceAmounts(cell, 300, 10, {60, 14}, {50, 14}, true);
        // Two thirds of the row are 44 * 0.66 = 29.04. Centring a height of 14 in them gives 7.52,
        // and 44 + 7.52 is cut to 51, not rounded.
        QCOMPARE(both.balance.y(), static_cast<int>(44 + 0.5 * (44 * 0.66 - 14)));
        // The narrower text of 50 starts at 300 - 10 - 50 = 240, so both amounts end at the same
        // right margin.
        QCOMPARE(both.reconciled, QPoint(240, 44 + 22));
        // A hidden balance draws no amounts: the reconciled one is drawn only with the flag.
        user()->showReconciledBalance = 1;
        moxel::Account hidden = book->doc->accounts->GetAccount(book->bank);
        hidden.flags.hideBalance = 1;
        QVERIFY(book->doc->accounts->update(hidden));
        frame->Reload();
        QImage image(frame->size(), QImage::Format_ARGB32);
        frame->render(&image);
    }

    void theSelectionIsHighlightedUnderTheBalances() {
        frame->resize(400, 500);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        select({book->cash});
        kit::NodeTreeView& tree = *frame->TreeView;
        const QRect cell = tree.visualRect(indexOf(book->cash));
        const QImage shot = tree.viewport()->grab().toImage();
        // Beside the name and at the right edge, where the balances are drawn in the selected
        // text colour, the row has the selection's colour.
        const int y = cell.top() + 1;
        QCOMPARE(shot.pixelColor(tree.viewport()->width() - 2, y), shot.pixelColor(cell.left() + 1, y));
        // Equal colours alone would also be found in an unselected row, so the colour must differ
        // from the plain background too.
        QVERIFY(shot.pixelColor(cell.left() + 1, y) != tree.palette().color(QPalette::Base));
    }

    void favouritesOnlyKeepTheirParents() {
        moxel::Account visaCopy = book->doc->accounts->GetAccount(visa);
        // Only the child is marked. Cards is no favourite itself and must still appear, or Visa
        // would have no place in the tree.
        visaCopy.flags.favorite = 1;
        QVERIFY(book->doc->accounts->update(visaCopy));
        user()->showFavoritesOnly = 1;
        frame->Reload();
        QCOMPARE(topLevelIds(), std::vector<int64_t>{card});
        user()->showFavoritesOnly = 0;
        frame->Reload();
        QCOMPARE(topLevelIds().size(), preset + 3);
    }

    void selectionReportsAccountsAndCurrency() {
        const int64_t defaultCurrency = book->doc->currencies->defaultCurrency();
        select({visa});
        QCOMPARE(reported, std::set<int64_t>{visa});
        // A single account is reported in its own currency, several together in the default one.
        QCOMPARE(reportedCurrency, book->doc->accounts->currencyOf(visa));
        QCOMPARE(user()->defaultAccount, visa);
        select({book->cash, book->bank});
        QCOMPARE(reported, (std::set<int64_t>{book->cash, book->bank}));
        QCOMPARE(reportedCurrency, defaultCurrency);
        // The lowest id becomes the default account, whatever the order of selection.
        QCOMPARE(user()->defaultAccount, std::min(book->cash, book->bank));
        // A currency the user picks survives a reselection of the same accounts.
        if (euro) {
            // Currency and OnSelect() are set and called by hand, in place of a pick from the
            // list.
            frame->CurrencyPicker()->Currency = book->doc->currencies->get(euro);
            frame->CurrencyPicker()->OnSelect(euro);
            QCOMPARE(reportedCurrency, euro);
            select({book->cash, book->bank});
            QCOMPARE(reportedCurrency, euro);
            // Another set of accounts drops the picked currency, and the report returns to that of
            // Cash.
            select({book->cash});
            QCOMPARE(reportedCurrency, book->currency);
        }
        // The overall row reports no account and the default currency.
        user()->showOverallBalance = 1;
        frame->Reload();
        select({-1});
        // The id -1 stands for no account, so it must not turn up among the reported ids.
        QVERIFY(reported.empty());
        QCOMPARE(reportedCurrency, defaultCurrency);
    }

    void expansionIsRememberedPerUser() {
        QVERIFY(!frame->TreeView->isExpanded(indexOf(card)));
        frame->TreeView->expand(indexOf(card));
        // The state may be written after the signal, hence the wait. It has to be stored before
        // Reload(), which opens the rows again from it.
        QTRY_VERIFY(user()->isNodeExpanded(-1, card));
        frame->Reload();
        QVERIFY(frame->TreeView->isExpanded(indexOf(card)));
        frame->TreeView->collapse(indexOf(card));
        QTRY_VERIFY(!user()->isNodeExpanded(-1, card));
    }

    void commandsOpenTheirDialogs() {
        std::vector<std::pair<int64_t, int64_t>> editor;
        std::vector<int64_t> reconciled;
        // The hooks stand in for the editor and the reconciliation window. They record their
        // arguments, so no dialog opens.
        TFrameAccounts::AccountEditor = [&](QWidget*, const std::shared_ptr<TDocument>&,
                                            int64_t id, int64_t parent) {
            editor.emplace_back(id, parent);
        };
        TFrameAccounts::Reconciliation = [&](QWidget*, const std::shared_ptr<TDocument>&,
                                             int64_t id) { reconciled.push_back(id); };
        frame->BtAdd->click();
        select({card});
        QVERIFY(frame->BtEdit->isEnabled() && frame->BtDelete->isEnabled());
        QVERIFY(frame->BtReconcile->isEnabled());
        frame->BtMenuAdd->trigger();
        frame->BtEdit->trigger();
        frame->BtReconcile->trigger();
        // In each pair the account comes first, 0 for a new one, then the parent. Adding with
        // nothing selected gives {0, 0}, adding with Cards selected {0, card}, and editing passes
        // Cards itself with no parent.
        QCOMPARE(editor, (std::vector<std::pair<int64_t, int64_t>>{{0, 0}, {0, card}, {card, 0}}));
        QCOMPARE(reconciled, std::vector<int64_t>{card});
    }

    void deleteAsksWithTheNameAndNoAsDefault() {
        select({book->bank});
        // The answer is prepared before the command, because the box is asked and answered within
        // trigger().
        kit::MessageBox::setNextAnswer(kit::No);
        frame->BtMenuDelete->trigger();
        const kit::Message asked = kit::MessageBox::shown().back();
        QVERIFY(asked.text.startsWith("Delete account \"Bank\"?\n\n"));
        QCOMPARE(asked.defaultButton, kit::No);
        QVERIFY(book->doc->accounts->FindAccount(book->bank));
        // A refused deletion must not leave an empty step in the undo history.
        QCOMPARE(book->actions(), size_t(0));
        kit::MessageBox::setNextAnswer(kit::Yes);
        frame->BtMenuDelete->trigger();
        QCOMPARE(book->actions(), size_t(1));
        // preset + 4 accounts with Cash, Bank, Cards and Visa, less the deleted Bank.
        QCOMPARE(book->doc->accounts->list().size(), preset + 3);
    }

    void reorderingAboveOnAndBelow() {
        const int64_t cash = book->cash, bank = book->bank;
        // Below: the target, then the dragged one; the others from 1 in shown order.
        select({cash});
        // The tree is both source and target, so the dragged rows are its current selection, here
        // Cash.
        QVERIFY(frame->TreeView->simulateDrop(*frame->TreeView, bank, kit::DropPos::Below));
        auto order = user()->rowOrder;
        QCOMPARE(order[bank], order[cash] - 1);
        // The drop stores the order for the user, and the reload shows that the tree is sorted by
        // it.
        frame->Reload();
        QCOMPARE(ownTopLevel(), (std::vector<int64_t>{bank, cash, card}));
        // Above: directly before the target.
        select({card});
        QVERIFY(frame->TreeView->simulateDrop(*frame->TreeView, bank, kit::DropPos::Above));
        frame->Reload();
        QCOMPARE(ownTopLevel(), (std::vector<int64_t>{card, bank, cash}));
        // On: a child of the target, placed before it among the target's siblings.
        select({cash});
        QVERIFY(frame->TreeView->simulateDrop(*frame->TreeView, bank, kit::DropPos::On));
        QCOMPARE(book->doc->accounts->GetAccount(cash).parentId(), bank);
        QCOMPARE(user()->rowOrder[cash] + 1, user()->rowOrder[bank]);
        // Three drops but one action: the two that just reorder change the user's rowOrder and are
        // not counted, while the new parent of Cash is.
        QCOMPARE(book->actions(), size_t(1));
    }

    void dropOntoADescendantIsRefusedWhole() {
        frame->TreeView->expandAll();
        // Cash could go under Visa by itself. It is dragged along to show that one impossible
        // account stops the others as well.
        select({card, book->cash});
        const auto orderBefore = user()->rowOrder;
        kit::MessageBox::setNextAnswer(kit::Ok);
        // The drop returns true although nothing moves: it was handled, by an error message, which
        // is why an answer is prepared above.
        QVERIFY(frame->TreeView->simulateDrop(*frame->TreeView, visa, kit::DropPos::On));
        QCOMPARE(kit::MessageBox::shown().back().icon, kit::Icon::Error);
        QCOMPARE(book->doc->accounts->GetAccount(card).parentId(), int64_t(0));
        QCOMPARE(book->doc->accounts->GetAccount(book->cash).parentId(), int64_t(0));
        // The stored order is unchanged too, so the refusal has to come before anything is
        // written.
        QCOMPARE(user()->rowOrder, orderBefore);
        QCOMPARE(book->actions(), size_t(0));
    }

    void transactionsDroppedOnAnAccountMoveTheirSide() {
        // The four entries cover the cases of a drop: an expense with a source account, an income
        // with a destination, a transfer with both, and a template known just by an occurrence.
        const int64_t expense = book->transaction(DayTime::today(), 7, "tea", book->cash);
        const int64_t income = book->transaction(DayTime::today(), 9, "gift", 0);
        moxel::Transaction transfer;
        transfer.sourceAccountId = book->cash;
        transfer.destinationAccountId = book->bank;
        transfer.sourceAmount = transfer.destinationAmount = 3;
        transfer.date = DayTime{DayTime::today(), 0};
        const int64_t move = book->doc->transactions->add(transfer);
        moxel::Transaction t;
        t.description = "rent";
        t.sourceAccountId = book->cash;
        t.sourceAmount = 500;
        moxel::Schedule rule;
        rule.kind = 4;
        rule.start = DayTime::today();
        const int64_t rent = book->doc->transactions->addTemplate(t, rule);
        QVERIFY(expense && income && move && rent);
        book->doc->storage->clearUndoRedo();

        // A register-like source: rows of the transactions and an occurrence of the template.
        kit::NodeTreeView source;
        source.columns().add({401, "Description"});
        auto root = std::make_shared<moxel::Node>(0, 0);
        for (int64_t id : {expense, income, move})
            root->children.push_back(std::make_shared<moxel::Node>(
                std::make_shared<moxel::Transaction>(book->doc->transactions->get(id))));
        auto occurrence = std::make_shared<moxel::Transaction>(t);
        occurrence->setTemplateId(rent);
        // The occurrence is not stored as a transaction, and its row id of 999999 leads nowhere.
        // The drop has to reach the template through the entry's template id.
        auto occurrenceRow = std::make_shared<moxel::Node>(moxel::EntryType::kTransaction, 999999);
        occurrenceRow->entry = occurrence;
        root->children.push_back(occurrenceRow);
        // The tree shows visibleChildren, so a root built by hand must fill them as well as
        // children.
        for (const auto& r : root->children) root->visibleChildren.push_back(r);
        source.setRoot(root);
        // Needed to have the four rows selected at the same time.
        source.setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (int i = 0; i < 4; ++i)
            source.selectionModel()->select(source.model()->index(i, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Transactions go only onto an account row.
        QVERIFY(!frame->TreeView->simulateDrop(source, card, kit::DropPos::Below));
        QVERIFY(frame->TreeView->simulateDrop(source, card, kit::DropPos::On));
        QCOMPARE(book->doc->transactions->get(expense).sourceAccountId, card);
        QCOMPARE(book->doc->transactions->get(income).destinationAccountId, card);
        QCOMPARE(book->doc->transactions->get(move).sourceAccountId, book->cash);  // a transfer stays
        // The drop changes the template itself, not a copy for the one occurrence.
        QCOMPARE(book->doc->transactions->getTemplate(rent).transaction.sourceAccountId, card);
        // Three entries changed, yet one action, so a single undo takes the whole drop back.
        QCOMPARE(book->actions(), size_t(1));
    }

    void aSplitDroppedOnAnAccountMovesItsMembersInOneStep() {
        const int64_t tea = book->transaction(DayTime::today(), 7, "tea", book->cash);
        const int64_t gift = book->transaction(DayTime::today(), 9, "gift", 0);
        moxel::Transaction transfer;
        transfer.sourceAccountId = book->cash;
        // Unlike the transfer in the test before, this one already ends at the account the split
        // is dropped on.
        transfer.destinationAccountId = card;
        transfer.sourceAmount = transfer.destinationAmount = 3;
        transfer.date = DayTime{DayTime::today(), 0};
        const int64_t toCard = book->doc->transactions->add(transfer);
        const int64_t splitId = book->doc->transactions->makeGroup({tea, gift, toCard}, "trip");
        QVERIFY(splitId);
        book->doc->storage->clearUndoRedo();

        kit::NodeTreeView source;
        source.columns().add({401, "Description"});
        auto root = std::make_shared<moxel::Node>(0, 0);
        // The row stands for the split and has the members as its children. Only this row is
        // selected below, so the members must be moved by way of the split.
        auto splitRow = std::make_shared<moxel::Node>(moxel::EntryType::kSplit, splitId);
        for (int64_t id : {tea, gift, toCard}) {
            auto member = std::make_shared<moxel::Node>(
                std::make_shared<moxel::Transaction>(book->doc->transactions->get(id)));
            splitRow->children.push_back(member);
            splitRow->visibleChildren.push_back(member);
        }
        root->children.push_back(splitRow);
        root->visibleChildren.push_back(splitRow);
        source.setRoot(root);
        source.selectionModel()->select(source.model()->index(0, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);

        QVERIFY(frame->TreeView->simulateDrop(source, card, kit::DropPos::On));
        // The split carries an account of its own, which has to follow its members.
        QCOMPARE(book->doc->splits->get(splitId).accountId, card);
        QCOMPARE(book->doc->transactions->get(tea).sourceAccountId, card);
        QCOMPARE(book->doc->transactions->get(gift).destinationAccountId, card);
        // Moving the transfer's side would make it run from and to the card: it stays as it was.
        const moxel::Transaction kept = book->doc->transactions->get(toCard);
        QCOMPARE(kept.sourceAccountId, book->cash);
        QCOMPARE(kept.destinationAccountId, card);
        QCOMPARE(book->actions(), size_t(1));

        // One undo must bring back both sides, the source of the expense and the destination of
        // the income.
        book->doc->storage->undo();
        QCOMPARE(book->doc->transactions->get(tea).sourceAccountId, book->cash);
        QCOMPARE(book->doc->transactions->get(gift).destinationAccountId, book->cash);
    }
};

QTEST_MAIN(AccountsFrameTest)
#include "AccountsFrameTest.moc"
