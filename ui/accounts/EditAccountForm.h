#pragma once

// The account editor: name, icon, favourite mark, parent, type, currency, opening balance (the
// credit limit of a credit card), creation date, closed and hide-balance flags, comment and
// access restrictions of one account, new or stored. It works on its own copy and stores it on
// OK as one undoable action; a refusal, or an opening balance that is no number, is said and
// keeps the dialog open with what was typed. Main thread only.

#include <QDialog>
#include <cstdint>
#include <memory>

#include "accounts/Account.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;
class TAccountSearchController;
class TCurrencySearchController;
class TDocument;
namespace kit {
class ButtonedEdit;
}

class TFormEditAccount : public QDialog {
    Q_OBJECT

  public:
    static constexpr const char* kSection = "AccountWindow";

    explicit TFormEditAccount(QWidget* owner);
    ~TFormEditAccount() override;

    // For a new account: the parent it starts under, when an account has that id.
    int64_t DefaultParentId = 0;
    // The name a new account starts with (what was typed into a picker that named nothing).
    QString InitialName;

    // Edits account `id` (0: a new one) and stores it on OK.
    void Execute(std::shared_ptr<TDocument> document, int64_t id);
    Q_INVOKABLE void ApplyTexts();
    void ParentChanged(int64_t parentId);
    void CBTypeChange();
    void BtOkClick();

    // The account as edited so far.
    const moxel::Account& Account() const { return account_; }

    QToolButton* BtIcon;
    QWidget* PBIcon;
    kit::ButtonedEdit* EdName;
    QToolButton* BtFavorites;
    QLabel* LbParent;
    kit::ButtonedEdit* EdParent;
    QToolButton* BtClearParent;
    QLabel* LbType;
    QComboBox* CBType;
    QLabel* LbCurrency;
    QPushButton* BtCurrency;
    QLabel* LbBalance;
    kit::ButtonedEdit* EdBalance;
    QLabel* LbDate;
    QDateEdit* EdDate;
    QCheckBox* CBClosed;
    QCheckBox* CBHideBalance;
    QPlainTextEdit* EdComment;
    QToolButton* BtLock;
    QToolButton* BtActionLog;
    QToolButton* BtTranslation;
    QPushButton* BtOk;
    QPushButton* BtCancel;
    std::unique_ptr<TCurrencySearchController> CurrencyPicker;
    std::unique_ptr<TAccountSearchController> ParentPicker;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void BtIconClick();
    void BtFavoritesClick();
    // The calculator on the balance field's value and the typed key.
    void RunCalculator(QChar key);
    bool Store();
    void ShowError(const QString& text, const QString& details = QString());

    std::shared_ptr<TDocument> document_;
    moxel::Account account_;
};
