#pragma once

// The saved-filter editor: the name, comment, icon, favourite mark, access restrictions and the
// conditions of one saved filter, the conditions assembled as chips of a filter bar. It works on
// a copy and stores it on OK as one undoable action; a refused store is said, leaves no empty
// undo step and keeps the dialog open. Main thread only.

#include <QDialog>
#include <cstdint>
#include <memory>

#include "accounts/FiltersSet.h"
#include "base/FilterItem.h"

class QAction;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;
class TDocument;
class TFilterSearchController;
namespace kit {
class ButtonedEdit;
}

class TFormEditFilters : public QDialog {
    Q_OBJECT

  public:
    explicit TFormEditFilters(QWidget* owner);
    ~TFormEditFilters() override;

    // Edits saved filter `id`; for 0 or an id that is not stored a new one starting from the
    // conditions of `list`. True when the user stored the set.
    // REQUIRES: `document` outlives the call.
    bool Execute(TDocument& document, std::int64_t id, const moxel::FilterList& list);
    void ApplyTexts();
    // After every added, removed or switched chip.
    void FiltersChanged();

    // The saved filter as edited so far.
    const moxel::FiltersSet& Entry() const { return set_; }
    TFilterSearchController* Controller() const { return controller_.get(); }

    void BtOkClick();
    void BtIconClick();
    void BtFavoritesClick();
    void BtLockClick();
    void BtActionLogClick();
    void EdFilterRightButtonClick();

    QWidget* StackPanel1;
    QWidget* Panel1;
    QWidget* Panel2;
    QWidget* AddFilterPanel;
    QToolButton* BtIcon;
    QWidget* PBIcon;
    QLineEdit* EdName;
    QToolButton* BtFavorites;
    QLabel* LbFilters;
    kit::ButtonedEdit* EdFilter;
    QToolButton* BtClearFilters;
    QWidget* FiltersPanel;
    QPlainTextEdit* EdComment;
    QWidget* BottomPanel;
    QToolButton* BtLock;
    QToolButton* BtActionLog;
    QToolButton* BtTranslation;
    QPushButton* BtOk;
    QPushButton* BtCancel;

    QMenu* FiltersMenu;
    QAction* BtAccounts;
    QAction* BtCategories;
    QAction* BtPayees;
    QAction* BtFamily;
    QAction* BtProjects;
    QAction* BtTags;
    QMenu* BtType;
    QAction* BtExpense;
    QAction* BtIncome;
    QAction* BtTransfer;
    QAction* BtLoan;
    QMenu* BtStatus;
    QAction* BtUncleared;
    QAction* BtCleared;
    QAction* BtReconciled;
    QAction* BtFavoritesFilter;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void AddChips();
    // A chip for a condition whose account or category is gone: kept, and marked as missing.
    void AddMissingChip(const moxel::FilterItem& item);
    void AddCondition(int32_t kind, int64_t value, const QString& caption);
    void ShowStar();
    bool Store();

    std::shared_ptr<TDocument> document_;
    std::unique_ptr<TFilterSearchController> controller_;
    moxel::FiltersSet set_;
    std::string storedName_;
};
