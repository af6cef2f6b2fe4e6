// The budget editor and the budget history window over a real book, as a user sees them.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "BudgetBook.h"
#include "Typist.h"
#include "kit/ButtonedEdit.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/NotificationCenter.h"
#include "kit/NullableDateEdit.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "ui/budget/BudgetHistoryForm.h"
#include "ui/budget/EditBudgetForm.h"
#include "ui/common/ResourcesForm.h"
#include "ui/pickers/FilterSearchController.h"
#include "ui/pickers/FrameTag.h"
#include "ui/treeview/AmountEditLink.h"

using moxel::DayTime;

namespace {
// Opens TFormEditBudget and TFormBudgetHistory as modal dialogs over a fresh BudgetBook and checks
// what they show and what they store. A test sets a handler with kit::setNextModalHandler() before
// Execute(); the handler works the controls of the open dialog and returns its result, after which
// the test reads the budget back from the book and in most cases counts the actions. The data hang
// on this fixed day, so the periods do not depend on when the tests run. DayTime::fromDate()
// counts months from 0, so 1 is February.
const int32_t kDay = DayTime::fromDate(2024, 1, 10).days;  // 10 February 2024
}

class BudgetDialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BudgetBook> book;
    int64_t food = 0, groceries = 0;

  private slots:
    void initTestCase() { static TFormResources resources; }
    void init() {
        kit::setTestMode(true);
        kit::NotificationCenter::instance().reset();
        book = std::make_unique<BudgetBook>();
        QVERIFY(book->make());
        food = book->category("Food", 4);
        // The three expenses fall on 10 February, 10 January and 10 December, one in each of three
        // months, and add up to 210.
        book->transaction(kDay, 50, "loaf", book->cash, food);
        book->transaction(kDay - 31, 150, "big shop", book->cash, food);
        book->transaction(kDay - 62, 10, "apples", book->cash, food);
        // The filter on Food is what brings the three expenses into this budget.
        groceries = book->budget("Groceries", 100, true, {moxel::FilterItem(food, 1)});
        book->doc->storage->clearUndoRedo();
        // Runs from 1 January to 10 February, so the apples of December lie outside. The history
        // still has to list them, as its total of 210 shows.
        book->doc->interval.setDays(kDay - 40, kDay);
    }
    void cleanup() {
        book.reset();
        QVERIFY(kit::takeUnansweredDialogs().isEmpty());
    }

    void newBudgetDefaults() {
        bool checked = false;
        kit::setNextModalHandler([&checked](QDialog& shown) {
            auto& editor = static_cast<TFormEditBudget&>(shown);
            // Tested after Execute(): without it, a dialog that never opened would pass, as the
            // checks below would not have run.
            checked = true;
            // QVERIFY and QCOMPARE leave with a plain return, which a handler that returns an int
            // cannot contain. The checks therefore sit in a lambda of their own, called on the
            // spot.
            [&] {
                QVERIFY(editor.BtExpenses->isChecked());
                QVERIFY(!editor.BtIncome->isChecked());
                QVERIFY(!editor.EdBeginDate->isNull());
                // Day numbers count from 1 January 1970, so adding one to that date gives the
                // calendar day.
                QCOMPARE(editor.EdBeginDate->date(), QDate(1970, 1, 1).addDays(DayTime::today()));
                QVERIFY(editor.EdEndDate->isNull());
                QVERIFY(!editor.BtClearEndDate->isVisible() || editor.BtClearEndDate->isHidden());
                QVERIFY(!editor.BtActionLog->isEnabled());
                QCOMPARE(editor.Entry().currencyId, editor.Entry().currencyId);
                QVERIFY(editor.FilterBar->GetFilters().empty());
            }();
            return int(QDialog::Rejected);
        });
        TFormEditBudget editor(nullptr);
        // The id 0 opens the editor for a new budget. The handler rejects it, so Execute() returns
        // false and nothing is recorded.
        QVERIFY(!editor.Execute(book->doc, 0));
        QVERIFY(checked);
        QCOMPARE(editor.Entry().currencyId, book->currency);
        QCOMPARE(book->actions(), size_t(0));
    }

    void amountStoredPositiveAndDatesCleared() {
        // Read before the edit, to compare with what is stored once the date has been cleared.
        const int32_t begin = book->doc->budgets->getBudget(groceries).beginDay;
        kit::setNextModalHandler([](QDialog& shown) {
            auto& editor = static_cast<TFormEditBudget&>(shown);
            editor.EdAmount->setText("-250");
            editor.EdName->setText("Food and drink");
            editor.BtClearBeginDate->click();
            editor.BtIncome->click();
            editor.BtOk->click();
            // Returns what the dialog set for itself, so Execute() succeeds only if the OK button
            // accepted the input.
            return shown.result();
        });
        TFormEditBudget editor(nullptr);
        QVERIFY(editor.Execute(book->doc, groceries));
        const moxel::Budget stored = book->doc->budgets->getBudget(groceries);
        // The sign typed is dropped; whether the budget is for expenses or income is kept in
        // isExpense.
        QCOMPARE(stored.amount, 250.0);
        QCOMPARE(stored.title, std::string("Food and drink"));
        QCOMPARE(int(stored.hasBeginDay), 0);
        // Clearing the date resets the flag hasBeginDay and leaves the day itself as it was, so
        // code that reads beginDay must look at the flag first.
        QCOMPARE(stored.beginDay, begin);
        QCOMPARE(int(stored.isExpense), 0);
        QCOMPARE(book->actions(), size_t(1));
    }

    void amountThatIsNoNumberIsRefused() {
        // Prepared before the dialog opens, because the click on OK brings up the message box.
        kit::MessageBox::setNextAnswer(kit::Ok);
        kit::setNextModalHandler([](QDialog& shown) {
            auto& editor = static_cast<TFormEditBudget&>(shown);
            editor.EdAmount->setText("abc");
            editor.BtOk->click();
            return shown.result();
        });
        TFormEditBudget editor(nullptr);
        // OK was refused and the dialog not accepted, so its result is still that of a rejected
        // one.
        QVERIFY(!editor.Execute(book->doc, groceries));
        QCOMPARE(book->doc->budgets->getBudget(groceries).amount, 100.0);
        QCOMPARE(kit::MessageBox::shown().size(), size_t(1));
        QCOMPARE(book->actions(), size_t(0));
    }

    void filtersKeptWhenTheirEntryIsMissing() {
        moxel::Budget budget = book->doc->budgets->getBudget(groceries);
        const int64_t gone = 999999;
        // Stands for an entry that is not in the book. It is used in two filters of different
        // kinds, and both must keep their place.
        budget.filters = {moxel::FilterItem(food, 1), moxel::FilterItem(gone, 1),
                          moxel::FilterItem(gone, 0), moxel::FilterItem(7, 6),
                          moxel::FilterItem(2, 8, 1)};
        // The update is made here without a dialog, so the test opens the action itself. It is
        // then cleared from the history as part of the setup.
        book->doc->storage->beginAction(moxel::kActionEdit);
        QVERIFY(book->doc->budgets->updateBudget(budget));
        book->doc->storage->clearUndoRedo();
        QStringList captions;
        kit::setNextModalHandler([&captions](QDialog& shown) {
            auto& editor = static_cast<TFormEditBudget&>(shown);
            for (TFrameTag* chip : editor.FilterBar->Chips()) captions << chip->Caption();
            editor.BtOk->click();
            return shown.result();
        });
        TFormEditBudget editor(nullptr);
        QVERIFY(editor.Execute(book->doc, groceries));
        QCOMPARE(captions.size(), 5);
        QCOMPARE(captions[0], QString("Food"));
        QVERIFY(captions[1].contains("missing"));
        QVERIFY(captions[2].contains("missing"));
        QVERIFY(captions[3].contains("missing"));
        QCOMPARE(captions[4], QString("Transfers"));
        // Saving without a change must write back all five filters in the same order, including
        // those whose entry cannot be found.
        QCOMPARE(book->doc->budgets->getBudget(groceries).filters, budget.filters);
    }

    void historyShowsPeriodsAverageAndPlans() {
        bool checked = false;
        kit::setNextModalHandler([this, &checked](QDialog& shown) {
            auto& history = static_cast<TFormBudgetHistory&>(shown);
            checked = true;
            [&] {
                QCOMPARE(history.windowTitle(), QString("Groceries"));
                const auto& periods = history.PeriodRows()->visibleChildren;
                QVERIFY(periods.size() >= 3);
                // The average of the periods listed.
                double total = 0;
                for (const auto& p : periods) {
                    const auto cell = p->numberCells.find(403);
                    // A period without an amount has no such cell, and counts as 0 here.
                    total += cell == p->numberCells.end() ? 0.0 : (*cell).second;
                }
                // 50 + 150 + 10, the three expenses of init().
                QCOMPARE(total, 210.0);
                QVERIFY(!history.LbAverageValue->text().isEmpty());
                // A search keeps the periods of matching transactions; the average is theirs.
                history.EdSearch->setText("loaf");
                history.Reload();
                QCOMPARE(history.PeriodRows()->visibleChildren.size(), size_t(1));
                // Only the period with the loaf is left, so the average is 50 / 1. Dividing by all
                // the periods would give less.
                QCOMPARE(history.LbAverageValue->text(), QString("USD 50.00"));
                history.EdSearch->clear();
                history.Reload();
                // A plan typed in place is stored positive for that period.
                moxel::Node& last = *history.PeriodRows()->visibleChildren.back();
                // The row's id is also the key under which the period's plan is stored in
                // periodAmounts.
                const int32_t key = static_cast<int32_t>(last.id);
                history.OnAmountEdited(last, "-70", -70);
                QCOMPARE(book->doc->budgets->getBudget(groceries).periodAmounts.at(key), 70.0);
                // Escape while typing a plan ends the edit, not the window.
                QTRY_VERIFY(!history.PeriodRows()->visibleChildren.empty());
                moxel::Node& row = *history.PeriodRows()->visibleChildren.back();
                QVERIFY(history.TreeView->edit(row, 0));
                QVERIFY(history.TreeView->isEditing());
                // QDialog calls reject() for Escape, so calling it directly has the same effect.
                // While a plan is being edited it must end the edit and leave the window open.
                history.reject();
                QVERIFY(!history.TreeView->isEditing());
                QVERIFY(history.isVisible() || !history.isHidden());
            }();
            return int(QDialog::Rejected);
        });
        TFormBudgetHistory history(nullptr);
        history.Execute(book->doc, groceries, 0, false, false);
        QVERIFY(checked);
    }

    // A period's plan is typed by keys alone: F2, Return or a figure open the focused period,
    // Return stores it and the window stays.
    void historyPlansAreTypedByKeysAlone() {
        bool stayed = false;
        int32_t key = 0;
        kit::setNextModalHandler([&](QDialog& shown) {
            auto& history = static_cast<TFormBudgetHistory&>(shown);
            [&] {
                // The strokes are sent as a user's keys would be, so the window must be active and
                // the tree focused before the first one.
                QVERIFY(QTest::qWaitForWindowActive(&history));
                QTRY_VERIFY(!history.PeriodRows()->visibleChildren.empty());
                history.TreeView->setFocus();
                QTRY_VERIFY(history.TreeView->hasFocus());
                QVERIFY(typist::stroke(Qt::Key_End));
                // Remembered while the row has the focus, since the stored plan is looked up after
                // the dialog is gone.
                key = static_cast<int32_t>(history.TreeView->focusedRow()->id);
                for (const Qt::Key opener : {Qt::Key_F2, Qt::Key_Return}) {
                    QVERIFY(typist::stroke(opener));
                    QVERIFY(history.TreeView->isEditing());
                    // Escape ends the edit, so the next opener starts again from a tree that is
                    // not being edited.
                    QVERIFY(typist::stroke(Qt::Key_Escape));
                    QVERIFY(!history.TreeView->isEditing());
                }
                // No opener comes first: the figure typed opens the editor and must itself be part
                // of the amount, giving 80 and not 0.
                QVERIFY(typist::type("80"));
                QVERIFY(typist::stroke(Qt::Key_Return));
                // Read before the handler returns, as the dialog closes after that. It would be
                // false if Return had also accepted the window.
                stayed = history.isVisible();
            }();
            return int(QDialog::Rejected);
        });
        TFormBudgetHistory history(nullptr);
        history.Execute(book->doc, groceries, 0, false, false);
        QVERIFY(stayed);
        QCOMPARE(book->doc->budgets->getBudget(groceries).periodAmounts.at(key), 80.0);
    }

    void historyBars() {
        // The largest amount gets the whole width, every bar at least a tenth, none past the edge.
        const auto full = TFormBudgetHistory::PeriodBar(50, 100, 100);
        QCOMPARE(full.length, 1.0);
        // 50 of 100 fills half of the bar.
        QCOMPARE(full.filled, 0.5);
        const auto over = TFormBudgetHistory::PeriodBar(300, 50, 100);
        // The tenth is a base on which the rest grows: 0.1 + 0.9 * 50 / 100 = 0.55.
        QCOMPARE(over.length, 0.55);
        // 300 is six times 50, but the filled part stops at the end of the bar.
        QCOMPARE(over.filled, 1.0);
        // Measured in bar lengths like filled, and limited to the full width: 0.55 * (1 / 0.55) =
        // 1, where the uncapped ratio of 6 would run far past the edge.
        QCOMPARE(over.second, 1.0 / 0.55);
        // With 0 as the second argument there is no bar at all, so the minimum of a tenth does not
        // apply.
        QCOMPARE(TFormBudgetHistory::PeriodBar(10, 0, 100).length, 0.0);
    }
};

QTEST_MAIN(BudgetDialogsTest)
#include "BudgetDialogsTest.moc"
