#pragma once

// The dialog "Loan": one loan's direction, principal, account or currency, dates, terms and
// classifiers, new or stored. While the user types it shows the total to repay and the amount per
// month. It works on a copy and stores it on OK as one undoable action; a number that does not
// parse or a refused store is said and keeps the dialog open. Main thread only.

#include <QDialog>
#include <cstdint>
#include <memory>

#include "plans/Loan.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TAccountSearchController;
class TCategorySearchController;
class TCurrencySearchController;
class TDocument;
namespace kit {
class ButtonedEdit;
}

class TFormEditLoan : public QDialog {
    Q_OBJECT

  public:
    static constexpr const char* kSection = "LoanWindow";
    // The number of monthly payments a loan may have: at least one, at most a hundred years.
    static constexpr int kMinMonths = 1;
    static constexpr int kMaxMonths = 1200;

    explicit TFormEditLoan(QWidget* owner);
    ~TFormEditLoan() override;

    // Edits loan `id` (0: a new loan). The loan's id once stored, 0 when cancelled.
    int64_t Execute(std::shared_ptr<TDocument> document, int64_t id);
    void ApplyTexts();

    // The loan as edited so far.
    const moxel::Loan& Entry() const { return loan_; }
    // The months a typed text asks for, kept within kMinMonths..kMaxMonths; false when the text
    // is no number.
    static bool MonthsOf(const QString& text, uint16_t& months);

    void BtBorrowClick();
    void BtLendClick();
    void BtOnceClick();
    void BtAnnualClick();
    void EdPeriodRightButtonClick();
    void EdPeriodLeftButtonClick();
    void BtFavoritesClick();
    void BtOkClick();
    void AccountChanged(int64_t accountId);
    void CurrencyChanged();
    // Reads the marked edits back into the loan (refusing text that does not parse) and, with
    // `recompute`, the total to repay from the terms; then shows every value again. False when a
    // marked edit held no number: that edit shows its old value, marked, and keeps its mark off.
    bool UpdateValues(bool recompute);
    void UpdateControls();

    QToolButton* BtIcon;
    QWidget* PBIcon;
    QToolButton* BtFavorites;
    kit::ButtonedEdit* EdName;
    QToolButton* BtBorrow;
    QToolButton* BtLend;
    QCheckBox* CBPaid;
    QWidget* StackPanel1;
    QWidget* PanelAmount;
    QLabel* LbAmount;
    kit::ButtonedEdit* EdAmount;
    QWidget* PanelAccount;
    QLabel* LbAccount;
    kit::ButtonedEdit* EdAccount;
    QToolButton* BtClearAccount;
    QWidget* PanelCurrency;
    QLabel* LbCurrency;
    QPushButton* BtCurrency;
    QWidget* PanelDate;
    QLabel* LbDate;
    QDateEdit* EdDate;
    QWidget* PanelPayDate;
    QLabel* LbPayDate;
    QDateEdit* EdPayDate;
    QPlainTextEdit* EdComment;
    QWidget* StackPanel2;
    QLabel* LbCategory;
    kit::ButtonedEdit* EdCategory;
    QToolButton* BtClearCategory;
    QLabel* LbPayee;
    kit::ButtonedEdit* EdPayee;
    QToolButton* BtClearPayee;
    QLabel* LbFamily;
    kit::ButtonedEdit* EdFamilyMember;
    QToolButton* BtClearFamily;
    QWidget* StackPanel3;
    QWidget* PanelInterest;
    QLabel* LbInterestRate;
    kit::ButtonedEdit* EdPercent;
    QToolButton* BtOnce;
    QToolButton* BtAnnual;
    QWidget* PanelPeriod;
    QLabel* LbPeriod;
    kit::ButtonedEdit* EdPeriod;
    QLabel* LbMonths;
    QWidget* PanelTargetAmount;
    QLabel* LbPayAmount;
    kit::ButtonedEdit* EdPayAmount;
    QToolButton* BtLock;
    QToolButton* BtActionLog;
    QToolButton* BtTranslation;
    QPushButton* BtOk;
    QPushButton* BtCancel;

    std::unique_ptr<TAccountSearchController> AccountPicker;
    std::unique_ptr<TCurrencySearchController> CurrencyPicker;
    std::unique_ptr<TCategorySearchController> CategoryPicker;
    std::unique_ptr<TCategorySearchController> PayeePicker;
    std::unique_ptr<TCategorySearchController> FamilyPicker;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    kit::ButtonedEdit* NewNumberEdit(QWidget* parent, const QString& name);
    void NumberLeft(kit::ButtonedEdit* edit);
    void RunCalculator(kit::ButtonedEdit* edit, QChar key);
    void MarkRefused(kit::ButtonedEdit* edit, const QString& typed);
    void ReportError(const QString& text);
    bool Store();

    std::shared_ptr<TDocument> document_;
    moxel::Loan loan_;
    // The edits the user changed since they were last read.
    bool amountMarked_ = false, percentMarked_ = false, periodMarked_ = false,
         payAmountMarked_ = false;
    // The text of the last edit refused as no number, for the message on OK.
    QString refused_;
};
