#pragma once

// The transaction editor: a new expense, income or transfer, an existing one, a copy, or a
// scheduled transaction or template. It works on its own copy of the entry and writes nothing
// while open; OK checks rights and reconciliation and stores the entry as one undoable action,
// or says why not and stays open with everything typed. Main thread only.

#include <QDialog>
#include <cstdint>
#include <memory>
#include <optional>

#include "transactions/Schedule.h"
#include "transactions/Transaction.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QToolButton;
class TAccountSearchController;
class TCategorySearchController;
class TDocument;
class TFrameAdvancedSettings;
class TLoanSearchController;
class TTransactionSearchController;
namespace kit {
class ButtonedEdit;
}
namespace moxel {
struct Node;
}

class TFormEditTransaction : public QDialog {
    Q_OBJECT

  public:
    explicit TFormEditTransaction(QWidget* owner);
    ~TFormEditTransaction() override;

    // Set by the caller before OpenEditor. 0 = none.
    bool TemplateMode = false;
    int64_t PresetAccountId = 0;
    int64_t PresetCategoryId = 0;
    int64_t PresetFamilyMemberId = 0;
    int64_t PresetPayeeId = 0;
    int64_t PresetProjectId = 0;
    int64_t PresetLoanId = 0;
    int64_t PresetSplitId = 0;
    std::optional<int32_t> PresetDate;

    // Fills the dialog with entry `id` (0: a new one; in template mode a template), or a new
    // plain transaction copied from it, runs it and stores on OK. Nothing for an empty document.
    void OpenEditor(std::shared_ptr<TDocument> document, int64_t id, bool copy);
    // The id the last OK stored under (0 when nothing was stored).
    int64_t StoredId() const { return storedId_; }

    // The time a new entry gets from `base`: one millisecond later, but never past the end of
    // its day.
    static moxel::DayTime OneMsLater(moxel::DayTime base);
    // A number typed into an amount field: an empty text is 0; false for a text that is no
    // number.
    static bool ParseAmount(const QString& text, double& value);

    // The edited entry as it stands (read by tests and the benchmark).
    const moxel::Transaction& EditedTransaction() const { return transaction_; }
    const moxel::Schedule& EditedSchedule() const { return schedule_; }

    // Applies the changed amount fields, recomputes the amount to pay when asked, shows them all.
    void UpdateAmounts(bool recomputeLoanAmount);
    void UpdateLayout();
    void UpdateStatusButtons();
    void ApplyTexts();

    // Handlers.
    void BtTypeClick();
    void BtShowDetailsClick();
    void BtSwapAccountClick();
    void EdDateChange();
    void BtFavoritesClick();
    void BtStatusItemClick(int tag);
    void BtShowScheduleClick();
    void CBScheduleChange();
    void BtScheduleClick();
    void ShowAdvancedPanel(bool shown);
    void BtLockClick();
    void BtActionLogClick();
    void BtOkClick();
    void AccountChanged(int64_t accountId);
    void LoanChanged();
    void DescriptionChosen(const std::shared_ptr<moxel::Node>& row);

    // Controls, by the names the program gives them.
    QToolButton* BtExpense;
    QToolButton* BtIncome;
    QToolButton* BtTransfer;
    kit::ButtonedEdit* EdDescription;
    QToolButton* BtStatus;
    QToolButton* BtFavorites;
    QMenu* StatusMenu;
    QAction* BtNonCleared;
    QAction* BtCleared;
    QAction* BtReconciled;
    QWidget* PanelWithdrawAccount;
    QLabel* LbWithdrawAccount;
    kit::ButtonedEdit* EdWithdrawAccount;
    QToolButton* BtSwapAccount;
    QWidget* PanelWithdrawAmount;
    QLabel* LbWithdrawAmount;
    kit::ButtonedEdit* EdWithdrawAmount;
    QToolButton* BtShowDetails;
    QWidget* PanelExRate;
    QLabel* LbExRate;
    kit::ButtonedEdit* EdExRate;
    QWidget* PanelTargetAccount;
    QLabel* LbTargetAccount;
    kit::ButtonedEdit* EdTargetAccount;
    QWidget* PanelTargetAmount;
    QLabel* LbTargetAmount;
    kit::ButtonedEdit* EdTargetAmount;
    QToolButton* BtShowDetails2;
    QWidget* PanelQuantity;
    QLabel* LbQuantity;
    kit::ButtonedEdit* EdQuantity;
    QWidget* PanelPrice;
    QLabel* LbPrice;
    kit::ButtonedEdit* EdPrice;
    QWidget* PanelDate;
    QLabel* LbDate;
    QDateTimeEdit* EdDate;
    QToolButton* BtShowSchedule;
    QWidget* PanelSchedule;
    QLabel* LbSchedule;
    QComboBox* CBSchedule;
    QToolButton* BtSchedule;
    QWidget* PanelCategory;
    QLabel* LbCategory;
    kit::ButtonedEdit* EdCategory;
    QToolButton* BtClearCategory;
    QWidget* PanelPayee;
    QLabel* LbPayee;
    kit::ButtonedEdit* EdPayee;
    QToolButton* BtClearPayee;
    QWidget* PanelFamily;
    QLabel* LbFamily;
    kit::ButtonedEdit* EdFamilyMember;
    QToolButton* BtClearFamily;
    QWidget* PanelLoan;
    QLabel* LbLoan;
    kit::ButtonedEdit* EdLoan;
    QToolButton* BtClearLoan;
    QWidget* PanelLoanAmount;
    QLabel* LbLoanAmount;
    kit::ButtonedEdit* EdLoanAmount;
    QPlainTextEdit* EdComment;
    QWidget* LeftPanel;
    QWidget* AdvancedPanel;
    QLabel* LbAdvancedSettings;
    QToolButton* BtCloseAdvancedPanel;
    QSplitter* Splitter1;
    TFrameAdvancedSettings* AdvancedSettings;
    QToolButton* BtAdvancedPanel;
    QToolButton* BtLock;
    QToolButton* BtActionLog;
    QToolButton* BtTranslation;
    QPushButton* BtOk;
    QPushButton* BtCancel;

    // The pickers, alive while the dialog is open.
    std::unique_ptr<TAccountSearchController> WithdrawAccountPicker;
    std::unique_ptr<TAccountSearchController> TargetAccountPicker;
    std::unique_ptr<TTransactionSearchController> DescriptionPicker;
    std::unique_ptr<TCategorySearchController> CategoryPicker;
    std::unique_ptr<TCategorySearchController> PayeePicker;
    std::unique_ptr<TCategorySearchController> FamilyMemberPicker;
    std::unique_ptr<TLoanSearchController> LoanPicker;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    enum class Kind { Expense, Income, Transfer };
    Kind CurrentKind() const;

    void Build();
    kit::ButtonedEdit* NewAmountEdit(const QString& name);
    void Load(int64_t id, bool copy);
    void PrepareNew(bool copy);
    void FillControls();
    void CreatePickers();
    void ApplyRights();
    // For an entry the user may not change: the fields read-only, Close in place of OK.
    void ShowReadOnly();
    void SaveWindowSettings();
    // Amount fields.
    void AmountEdited(kit::ButtonedEdit* edit);
    void AmountLeft(kit::ButtonedEdit* edit);
    void RunCalculator(kit::ButtonedEdit* edit, QChar key);
    bool ApplyAmount(kit::ButtonedEdit* edit);
    void MarkRefused(kit::ButtonedEdit* edit, bool refused);
    void ShowAmounts();
    int32_t RateDay() const;
    // OK: gathers, checks and stores; false (the dialog stays open) when refused.
    void Gather();
    bool CheckRights();
    bool CheckReconciliation();
    bool Store();
    void Refuse(int textId, const QString& text);

    std::shared_ptr<TDocument> document_;
    moxel::Transaction transaction_;
    moxel::Schedule schedule_;
    bool openedWithId_ = false;
    bool wasReconciled_ = false;
    bool readOnly_ = false;
    bool showAmountDetails_ = false;
    int64_t storedId_ = 0;
    // Amount fields the user changed since they were last applied.
    std::vector<kit::ButtonedEdit*> changed_;
};
