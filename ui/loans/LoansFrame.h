#pragma once

// The Loans page of the main window: every loan of the book in one tree, by direction with a
// total, optionally under its category, payee or family member, with amount, amount to pay, paid,
// progress and remainder in the user's default currency; beside or below it the repayments of
// the focused loan in the loan's own currency. The user adds, edits and deletes loans, drags them
// onto classifier rows, searches, filters favourites, hides paid loans, chooses columns, exports
// and prints the tree, and adds, deletes and exports repayments. Main thread only.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "kit/Color.h"
#include "rows/Node.h"
#include "ui/common/ViewStamp.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;
class TDocument;
class TFrameTransactions;
class TTreeViewHelper;
class TViewRefresh;
namespace kit {
class ButtonedEdit;
class NodeTreeView;
struct CellPaint;
struct DropInfo;
}  // namespace kit

class TFrameLoans : public QWidget {
    Q_OBJECT

  public:
    static constexpr const char* kSection = "LoansFrame";
    static constexpr const char* kRepaymentsSection = "LoanTransactionsFrame";
    // The panel's size bounds, in logical pixels.
    static constexpr int kMinPanelSize = 150;
    static constexpr int kMaxPanelSize = 100000;

    explicit TFrameLoans(QWidget* owner);
    ~TFrameLoans() override;

    // The main window's operations. SetDocument loads no rows: the next notification does.
    void SetDocument(std::shared_ptr<TDocument> document);
    void ApplyTexts();
    void Print();

    void Reload();
    void ApplyFilter();
    void UpdateButtons();
    void SelectionChanged();

    // The colour of a cell: faint for a paid loan, the positive colour for the money columns
    // above 0, else the text colour.
    static TColor CellColor(const moxel::Node& row, int tag);
    // The size the panel opens with: the stored logical size, kept within the bounds.
    static int PanelSize(int stored);

    // --- commands ---
    void BtAddClick();
    void BtEditClick();
    void BtDeleteClick();
    void BtExportClick();
    void BtPaidLoansClick();
    void BtFavoritesClick();
    void BtReloadDataClick();
    void BtExpandClick();
    void BtCollapseClick();
    void TreeViewDragDrop(const kit::DropInfo& drop);
    bool TreeViewDragOver(const kit::DropInfo& drop) const;
    // --- the repayments panel ---
    void BtAddTransactionClick();
    void BtDeleteTransactionClick();
    void BtExportTransactionsClick();
    void BtRepaymentsClick();
    void BtSwitchLegendPanelClick();
    void TransactionsSplitterMoved();
    void RepaymentsSelectionChanged(const std::vector<moxel::Node*>& rows);

    // Opens the transaction editor for a new repayment of the loan; replaceable by tests.
    static std::function<void(QWidget* owner, const std::shared_ptr<TDocument>&, int64_t loanId)>
        AddRepayment;

    const std::shared_ptr<moxel::Node>& RootRow() const { return root_; }
    int64_t GroupKind() const { return groupKind_; }
    bool PanelAtBottom() const;
    // The loan whose repayments the panel shows, 0 for none.
    int64_t RepaymentsLoanId() const;

    QWidget* TopPanel;
    QToolBar* SettingsToolBar;
    QToolButton* BtView;
    QMenu* MenuView;
    QAction* BtPaidLoans;
    QAction* BtFavorites;
    QAction* BtRepayments;
    QToolButton* BtGroup;
    QMenu* MenuGroup;
    QActionGroup* GroupItems;
    QAction* BtNone;
    QAction* BtCategories;
    QAction* BtPayees;
    QAction* BtFamily;
    QAction* BtCreditsLoans;
    kit::ButtonedEdit* EdSearch = nullptr;
    QSplitter* TransactionsSplitter;
    QWidget* TreePanel;
    kit::NodeTreeView* TreeView = nullptr;
    QWidget* BottomPanel;
    QToolButton* BtAdd;
    QToolButton* BtDelete;
    QToolButton* BtExport;
    QToolButton* BtTranslation;
    QMenu* ContextMenu;
    QAction* BtExpand;
    QAction* BtCollapse;
    QAction* BtMenuAdd;
    QAction* BtEdit;
    QAction* BtMenuDelete;
    QWidget* TransactionsPanel;
    QWidget* RepaymentsTopPanel;
    QLabel* LbRepayments;
    QWidget* Panel3;
    QToolButton* BtAddTransaction;
    QToolButton* BtDeleteTransaction;
    QToolButton* BtSwitchLegendPanel;
    QToolButton* BtExportTransactions;
    QToolButton* BtTranslation2;
    TFrameTransactions* Repayments = nullptr;

  protected:
    bool event(QEvent* event) override;

  private:
    void OnNotification();
    // After a change from any source: the rows build again when what they show moved on.
    void Refresh();
    std::vector<int64_t> Inputs() const;
    void DrawCell(kit::CellPaint& cell);
    void SetExpanded(moxel::Node* row, bool expanded);
    void RestoreView();
    void SetUpRepayments();
    void RefreshRepayments();
    void PlacePanel(bool bottom);
    // With no width of the user's, the side panel grows to show the repayments' amounts whole.
    void FitPanelToRepayments();
    // The loan rows of the selection, in tree order.
    std::vector<moxel::Node*> SelectedLoans() const;
    moxel::Node* SingleLoan() const;
    // Runs the change as one action of `kind`; a refusal takes back what it stored, leaves no
    // undo step and is reported.
    void StoreChange(int actionKind, const std::function<bool()>& change);
    void ReportRefusal();

    std::shared_ptr<TDocument> document;
    std::shared_ptr<moxel::Node> root_;
    std::shared_ptr<TTreeViewHelper> editHelper_;
    int64_t groupKind_ = 0;
    std::set<int64_t> selectedIds_;
    int64_t focusId_ = 0;
    TViewRefresh* refresh_;
    TViewStamp stamp_{{moxel::EntryType::kBudget, moxel::EntryType::kSyncSettings}};
};
