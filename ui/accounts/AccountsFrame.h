#pragma once

// The account panel at the left of the accounting view: the accounts the user may see as a tree
// with each one's icon, name, comment and balance (and, when asked, its reconciled balance),
// an optional "Overall balance" row on top, a search box and a currency button. The rows the
// user selects become the page's account filter: the frame reports the chosen ids and currency
// to its host through the change callback. Its commands add, edit, delete and reconcile
// accounts, reorder them by drag and drop, and move transactions dropped from a register onto
// an account. Main thread only.

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "kit/Color.h"
#include "rows/Node.h"

class QAction;
class QMenu;
class QToolButton;
class TCurrencySearchController;
class TDocument;
namespace kit {
class ButtonedEdit;
class NodeTreeView;
struct CellPaint;
struct DropInfo;
}  // namespace kit

class TFrameAccounts : public QWidget {
    Q_OBJECT

  public:
    // The host learns the reported account ids and the picker's currency.
    using ChangeCallback = std::function<void(const std::set<int64_t>& ids, int64_t currencyId)>;

    TFrameAccounts(QWidget* owner, ChangeCallback onChange);
    ~TFrameAccounts() override;

    void ApplyTexts();
    void SetDocument(std::shared_ptr<TDocument> document);
    void Reload();
    void FillTree();
    void NotifySelection();
    void UpdateActions();

    // Where the two amounts of an account row go, for a row of `height` in a client area of
    // `width`: the balance's top-left corner and, with the reconciled balance shown, that one's.
    // The texts are `balanceSize` and `reconciledSize` big; `margin` is the scaled margin.
    struct AmountPlaces {
        QPoint balance, reconciled;
        int nameRight = 0;
    };
    static AmountPlaces PlaceAmounts(QRect cell, int clientWidth, int margin, QSize balanceSize,
                                     QSize reconciledSize, bool showReconciled);

    // A balance's colour: the negative colour below 0, the text colour from 0 up.
    static TColor BalanceColor(double balance);

    // --- commands ---
    void BtAddClick();
    void BtMenuAddClick();
    void BtEditClick();
    void TreeViewDblClick();
    void BtMenuDeleteClick();
    void BtReconcileClick();
    void BtExpandClick();
    void BtCollapseClick();
    bool TreeViewDragAllowed() const;
    bool TreeViewDragOver(const kit::DropInfo& drop) const;
    void TreeViewDragDrop(kit::DropInfo& drop);

    // Stand-ins for the account editor and the reconciliation dialog when set (a test watching
    // what the commands ask for): the document, the account id (0 = new) and the proposed parent.
    static std::function<void(QWidget* owner, const std::shared_ptr<TDocument>&, int64_t id,
                              int64_t parentId)>
        AccountEditor;
    static std::function<void(QWidget* owner, const std::shared_ptr<TDocument>&, int64_t id)>
        Reconciliation;

    const std::shared_ptr<moxel::Node>& RootRow() const { return root_; }
    const std::set<int64_t>& ReportedIds() const { return reportedIds_; }
    int64_t CurrencyId() const;
    TCurrencySearchController* CurrencyPicker() const { return currencyPicker_.get(); }

    kit::NodeTreeView* TreeView;
    kit::ButtonedEdit* EdSearch;
    QToolButton* BtCurrency;
    QWidget* BottomPanel;
    QToolButton* BtAdd;
    QToolButton* BtDelete;
    QToolButton* BtTranslation;
    QMenu* MenuAccounts;
    QAction* BtMenuAdd;
    QAction* BtEdit;
    QAction* BtMenuDelete;
    QAction* BtReconcile;
    QAction* BtExpand;
    QAction* BtCollapse;

  private:
    void DrawCell(kit::CellPaint& cell);
    QString RowHint(const moxel::Node& row) const;
    // The sign before a balance converted for want of a rate; empty for the others.
    QString UnknownRatesSign(const moxel::Node& row) const;
    moxel::Node* FocusedAccount() const;
    void SetExpanded(moxel::Node* row, bool expanded);
    void OnCurrencyChanged(int64_t currencyId);
    // The currency the selection shows its balances in unless the user picks another: the
    // account's own when one account is chosen, else the book's.
    int64_t SelectionCurrency() const;
    void OpenEditor(int64_t id, int64_t parentId);
    bool CheckReconciled(const std::vector<moxel::Node*>& rows);
    void DropAccounts(const kit::DropInfo& drop, const std::vector<moxel::Node*>& rows);
    void DropTransactions(kit::DropInfo& drop, const std::vector<moxel::Node*>& rows);

    ChangeCallback onChange_;
    std::shared_ptr<TDocument> document;
    std::shared_ptr<moxel::Node> root_;
    // By row id (the overall row's -1): the currency pairs its balance was converted with for
    // want of a rate.
    std::map<int64_t, QStringList> unknownRates_;
    std::unique_ptr<TCurrencySearchController> currencyPicker_;
    std::set<int64_t> selectedIds_;
    std::set<int64_t> reportedIds_;
    int64_t focusedId_ = 0;
    bool showReconciled_ = false;
    // The user picked the currency: it stays while the selection does.
    bool currencyPicked_ = false;
};
