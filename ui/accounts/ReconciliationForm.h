#pragma once

// The reconciliation dialog: the user picks an account and a statement date and types the
// statement's closing balance; the embedded register lists the account's transactions up to
// that date from the first one not yet reconciled, each with a tick for "on the statement". The
// calculated balance (the reconciled history plus the ticked rows) and its difference to the
// typed balance follow every tick. "Reconcile" marks the ticked transactions reconciled and the
// others uncleared, moves the account's last reconciliation date and, when the user agrees,
// books the difference as an adjustment; the dialog stays open. While open it follows every
// change of the book, once per burst and after an open in-place edit, keeping the search and a
// statement balance the user typed. Main thread only.

#include <QDialog>
#include <cstdint>
#include <map>
#include <memory>

#include "rows/Node.h"
#include "ui/common/ViewStamp.h"

class QAction;
class QDateEdit;
class QLabel;
class QPushButton;
class QToolButton;
class TAccountSearchController;
class TDocument;
class TFrameTransactions;
class TViewRefresh;
namespace kit {
class ButtonedEdit;
}

class TFormReconciliation : public QDialog {
    Q_OBJECT

  public:
    static constexpr const char* kSection = "ReconciliationWindow";

    explicit TFormReconciliation(QWidget* owner);
    ~TFormReconciliation() override;

    // Runs the dialog for the account (0: the user's default account).
    void Execute(std::shared_ptr<TDocument> document, int64_t accountId);
    Q_INVOKABLE void ApplyTexts();
    void Recalculate();
    void UpdateCalculatedBalance();
    // A tick: the calculated balance from the ticked rows at once, the list's running balances
    // right after.
    void RowTicked();
    // The balance before the list plus the amounts of the ticked rows, a split's members with
    // their split's tick.
    static double TickedSum(const moxel::Node& root);
    void UpdateDifference();
    void ApplyFilter();
    void SetChecked(moxel::Node& row, uint8_t value);

    void BtOkClick();
    void BtCancelClick();
    void BtAddClick();
    void BtDeleteClick();
    // value 0 ticks (BtCheckAll), 1 unticks (BtUncheckAll).
    void BtCheckAllClick(uint8_t value);
    void ActionUndoExecute();
    void ActionRedoExecute();
    void AccountChanged(int64_t accountId);
    // A change of the book was announced: the list is built again when what it shows moved on.
    void DataChanged();

    // Whether the typed and the calculated balance differ once both are rounded to the
    // account currency's decimals; `rounded` gives that rounding.
    static bool BalancesDiffer(double typed, double calculated,
                               const std::function<double(double)>& rounded);

    int64_t AccountId() const { return accountId_; }
    double CalculatedBalance() const { return calculated_; }
    const std::shared_ptr<moxel::Node>& Rows() const { return rows_; }
    std::shared_ptr<TFrameTransactions> Register() const { return register_; }
    TAccountSearchController* AccountPicker() const { return accountPicker_.get(); }

    kit::ButtonedEdit* EdAccount;
    QLabel* LbAccount;
    QLabel* LbBalance;
    kit::ButtonedEdit* EdBalance;
    QLabel* LbReconciliationDate;
    QLabel* EdReconciliationDate;
    QLabel* LbCalculatedBalance;
    QLabel* EdCalculatedBalance;
    QLabel* LbDate;
    QDateEdit* EdDate;
    QLabel* LbDifference;
    QLabel* EdDifference;
    kit::ButtonedEdit* EdSearch;
    QToolButton* BtAdd;
    QToolButton* BtDelete;
    QToolButton* BtCheckAll;
    QToolButton* BtUncheckAll;
    QToolButton* BtTranslation;
    QPushButton* BtOk;
    QPushButton* BtCancel;
    QAction* ActionUndo;
    QAction* ActionRedo;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

  private:
    int64_t Currency() const;
    int32_t StatementDay() const;
    void RunCalculator(QChar key);
    void ShowError(const QString& text);
    void ShowCalculatedBalance();

    std::shared_ptr<TDocument> document_;
    std::shared_ptr<TFrameTransactions> register_;
    std::unique_ptr<TAccountSearchController> accountPicker_;
    std::shared_ptr<moxel::Node> rows_;
    QWidget* registerPlace_;
    // Ticks the user set, by row id: they survive every rebuild until the account changes or
    // a reconciliation is stored.
    std::map<int64_t, uint8_t> ticks_;
    int64_t accountId_ = 0;
    double calculated_ = 0.0;
    bool recalculating_ = false;
    bool runningPending_ = false;
    // Set while a change of the book rebuilds the list: what the user typed stays.
    bool followingChange_ = false;
    TViewRefresh* refresh_ = nullptr;
    TViewStamp stamp_{{moxel::EntryType::kBudget, moxel::EntryType::kSyncSettings}};
};
