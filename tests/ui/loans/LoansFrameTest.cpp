// The loans page over a real book, as a user sees it: loans by direction with their total, paid
// loans faint or hidden, grouping by payee and a drop onto a payee, delete as one undo step, a
// hidden page catching up when shown; and the repayments panel following the focused loan in the
// loan's currency, with a new repayment preset with the loan.

#include <QAction>
#include <QHeaderView>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include "../calendar/SampleBook.h"
#include "accounts/Currencies.h"
#include "kit/ButtonedEdit.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/NotificationCenter.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/TestMode.h"
#include "kit/Theme.h"
#include "plans/Loans.h"
#include "services/AppSettings.h"
#include "store/VersionHistory.h"
#include "ui/common/ResourcesForm.h"
#include "ui/loans/LoansFrame.h"
#include "ui/register/TransactionsFrame.h"
#include "ui/transactions/EditTransactionForm.h"

// Each test drives a real TFrameLoans over a fresh SampleBook. Test data goes straight into the
// document through loan() or the transactions store, so the page learns of it only when reload()
// sends DataChanged and lets events run. After that the tests press the page's own actions or
// select rows, and read the outcome from the tree's nodes, the repayments panel, the stored
// document and the settings file. Results that arrive through the event loop are awaited with QTRY
// macros, while plain comparisons right after a trigger demand that the page has already rebuilt
// its rows.
class LoansFrameTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SampleBook> book;
    // Declared after the book so that it is destroyed first, as the page works on the document
    // that the book holds.
    std::unique_ptr<TFrameLoans> frame;

    // Stores a loan without telling the page, so call reload() before looking for its row. Zero
    // for the payee or account leaves the loan without one, while zero for the currency means the
    // book's own. The amount to pay equals the amount, so no interest enters the figures the tests
    // expect.
    int64_t loan(const std::string& title, double amount, bool borrowed, int64_t payee = 0,
                 bool paid = false, int64_t account = 0, int64_t currency = 0) {
        moxel::Loan l;
        l.title = title;
        l.amount = amount;
        l.amountToPay = amount;
        l.isBorrowed = borrowed ? 1 : 0;
        l.payeeId = payee;
        l.isPaid = paid ? 1 : 0;
        l.accountId = account;
        l.currencyId = currency ? currency : book->currency;
        return book->doc->loans->add(l);
    }
    // Storage may still hand out a deleted entry marked kRemoved, so both that mark and a null
    // result count as gone.
    bool live(int64_t id) {
        auto stored = book->doc->storage->getLoan(id);
        return stored && stored->status() != moxel::Status::kRemoved;
    }
    // The second pass lets work that was queued while handling the first one run before the test
    // reads the tree.
    void reload() {
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    QModelIndex indexOf(int64_t id) { return frame->TreeView->nodes().indexOfId(id); }
    // Finds a cell by the column's tag instead of its position, so the result does not depend on
    // column order. It returns the text as displayed; a loan that has no row gives an empty
    // string.
    QString cell(int64_t id, int tag) {
        const QModelIndex index = indexOf(id);
        return index.sibling(index.row(), frame->TreeView->columns().logicalOf(tag))
            .data()
            .toString();
    }
    moxel::Node* row(int64_t id) { return frame->TreeView->nodes().row(indexOf(id)); }
    // Kinds of the visible top rows, from top to bottom. Negative kinds are the page's own rows:
    // -2 for money lent, -3 for credits taken, -5 for both under one row and -6 for the total.
    std::vector<int64_t> topKinds() {
        std::vector<int64_t> kinds;
        for (const auto& child : frame->RootRow()->visibleChildren) kinds.push_back(child->kind);
        return kinds;
    }
    // Replaces the selection with the given loans. Select is used without Clear, so the rows add
    // up, and the last id also becomes the current row. An empty list leaves nothing selected.
    void select(std::initializer_list<int64_t> ids) {
        auto* selection = frame->TreeView->selectionModel();
        selection->clearSelection();
        for (int64_t id : ids) {
            const QModelIndex index = indexOf(id);
            QVERIFY(index.isValid());
            selection->setCurrentIndex(index,
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // The page reacts to a selection with a delay, hence the wait. It only tells an empty
        // selection from a non-empty one and passes at once if the button already has that state,
        // so tests that need the panel also wait for RepaymentsLoanId().
        QTRY_COMPARE(frame->BtDelete->isEnabled(), ids.size() != 0);
    }
    // The panel may have no root row yet, which counts as zero rows.
    size_t panelRows() {
        return frame->Repayments->RootRow ? frame->Repayments->RootRow->visibleChildren.size() : 0;
    }
    // Gives -100 when the key has not been written, which lets a test prove that the page stored
    // nothing.
    int ini(const char* key) {
        return AppSettings::ReadInteger(AppSettings::GetIniFile(), QString(TFrameLoans::kSection),
                                        QString(key), -100);
    }

  private slots:
    // A function-local static lives until the program ends, so the resources outlast the frames of
    // all the tests.
    void initTestCase() { static TFormResources resources; }
    // The page is shown and awaited here because a hidden page puts off its updates, and the tests
    // would then read old rows.
    void init() {
        kit::setTestMode(true);
        kit::NotificationCenter::instance().reset();
        book = std::make_unique<SampleBook>();
        QVERIFY(book->make());
        frame = std::make_unique<TFrameLoans>(nullptr);
        frame->resize(1100, 700);
        frame->ApplyTexts();
        frame->SetDocument(book->doc);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    }
    void cleanup() {
        // The page goes before the book, since it still refers to the book's document.
        frame.reset();
        book.reset();
        // A test that let a dialog come up without arranging an answer for it fails here, even if
        // its own checks passed.
        QVERIFY(kit::takeUnansweredDialogs().isEmpty());
    }

    void emptyBookShowsOnlyTheTotal() {
        reload();
        QCOMPARE(topKinds(), (std::vector<int64_t>{-6}));
        // Tag 9 is the column that carries the captions of group rows and of the total.
        QCOMPARE(frame->RootRow()->visibleChildren.front()->textCells[9].text,
                 std::string("Total"));
        QVERIFY(frame->BtAdd->isEnabled());
        QVERIFY(!frame->BtDelete->isEnabled());
    }

    void loansSitByDirectionWithTotals() {
        const int64_t lent = loan("To Ann", 500, false);
        const int64_t taken = loan("Mortgage", 1000, true);
        reload();
        QCOMPARE(topKinds(), (std::vector<int64_t>{-2, -3, -6}));
        QCOMPARE(frame->RootRow()->visibleChildren[0]->textCells[9].text,
                 std::string("Money lent"));
        QCOMPARE(frame->RootRow()->visibleChildren[1]->textCells[9].text,
                 std::string("Credits taken"));
        // The thousands separator may or may not be shown, so both forms pass. The sign is checked
        // apart from it: a borrowed amount is shown with a minus, a lent one without.
        QVERIFY(cell(taken, 33014).contains("1,000") || cell(taken, 33014).contains("1000"));
        QVERIFY(cell(taken, 33014).contains("-"));
        QVERIFY(!cell(lent, 33014).contains("-"));
        QCOMPARE(TFrameLoans::CellColor(*row(lent), 33014), Utils::PositiveColor());
        QCOMPARE(TFrameLoans::CellColor(*row(taken), 33014), Utils::TextColor());
        const moxel::Node& total = *frame->RootRow()->visibleChildren[2];
        QCOMPARE(total.numberCells.find(33014) != total.numberCells.end(), true);
        // Lent money counts as plus and borrowed money as minus: 500 - 1000 = -500.
        QCOMPARE((*total.numberCells.find(33014)).second, -500.0);
        // Group rows are open and stay open.
        QVERIFY(frame->TreeView->isExpanded(frame->TreeView->model()->index(0, 0)));
        QVERIFY(!frame->TreeView->hooks().canCollapse(*frame->RootRow()->visibleChildren[0]));
        // Without the split every loan sits under one row.
        frame->BtCreditsLoans->trigger();
        // No reload() comes in between: the action itself must regroup the rows before trigger()
        // returns. The total row goes too, leaving -5 as the only top row with both loans below
        // it.
        QCOMPARE(topKinds(), (std::vector<int64_t>{-5}));
        QCOMPARE(frame->RootRow()->visibleChildren[0]->textCells[9].text,
                 std::string("Debtors and Creditors"));
        QCOMPARE(frame->RootRow()->visibleChildren[0]->visibleChildren.size(), size_t(2));
        QCOMPARE(ini("GroupCreditsAndLoans"), 0);
        // Loans are leaves: their repayments belong to the panel.
        QCOMPARE(frame->TreeView->model()->rowCount(indexOf(taken)), 0);
    }

    void paidLoansAreFaintOrHidden() {
        const int64_t paid = loan("Old", 300, true, 0, true);
        loan("Open", 400, true);
        reload();
        QVERIFY(row(paid));
        // The paid loan is borrowed as well, but being paid decides its colour, also in the title
        // column.
        QCOMPARE(TFrameLoans::CellColor(*row(paid), 9), Utils::FaintTextColor());
        frame->BtPaidLoans->trigger();
        QCOMPARE(ini("ShowPaidLoans"), 0);
        // The row must be gone as soon as the action returns, and the second trigger must bring it
        // back in the same way.
        QVERIFY(!indexOf(paid).isValid());
        frame->BtPaidLoans->trigger();
        QVERIFY(indexOf(paid).isValid());
    }

    void searchKeepsMatchingLoansAndTheTotal() {
        const int64_t car = loan("Car", 300, true);
        const int64_t flat = loan("Flat", 400, true);
        reload();
        // Lower-case "car" has to find "Car", so the search ignores case. Both loans are borrowed,
        // so -3 stays while one of them matches and disappears when none does; the total row stays
        // in either case.
        frame->EdSearch->setText("car");
        QVERIFY(indexOf(car).isValid());
        QVERIFY(!indexOf(flat).isValid());
        QCOMPARE(topKinds(), (std::vector<int64_t>{-3, -6}));
        frame->EdSearch->setText("nothing like it");
        QCOMPARE(topKinds(), (std::vector<int64_t>{-6}));
    }

    void loanDraggedOntoAPayee() {
        // Kind 7 is the directory of payees, the same number that GroupKind() reports once
        // BtPayees is on.
        const int64_t bank = book->category("Bank", 7);
        const int64_t friendPayee = book->category("Friend", 7);
        const int64_t car = loan("Car", 300, true, bank);
        const int64_t flat = loan("Flat", 400, true);
        // Adding the categories and loans may leave undo steps of its own. Clearing them here
        // makes book->actions() count the drop alone.
        book->doc->storage->clearUndoRedo();
        reload();
        frame->BtPayees->trigger();
        QCOMPARE(frame->GroupKind(), int64_t(7));
        QCOMPARE(AppSettings::ReadInt64(AppSettings::GetIniFile(),
                                        QString(TFrameLoans::kSection), QStringLiteral("GroupBy"), -1),
                 int64_t(7));
        QVERIFY(indexOf(bank).isValid());
        // With grouping by payee on, a loan's parent row is its payee, identified by the
        // category's id.
        QCOMPARE(row(car)->parent->id, bank);
        select({flat});
        QVERIFY(frame->TreeView->simulateDrop(*frame->TreeView, bank, kit::DropPos::On));
        // The drop is accepted first and the loan changed afterwards, so the stored payee is
        // awaited, not read at once.
        QTRY_COMPARE(book->doc->loans->get(flat).payeeId, bank);
        QCOMPARE(book->actions(), size_t(1));
        // Onto another loan under a payee row: that payee's loan.
        reload();
        select({flat});
        Q_UNUSED(friendPayee);
        QVERIFY(indexOf(car).isValid());
        // The target is a loan row this time, so the page has to take the payee from that loan:
        // Car belongs to the bank.
        QVERIFY(frame->TreeView->simulateDrop(*frame->TreeView, car, kit::DropPos::On));
        QTRY_COMPARE(book->doc->loans->get(flat).payeeId, bank);
    }

    // A row of another list never moves here: entries stay within their own directory.
    void categoryOntoAnotherDirectoryIsRefused() {
        const int64_t bank = book->category("Bank", 7);
        // Bank lies in directory 7 and Food in directory 4, so dropping one onto the other would
        // cross directories.
        const int64_t food = book->category("Food", 4);
        loan("Car", 300, true, bank);
        book->doc->storage->clearUndoRedo();
        reload();
        frame->BtPayees->trigger();
        moxel::Node* target = row(bank);
        QVERIFY(target);
        // The drop is built by hand, with the page's own tree as its source, because Food has no
        // row on this page that could be dragged.
        kit::DropInfo drop{frame->TreeView, {{moxel::EntryType::kCategory, food}}, target,
                           kit::DropPos::On};
        // The answer must be set before the drop, as the refusal opens a message box during the
        // call.
        kit::MessageBox::setNextAnswer(kit::Ok);
        frame->TreeViewDragDrop(drop);
        // A category at the top of a directory has the directory's number as its parent, so 4
        // means that Food has not moved. No undo step may appear either.
        QCOMPARE(book->doc->categories->get(food).parentId(), int64_t(4));
        QCOMPARE(book->actions(), size_t(0));
        QVERIFY(!kit::MessageBox::shown().empty());
        // Without a source tree (no rows of ours), nothing is accepted.
        kit::DropInfo foreign{nullptr, {{moxel::EntryType::kLoan, 1}}, target, kit::DropPos::On};
        QVERIFY(!frame->TreeViewDragOver(foreign));
    }

    void deleteIsOneUndoStep() {
        // Car has an account, which gives it an opening transaction; Flat has none. The deletion
        // therefore covers two loans and one transaction.
        const int64_t car = loan("Car", 300, true, 0, false, book->cash);
        const int64_t flat = loan("Flat", 400, false);
        // The id is read before the deletion, while the loan can still be looked up.
        const int64_t opening = book->doc->loans->get(car).openingTransactionId;
        QVERIFY(opening != 0);
        book->doc->storage->clearUndoRedo();
        reload();
        select({car, flat});
        frame->BtDeleteClick();
        QVERIFY(!live(car));
        QVERIFY(!live(flat));
        auto entry = book->doc->storage->getEntry(moxel::EntryType::kTransaction, opening);
        // The opening transaction has to go with its loan; a missing entry and one marked kRemoved
        // both count.
        QVERIFY(!entry || entry->status() == moxel::Status::kRemoved);
        QCOMPARE(book->actions(), size_t(1));
        book->doc->storage->undo();
        QVERIFY(live(car));
        QVERIFY(live(flat));
        // The entry is fetched again, since the pointer from before the undo may be null or show
        // the earlier state.
        entry = book->doc->storage->getEntry(moxel::EntryType::kTransaction, opening);
        QVERIFY(entry && entry->status() != moxel::Status::kRemoved);
    }

    void hiddenPageCatchesUpWhenShown() {
        reload();
        frame->hide();
        const int64_t car = loan("Car", 300, true);
        reload();
        // DataChanged has been delivered by now, but a hidden page keeps its old rows and must
        // rebuild them only after show().
        QVERIFY(!indexOf(car).isValid());
        frame->show();
        QTRY_VERIFY(indexOf(car).isValid());
    }

    void repaymentsFollowTheFocusedLoan() {
        const auto currencies = book->doc->storage->listAllEntries(moxel::EntryType::kCurrency);
        QVERIFY(currencies.size() > 1);
        // Car gets this currency while Flat keeps the book's, so the symbol looked for below is
        // the one of the loan's currency.
        const int64_t other = currencies[1]->id();
        const std::string symbol = book->doc->currencies->get(other).symbol;
        QVERIFY(!symbol.empty());
        const int64_t car = loan("Car", 300, true, 0, false, 0, other);
        const int64_t flat = loan("Flat", 400, true);
        moxel::Transaction t;
        t.sourceAccountId = book->cash;
        t.sourceAmount = 25;
        t.date = moxel::DayTime{moxel::DayTime::today(), 0};
        t.description = "first repayment";
        t.setLoanId(car);
        QVERIFY(book->doc->transactions->add(t) != 0);
        reload();
        select({car});
        QTRY_COMPARE(frame->RepaymentsLoanId(), car);
        QVERIFY(panelRows() >= 1);
        bool found = false;
        for (const auto& child : frame->Repayments->RootRow->visibleChildren) {
            // Text cells are keyed by column tag, and 403 is the repayment's amount. One row with
            // the symbol is enough, as the panel may hold other rows too.
            const auto text = child->textCells.find(403);
            if (text != child->textCells.end() &&
                (*text).second.text.view().find(symbol) != std::string_view::npos)
                found = true;
        }
        QVERIFY(found);
        QVERIFY(frame->BtAddTransaction->isEnabled());
        QVERIFY(frame->BtExportTransactions->isEnabled());
        // Two loans: the panel empties and its commands go.
        select({car, flat});
        QTRY_COMPARE(frame->RepaymentsLoanId(), int64_t(0));
        QCOMPARE(panelRows(), size_t(0));
        QVERIFY(!frame->BtAddTransaction->isEnabled());
        QVERIFY(!frame->BtExportTransactions->isEnabled());
        // A group row: empty as well.
        frame->TreeView->setCurrentIndex(frame->TreeView->model()->index(0, 0));
        // RepaymentsLoanId() is already 0 from the step before, so waiting for it would prove
        // nothing. BtDelete goes from enabled to disabled, which shows that the page has taken in
        // the new selection.
        QTRY_COMPARE(frame->BtDelete->isEnabled(), false);
        QCOMPARE(frame->RepaymentsLoanId(), int64_t(0));
    }

    // The repayments' amounts are shown whole in the side panel, at font size 11 too: with no
    // width of the user's, the panel is as wide as its figures need while the loans list keeps
    // room for its own; a width the user chose is kept (the list then scrolls sideways), and
    // widening it by itself writes no setting.
    void theRepaymentsAmountsAreShownWhole() {
        const int64_t car = loan("Car loan for the family", 1'840'000.55, true);
        loan("Money lent to a friend", 25'000, false);
        moxel::Transaction t;
        t.sourceAccountId = book->cash;
        t.sourceAmount = 120'000;
        t.date = moxel::DayTime{moxel::DayTime::today(), 0};
        t.description = "Monthly repayment of the car loan, with its interest";
        t.setLoanId(car);
        QVERIFY(book->doc->transactions->add(t) != 0);
        // A column is whole when it exists, is not hidden, is not scrolled off to the left and
        // ends within the viewport. For example, a column at 120 with a width of 90 needs a
        // viewport of at least 210.
        const auto whole = [](kit::NodeTreeView& view, int tag) {
            const int column = view.columns().logicalOf(tag);
            const QHeaderView& header = *view.header();
            return column >= 0 && !header.isSectionHidden(column) &&
                   header.sectionViewportPosition(column) >= 0 &&
                   header.sectionViewportPosition(column) + header.sectionSize(column) <=
                       view.viewport()->width();
        };
        // The repayments' amounts, and the loans list's remainders beside them.
        const auto amountWhole = [&] {
            return whole(*frame->Repayments->TreeView, 403) && whole(*frame->TreeView, 2056);
        };
        for (const int size : {10, 11}) {
            AppSettings::SetFontSize(AppSettings::GetIniFile(), size);
            // The font size is only a setting until ApplyTexts() runs; the reload and the
            // selection then make the page fit its columns with the new font.
            frame->ApplyTexts();
            reload();
            select({car});
            QTRY_COMPARE(frame->RepaymentsLoanId(), car);
            QTRY_VERIFY2(
                amountWhole(),
                qPrintable(
                    QString("font %1, panel %2").arg(size).arg(frame->TransactionsPanel->width())));
            // Still the default of ini(), so the panel has been widened without storing a width.
            QCOMPARE(ini("PanelWidth"), -100);
        }
        // The user's own width stays.
        frame->TransactionsSplitter->setSizes({900, 200});
        // QSplitter does not emit splitterMoved for setSizes(), so the handler that stores the
        // user's width is called directly.
        frame->TransactionsSplitterMoved();
        QCOMPARE(ini("PanelWidth"), 200);
        // Dropping the selection and making it again fills the panel anew, which is when it could
        // be widened; the stored 200 must win.
        select({});
        select({car});
        QTRY_COMPARE(frame->RepaymentsLoanId(), car);
        QCOMPARE(frame->TransactionsPanel->width(), 200);
        // The font size is kept in the settings and not in the frame, so it is put back for
        // whatever runs next.
        AppSettings::SetFontSize(AppSettings::GetIniFile(), 10);
    }

    void newRepaymentIsPresetWithTheLoan() {
        const int64_t car = loan("Car", 300, true);
        reload();
        select({car});
        // Stays -1 if no dialog opens or if it is not the transaction editor, so the final
        // comparison fails in both cases.
        int64_t preset = -1;
        // The handler must be in place before the click, since the click opens the dialog and
        // waits for its result. Rejected closes it without storing a repayment.
        kit::setNextModalHandler([&preset](QDialog& shown) {
            if (auto* editor = qobject_cast<TFormEditTransaction*>(&shown))
                preset = editor->EditedTransaction().loanId();
            return int(QDialog::Rejected);
        });
        frame->BtAddTransaction->click();
        QCOMPARE(preset, car);
    }

    // The "Paid" column of a loan with repayments: one stored with its amount to pay, one
    // entered through the page's own "Add transaction" by typing the amount and pressing OK.
    void paidColumnShowsTheRepayments() {
        const int64_t car = loan("Car", 1000, true, 0, false, book->bank);
        moxel::Transaction t;
        t.sourceAccountId = book->cash;
        t.sourceAmount = 250;
        t.setAmountToPay(250);
        t.date = moxel::DayTime{moxel::DayTime::today(), 0};
        t.setLoanId(car);
        QVERIFY(book->doc->transactions->add(t) != 0);
        reload();
        const QString paid = cell(car, 418);
        // Column 418 is what has been paid and 2056 what remains: 1000 - 250 = 750.
        QVERIFY2(paid.contains("250"), qPrintable(paid));
        QVERIFY2(paid.contains("-"), qPrintable(paid));
        QVERIFY2(cell(car, 2056).contains("750"), qPrintable(cell(car, 2056)));

        select({car});
        kit::setNextModalHandler([](QDialog& shown) {
            auto* editor = qobject_cast<TFormEditTransaction*>(&shown);
            if (!editor)
                return int(QDialog::Rejected);
            // Real key events go through the field's own editing code, and selecting everything
            // first makes "100" replace the text already there.
            editor->EdWithdrawAmount->setFocus();
            editor->EdWithdrawAmount->selectAll();
            QTest::keyClicks(editor->EdWithdrawAmount, "100");
            editor->BtOk->click();
            // The editor's own result is passed on, so the page sees an accepted dialog only if OK
            // really accepted the input.
            return editor->result();
        });
        frame->BtAddTransaction->click();
        // There is no reload() here: the page has to notice the new repayment by itself. Paid
        // becomes 250 + 100 = 350 and the remainder 1000 - 350 = 650.
        QTRY_VERIFY2(cell(car, 418).contains("350"), qPrintable(cell(car, 418)));
        QVERIFY2(cell(car, 2056).contains("650"), qPrintable(cell(car, 2056)));
    }

    void panelSwitchesAndHides() {
        QVERIFY(!frame->PanelAtBottom());
        // The top panel belongs to the side position only; moving the panel to the bottom hides
        // it.
        QVERIFY(frame->RepaymentsTopPanel->isVisible());
        frame->BtSwitchLegendPanelClick();
        QVERIFY(frame->PanelAtBottom());
        QVERIFY(!frame->RepaymentsTopPanel->isVisible());
        QCOMPARE(ini("PanelPosition"), 1);
        frame->BtRepayments->trigger();
        QVERIFY(!frame->TransactionsPanel->isVisible());
        QCOMPARE(ini("PanelVisible"), 0);
        // A new page opens as the user left it.
        TFrameLoans again(nullptr);
        again.SetDocument(book->doc);
        QVERIFY(again.PanelAtBottom());
        QVERIFY(!again.BtRepayments->isChecked());
        // Sizes that are too small are raised to 150, so a stored 20 cannot leave the panel almost
        // invisible; 400 passes unchanged.
        QCOMPARE(TFrameLoans::PanelSize(20), 150);
        QCOMPARE(TFrameLoans::PanelSize(400), 400);
    }
};

QTEST_MAIN(LoansFrameTest)
#include "LoansFrameTest.moc"
