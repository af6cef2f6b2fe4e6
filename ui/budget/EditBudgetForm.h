#pragma once

// The budget editor: one budget, new or stored, with its name, icon, favourite mark, kind,
// currency, monthly amount, carried remainder, begin and end, comment, the filter conditions
// that select its transactions and its access restrictions. It works on a copy and stores it on
// OK as one undoable action; a refused store is said and leaves no empty undo step. Main thread
// only.

#include <QDialog>
#include <cstdint>
#include <memory>

#include "plans/Budget.h"

class QCheckBox;
class QLabel;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;
class TCurrencySearchController;
class TDocument;
class TFilterSearchController;
namespace kit {
class ButtonedEdit;
class NullableDateEdit;
}  // namespace kit

class TFormEditBudget : public QDialog {
    Q_OBJECT

  public:
    static constexpr const char* kSection = "BudgetWindow";

    explicit TFormEditBudget(QWidget* owner);
    ~TFormEditBudget() override;

    // Edits budget `id` (0: a new one). True when a budget was stored.
    bool Execute(std::shared_ptr<TDocument> document, int64_t id);
    void ApplyTexts();
    void FiltersChanged();
    // The budget as edited so far.
    const moxel::Budget& Entry() const { return budget_; }

    QToolButton* BtExpenses;
    QToolButton* BtIncome;
    QToolButton* BtIcon;
    QWidget* PBIcon;
    kit::ButtonedEdit* EdName;
    QToolButton* BtFavorites;
    QLabel* LbCurrency;
    QPushButton* BtCurrency;
    QLabel* LbAmount;
    kit::ButtonedEdit* EdAmount;
    QCheckBox* CBTransferRemainder;
    QLabel* LbBeginDate;
    kit::NullableDateEdit* EdBeginDate;
    QToolButton* BtClearBeginDate;
    QLabel* LbEndDate;
    kit::NullableDateEdit* EdEndDate;
    QToolButton* BtClearEndDate;
    QLabel* LbFilters;
    kit::ButtonedEdit* EdFilter;
    QToolButton* BtClearFilters;
    QWidget* FiltersPanel;
    QPlainTextEdit* EdComment;
    QToolButton* BtLock;
    QToolButton* BtActionLog;
    QToolButton* BtTranslation;
    QPushButton* BtOk;
    QPushButton* BtCancel;
    QMenu* FiltersMenu;
    QAction *BtAccounts, *BtCategories, *BtPayees, *BtFamily, *BtProjects, *BtTags, *BtUncleared,
        *BtCleared, *BtReconciled, *BtFavoritesFilter, *BtTransfers, *BtLoan;
    std::unique_ptr<TCurrencySearchController> CurrencyPicker;
    std::unique_ptr<TFilterSearchController> FilterBar;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BtOkClick();
    void BtFavoritesClick();
    void BtIconClick();
    void EdFilterRightButtonClick();
    void AddStoredFilter(const moxel::FilterItem& item);
    void ShowAmount(double amount);
    bool ReadAmount(double& amount);
    bool Store();
    void Refuse(const QString& text);

    std::shared_ptr<TDocument> document_;
    moxel::Budget budget_;
};
