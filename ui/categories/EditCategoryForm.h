#pragma once

// The classification editor: one category, tag, family member, payee or project, new or stored.
// It works on a copy and stores it on OK as one undoable action; a refused store is said and
// leaves no empty undo step. Main thread only.

#include <QDialog>
#include <cstdint>
#include <memory>

#include "accounts/Category.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;
class TCategorySearchController;
class TDocument;
namespace kit {
class ButtonedEdit;
}

class TFormEditCategory : public QDialog {
    Q_OBJECT

  public:
    explicit TFormEditCategory(QWidget* owner);
    ~TFormEditCategory() override;

    // A parent the caller proposes for a new entry; 0 = the one remembered for the directory.
    int64_t InitialParentId = 0;
    // The name a new entry starts with (what was typed into a picker that named nothing).
    QString InitialName;

    // Edits entry `id` (0 or an unknown id: a new entry of directory `directoryKind`). The new id
    // after OK on a new entry, 0 when cancelled or refused; a stored entry's own id.
    int64_t Execute(std::shared_ptr<TDocument> document, int64_t directoryKind, int64_t id);
    void ApplyTexts();
    void OnParentChanged(int64_t parentId);

    // The entry as edited so far.
    const moxel::Category& Entry() const { return category_; }

    QToolButton* BtIcon;
    QWidget* PBIcon;
    kit::ButtonedEdit* EdName;
    QToolButton* BtFavorites;
    QLabel* LbParent;
    kit::ButtonedEdit* EdParent;
    QToolButton* BtClearParent;
    QLabel* LbBudget;
    QComboBox* CBBudget;
    QWidget* PanelAmount;
    QLabel* LbBudgetInterval;
    kit::ButtonedEdit* EdAmount;
    QPlainTextEdit* EdComment;
    QToolButton* BtLock;
    QToolButton* BtActionLog;
    QToolButton* BtTranslation;
    QPushButton* BtOk;
    QPushButton* BtCancel;
    std::unique_ptr<TCategorySearchController> ParentPicker;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void BtOkClick();
    void BtIconClick();
    void BtFavoritesClick();
    void CBBudgetChange();
    void AmountLeft();
    void ShowAmount(double amount);
    bool Store();

    std::shared_ptr<TDocument> document_;
    moxel::Category category_;
    int64_t kind_ = 0;
    int64_t currency_ = 0;
    QString currencyCode_;
    double amount_ = 0.0;
};
