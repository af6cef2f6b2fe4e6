#pragma once

// The accounting page of the main window, serving its modes Transactions, Categories, Calendar,
// Reports and Profit & loss: the accounts panel on the left and, on the right, the filter bar's
// chips above one of five sub-views. Whatever accounts and chips the user chooses narrow the
// visible sub-view at once: it is handed the chips' conditions followed by one condition per
// chosen account, in ascending id order, and the display currency of the accounts panel.
// Main thread only.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "base/FilterItem.h"
#include "ui/common/ViewStamp.h"

class QAction;
class QSplitter;
class QToolBar;
class QToolButton;
class TDocument;
class TFilterSearchController;
class TFrameAccounts;
class TFrameCalendar;
class TFrameCategories;
class TFramePnLReport;
class TFrameReports;
class TFrameTransactionsView;
class TViewRefresh;
namespace kit {
class ButtonedEdit;
class DrawnMenu;
}  // namespace kit

class TFrameAccountingView : public QWidget {
    Q_OBJECT

  public:
    explicit TFrameAccountingView(QWidget* owner);
    ~TFrameAccountingView() override;

    void SetDocument(std::shared_ptr<TDocument> document);
    void ApplyTexts();
    void ShowTransactionsView();
    void ShowCategories();
    void ShowCalendar();
    void ShowReports();
    void ShowProfitAndLoss();
    void Print();
    void ApplyFilters();

    // The accounts panel's width from the stored "PanelWidth" (logical pixels) at the scale:
    // truncated, then kept between the panel's least and greatest width.
    static int PanelWidth(int stored, double scale, int least = 200, int greatest = 500);
    // What "PanelWidth" stores for a panel of `width` at the scale: truncated.
    static int StoredPanelWidth(int width, double scale);
    // The filter edit's width: the smaller of 200 scaled and what the top panel leaves.
    static int FilterEditWidth(double scale, int topPanelWidth, int toolBarWidth, int leftMargin);

    // Takes the place of the saved-filter editor that a new set of the bar's conditions opens
    // (tests); unset: the editor opens.
    static std::function<void(QWidget* owner, TDocument& document, const moxel::FilterList& list)>
        OpenFilterSetEditor;

    // --- handlers ---
    void EdFilterRightButtonClick();
    void BtOverallBalanceClick();
    void BtSaveFiltersClick();
    void BtClearFiltersClick();
    // The fixed filter-kind items: the transaction type (tag 0 income, 2 transfer, else
    // expense) and the status (tag 0 uncleared, 2 reconciled, else cleared).
    void BtExpenseClick(int tag, const QString& caption);
    void BtClearedClick(int tag, const QString& caption);

    const std::set<int64_t>& SelectedAccounts() const { return selectedAccounts_; }
    int64_t CurrencyId() const { return currencyId_; }
    // The last list and currency handed to a sub-view.
    const moxel::FilterList& CombinedFilter() const { return combined_; }

    QWidget* AccountsPanel;
    QWidget* TopPanel;
    QToolBar* SettingsToolBar;
    QToolButton* BtAccounts;
    kit::ButtonedEdit* EdFilter;
    QSplitter* Splitter1;
    QWidget* MainPanel;
    QWidget* FiltersPanel;
    QWidget* FlowPanel;
    QWidget* ButtonsPanel;
    QToolButton* BtSaveFilters;
    QToolButton* BtClearFilters;
    kit::DrawnMenu* FiltersMenu;
    kit::DrawnMenu* MenuView;
    QAction *BtOverallBalance, *BtReconciledBalance, *BtFavoritesAccounts, *BtHiddenAccounts;
    QAction *BtCategories, *BtPayees, *BtFamily, *BtProjects, *BtTags;
    QAction *BtType, *BtExpense, *BtIncome, *BtTransfer, *BtLoan;
    QAction *BtStatus, *BtUncleared, *BtCleared, *BtReconciled;
    QAction *BtFavorites, *BtCustomFilters;

    std::shared_ptr<TFrameAccounts> AccountsFrame;
    std::shared_ptr<TFrameTransactionsView> TransactionsView;
    std::shared_ptr<TFrameCalendar> CalendarFrame;
    std::shared_ptr<TFrameCategories> CategoriesFrame;
    std::shared_ptr<TFrameReports> ReportsFrame;
    std::shared_ptr<TFramePnLReport> PnLFrame;
    std::shared_ptr<TFilterSearchController> FilterBar;

  protected:
    // The filter box's width follows the top panel's: its resize (TopPanelResize), also the
    // first laying out of the page and every drag of the splitter.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnAccountsChanged(const std::set<int64_t>& ids, int64_t currencyId);
    void OnFilterBarChanged();
    void OnDataChanged();
    void OnAppearanceChanged();
    // After a change from any source: the accounts tree and the visible sub-view build again
    // when what they show moved on; a hidden page waits until it is shown.
    void Refresh();
    bool Editing() const;
    // Hands the visible `frame` the combined filter when it shows something else than what it
    // would show now.
    template <class Frame>
    void HandFilter(Frame* frame, TViewStamp& stamp, const std::set<int>& columns);
    void Splitter1Moved();
    void ApplyPanelWidth();
    void ApplyFilterEditWidth();
    void SaveFilterSet(const moxel::FilterList& list);
    // Shows `shown` (made on first use) and hides the other sub-views.
    void ShowOnly(QWidget* shown);
    template <class Frame>
    Frame* Ensure(std::shared_ptr<Frame>& frame);

    std::shared_ptr<TDocument> document_;
    std::set<int64_t> selectedAccounts_;
    int64_t currencyId_ = 0;
    moxel::FilterList combined_;
    bool restoringWidth_ = false;
    TViewRefresh* refresh_;
    // What the accounts tree and each sub-view were last built from. Budgets and the sync state
    // show on none of them, saved filter sets not in the tree.
    TViewStamp treeStamp_{
        {moxel::EntryType::kBudget, moxel::EntryType::kFilterSet, moxel::EntryType::kSyncSettings}};
    TViewStamp transactionsStamp_{{moxel::EntryType::kBudget, moxel::EntryType::kSyncSettings}};
    TViewStamp calendarStamp_{{moxel::EntryType::kBudget, moxel::EntryType::kSyncSettings}};
    TViewStamp categoriesStamp_{{moxel::EntryType::kBudget, moxel::EntryType::kSyncSettings}};
    TViewStamp reportsStamp_{{moxel::EntryType::kBudget, moxel::EntryType::kSyncSettings}};
    TViewStamp pnlStamp_{{moxel::EntryType::kBudget, moxel::EntryType::kSyncSettings}};
};
