// The accounting page over a real book, as a user sees it: chips from every filter kind, the
// combined filter the visible sub-view gets (chips, then the chosen accounts in ascending id),
// the chips row, clear, saving the chips as a filter set, the view menu and the panel width.

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include "../calendar/SampleBook.h"
#include "accounts/FiltersSet.h"
#include "kit/NodeTreeView.h"
#include "kit/NotificationCenter.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "plans/Budgets.h"
#include "services/AppSettings.h"
#include "store/User.h"
#include "ui/accounting/AccountingView.h"
#include "ui/accounts/AccountsFrame.h"
#include "ui/categories/CategoriesFrame.h"
#include "ui/common/ResourcesForm.h"
#include "ui/filters/EditFiltersForm.h"
#include "ui/pickers/FilterSearchController.h"
#include "ui/register/TransactionsView.h"
#include "ui/reports/ReportsFrame.h"

using moxel::DayTime;

namespace {
// Reduces a filter to (value, kind) pairs in list order, so that one QCOMPARE checks the content
// and the order together. The value comes first: {1, 8} is value 1 of kind 8.
std::vector<std::pair<int64_t, int32_t>> valuesAndKinds(const moxel::FilterList& list) {
    std::vector<std::pair<int64_t, int32_t>> out;
    for (const moxel::FilterItem& item : list) out.emplace_back(item.value, item.kind);
    return out;
}
}  // namespace

// Each test gets its own book and its own shown view from init, and loses both in cleanup, so
// chips, selection and user flags do not leak from one test to the next. Tests act through the
// view's actions and buttons and read back CombinedFilter, the chips or the book.
class AccountingViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SampleBook> book;
    // Declared after the book because members are destroyed in reverse order: the view goes before
    // the document it shows.
    std::unique_ptr<TFrameAccountingView> view;

    // Asks the storage anew at each call rather than keeping a pointer. The result is null if the
    // current user is not a moxel::User, and the tests use it unchecked.
    std::shared_ptr<moxel::User> user() {
        return std::dynamic_pointer_cast<moxel::User>(book->doc->storage->currentUser());
    }
    // Replaces the selection of the accounts tree. The rows are added one by one with Select,
    // which keeps what is selected already, hence the clearing first. The ids must differ, since
    // the wait compares their number with the accounts the view reports. A failed wait leaves only
    // this helper, not the test that called it.
    void selectAccounts(std::initializer_list<int64_t> ids) {
        kit::NodeTreeView& tree = *view->AccountsFrame->TreeView;
        tree.selectionModel()->clearSelection();
        for (int64_t id : ids)
            tree.selectionModel()->select(tree.nodes().indexOfId(id),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTRY_COMPARE(view->SelectedAccounts().size(), ids.size());
    }

  private slots:
    void initTestCase() { static TFormResources resources; }
    void init() {
        kit::setTestMode(true);
        kit::NotificationCenter::instance().reset();
        book = std::make_unique<SampleBook>();
        QVERIFY(book->make());
        book->transaction(DayTime::today() - 1, 100, "pay", 0);
        // Drops the undo steps of the set-up, so the test starts with an empty undo list.
        book->doc->storage->clearUndoRedo();
        view = std::make_unique<TFrameAccountingView>(nullptr);
        view->resize(1100, 700);
        view->SetDocument(book->doc);
        view->ApplyTexts();
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->ShowTransactionsView();
        view->AccountsFrame->Reload();
    }
    // Runs after a failed test too. The editor hook is static and outlives the view, and a test
    // may have left in it a lambda that refers to its own locals, so it is cleared here. The view
    // is released before the book it shows, and a dialog nobody answered fails the test that
    // opened it.
    void cleanup() {
        TFrameAccountingView::OpenFilterSetEditor = nullptr;
        view.reset();
        book.reset();
        QVERIFY(kit::takeUnansweredDialogs().isEmpty());
    }

    void chipsFromEveryFixedKind() {
        QVERIFY(!view->FiltersPanel->isVisible());
        for (QAction* item : {view->BtExpense, view->BtIncome, view->BtTransfer, view->BtLoan,
                              view->BtUncleared, view->BtCleared, view->BtReconciled,
                              view->BtFavorites})
            item->trigger();
        // The pairs stand in the order of the clicks: expense, income and transfer are values 0, 1
        // and 2 of kind 8, loan is 0 of kind 9, uncleared, cleared and reconciled are -1, 0 and 1
        // of kind 6, and favorites is 0 of kind 7.
        QCOMPARE(valuesAndKinds(view->FilterBar->GetFilters()),
                 (std::vector<std::pair<int64_t, int32_t>>{
                     {0, 8}, {1, 8}, {2, 8}, {0, 9}, {-1, 6}, {0, 6}, {1, 6}, {0, 7}}));
        QVERIFY(view->FiltersPanel->isVisible());
        // A chip the bar shows already is not added again.
        view->BtUncleared->trigger();
        QCOMPARE(view->FilterBar->GetFilters().size(), size_t(8));
        view->BtClearFilters->click();
        QVERIFY(view->FilterBar->GetFilters().empty());
        QVERIFY(!view->FiltersPanel->isVisible());
        QVERIFY(view->CombinedFilter().empty());
    }

    void theVisibleViewGetsChipsThenAccountsAscending() {
        view->BtReconciled->trigger();
        // Selected in the opposite order to the one the ids may have; the expected list is built
        // with min and max, so the test holds whichever account got the lower id.
        selectAccounts({book->bank, book->cash});
        const int64_t low = std::min(book->cash, book->bank), high = std::max(book->cash, book->bank);
        QCOMPARE(valuesAndKinds(view->CombinedFilter()),
                 (std::vector<std::pair<int64_t, int32_t>>{{1, 6}, {low, 0}, {high, 0}}));
        QCOMPARE(view->CurrencyId(), book->doc->currencies->defaultCurrency());
        // Switching views hands the shown one the filter of now.
        view->ShowReports();
        QVERIFY(view->ReportsFrame->isVisibleTo(view.get()));
        QVERIFY(!view->TransactionsView->isVisibleTo(view.get()));
        // The chip is added while the reports are shown, so the transactions view must pick it up
        // on the switch back. It lands after {1, 6} and before the accounts, as chips keep their
        // order of adding.
        view->BtExpense->trigger();
        view->ShowTransactionsView();
        QVERIFY(!view->ReportsFrame->isVisibleTo(view.get()));
        QCOMPARE(valuesAndKinds(view->CombinedFilter()),
                 (std::vector<std::pair<int64_t, int32_t>>{{1, 6}, {0, 8}, {low, 0}, {high, 0}}));
        // With accounts only, the chips row stays hidden.
        view->BtClearFilters->click();
        QVERIFY(!view->FiltersPanel->isVisible());
        // Clearing drops the chips but not the selection in the tree, so the two account items
        // remain.
        QCOMPARE(view->CombinedFilter().size(), size_t(2));
    }

    void savingOffersTheChipsOnly() {
        moxel::FilterList handed;
        int calls = 0;
        TFrameAccountingView::OpenFilterSetEditor = [&](QWidget*, TDocument& document,
                                                        const moxel::FilterList& list) {
            // A failed comparison in a lambda returns from the lambda alone; the counter then
            // stays at 0 and the check of the calls fails the test itself.
            QCOMPARE(&document, book->doc.get());
            handed = list;
            ++calls;
        };
        selectAccounts({book->cash});
        view->BtIncome->trigger();
        view->BtSaveFilters->click();
        QCOMPARE(calls, 1);
        // The cash account is selected as well, yet only the income chip {1, 8} may arrive: what
        // is saved is the bar's filter, not the combined one.
        QCOMPARE(valuesAndKinds(handed), (std::vector<std::pair<int64_t, int32_t>>{{1, 8}}));
    }

    void savingOpensTheFilterEditorWithTheChips() {
        // With no hook set the view opens its own editor, which the modal handler below then
        // plays.
        TFrameAccountingView::OpenFilterSetEditor = nullptr;
        view->BtIncome->trigger();
        // The handler types a name and presses OK inside the modal run, then hands back the result
        // the click produced. For another kind of dialog it answers Rejected, nothing is saved,
        // and the row count below fails.
        kit::setNextModalHandler([](QDialog& dialog) -> int {
            auto* editor = qobject_cast<TFormEditFilters*>(&dialog);
            if (!editor)
                return int(QDialog::Rejected);
            editor->EdName->setText("Income only");
            editor->BtOk->click();
            return editor->result();
        });
        view->BtSaveFilters->click();
        const auto rows = book->doc->budgets->buildFilterRows(moxel::Favourites::kAll);
        QCOMPARE(rows->children.size(), size_t(1));
        const moxel::FiltersSet set = book->doc->budgets->getFiltersSet(rows->children.front()->id);
        QCOMPARE(set.title, std::string("Income only"));
        QCOMPARE(valuesAndKinds(set.filters), (std::vector<std::pair<int64_t, int32_t>>{{1, 8}}));
    }

    void viewMenuWritesTheUserFlags() {
        user()->showOverallBalance = 0;
        // The flag was changed behind the view's back; ApplyFilters brings the menu's tick in line
        // with it, so that the trigger below switches from off to on.
        view->ApplyFilters();
        QVERIFY(!view->BtOverallBalance->isChecked());
        view->BtOverallBalance->trigger();
        QCOMPARE(user()->showOverallBalance, uint8_t(1));
        view->BtHiddenAccounts->trigger();
        QCOMPARE(user()->showClosedAccounts, uint8_t(1));
        view->BtReconciledBalance->trigger();
        QCOMPARE(user()->showReconciledBalance, uint8_t(1));
        view->BtFavoritesAccounts->trigger();
        QCOMPARE(user()->showFavoritesOnly, uint8_t(1));
        // The notification reloads the tree with the overall row on top.
        QTRY_COMPARE(view->AccountsFrame->RootRow()->visibleChildren.front()->id, int64_t(-1));
    }

    // The width stored is free of scale and the one shown is scaled and kept within 200 to 500:
    // 100 becomes 200, 300 at 1.5 becomes 450, and 400 at 1.5 would be 600 but stops at 500. Going
    // back cuts the fraction: 301 / 1.25 = 240.8 is stored as 240. The filter box gets what is
    // left, 300 - 90 - 20 = 190, up to 200 times the scale, so 490 at 1.5 becomes 300.
    void panelWidthRule() {
        QCOMPARE(TFrameAccountingView::PanelWidth(100, 1.0), 200);
        QCOMPARE(TFrameAccountingView::PanelWidth(300, 1.0), 300);
        QCOMPARE(TFrameAccountingView::PanelWidth(300, 1.5), 450);
        QCOMPARE(TFrameAccountingView::PanelWidth(400, 1.5), 500);
        QCOMPARE(TFrameAccountingView::StoredPanelWidth(450, 1.5), 300);
        QCOMPARE(TFrameAccountingView::StoredPanelWidth(301, 1.25), 240);
        QCOMPARE(TFrameAccountingView::FilterEditWidth(1.0, 300, 90, 20), 190);
        QCOMPARE(TFrameAccountingView::FilterEditWidth(1.5, 600, 90, 20), 300);
        QCOMPARE(view->AccountsPanel->width(), 300);
        view->Splitter1->setSizes({260, 800});
        // setSizes does not emit splitterMoved, so the signal of a user's drag is sent by hand; it
        // is what makes the view store the width.
        emit view->Splitter1->splitterMoved(260, 1);
        QCOMPARE(AppSettings::ReadMainInteger(AppSettings::GetIniFile(), u"PanelWidth", 0),
                 view->AccountsPanel->width());
    }

    void aNewDocumentDropsTheChips() {
        view->BtFavorites->trigger();
        QCOMPARE(view->FilterBar->Chips().size(), 1);
        // Handing over the very same document counts as a new one: the chips go all the same.
        view->SetDocument(book->doc);
        QVERIFY(view->FilterBar->Chips().isEmpty());
    }

    void theFilterBoxTakesItsWidthFromItsLaidOutPanel() {
        // On first use nothing is stored: the panel gets its default width while the page is
        // laid out, and the box its room in it.
        const auto fits = [this] {
            // A widget's geometry is in its parent's coordinates, so it can be held against the
            // panel's own rect.
            return view->TopPanel->rect().contains(view->EdFilter->geometry());
        };
        QTRY_VERIFY(fits());
        QVERIFY2(view->EdFilter->width() > 100, qPrintable(QString::number(view->EdFilter->width())));
        // Dragging the splitter narrower or wider follows it, the box within the panel and at
        // most 200 pixels wide.
        for (int panel : {230, 480}) {
            const int before = view->EdFilter->width();
            view->Splitter1->setSizes({panel, 1100 - panel});
            QTRY_COMPARE(view->TopPanel->width(), panel);
            // When the panel grows, the old box still fits, and fits() alone would pass before the
            // box had moved. Waiting for another width first shows that the box followed the
            // splitter.
            QTRY_VERIFY(view->EdFilter->width() != before);
            QTRY_VERIFY2(fits(), qPrintable(QStringLiteral("box at %1 + %2 in %3")
                                            .arg(view->EdFilter->x())
                                            .arg(view->EdFilter->width())
                                            .arg(view->TopPanel->width())));
            QVERIFY(view->EdFilter->width() <= 200);
        }
    }
};

QTEST_MAIN(AccountingViewTest)
#include "AccountingViewTest.moc"
