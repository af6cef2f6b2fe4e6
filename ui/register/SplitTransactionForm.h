#pragma once

// The split editor: divides one transaction into parts, or enters a new split from nothing. The
// parts are edited in place in a list with a totals line, from the keyboard as in a grid; the
// remainder is the total less the parts. OK stores the split header and a member per part and
// removes the transaction that was split, all as one action, while the dialog is still open: a
// refusal is said and the dialog stays with the rows as typed. Main thread only.

#include <QDialog>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "rows/Node.h"
#include "transactions/Transaction.h"

class QAction;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class TAccountSearchController;
class TDocument;
namespace kit {
class ButtonedEdit;
class NodeTreeView;
struct CellPaint;
}  // namespace kit

class TFormSplitTransaction : public QDialog {
    Q_OBJECT

  public:
    explicit TFormSplitTransaction(QWidget* owner);
    ~TFormSplitTransaction() override;

    // A part of the split. The list shows it as a row with these cells.
    struct TSplitItem {
        QString Description, Comment;
        int64_t CategoryId = 0;
        double Amount = 0, Quantity = 1, Tax = 0;
    };

    void Execute(std::shared_ptr<TDocument> document, int64_t transactionId);
    Q_INVOKABLE void ApplyTexts();

    void BtAddClick();
    void BtCopyClick();
    void BtDeleteClick();
    void BtLockClick();
    void BtOkClick();

    std::vector<TSplitItem> Items;
    double Remainder = 0;
    moxel::Transaction SourceTransaction;

    QLabel *LbName, *LbDate, *LbAccount, *LbAmount;
    QLineEdit* EdName;
    QDateTimeEdit* EdDate;
    kit::ButtonedEdit* EdAccount;
    kit::ButtonedEdit* EdAmount;
    kit::NodeTreeView* TreeView;
    QToolButton *BtAdd, *BtCopyButton, *BtDelete, *BtLock, *BtTranslation;
    QLabel* LbRemainder;
    QPushButton *BtOk, *BtCancel;
    QMenu* ContextMenu;
    QAction *BtMenuAdd, *BtCopy, *BtMenuDel;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void RefreshRows();
    void UpdateRemainder();
    void UpdateButtons();
    void AmountEdited(moxel::Node& row, int tag, double value);
    void DrawCell(kit::CellPaint& cell) const;
    int Compare(const moxel::Node& a, const moxel::Node& b, int tag) const;
    void RunCalculator(QChar key);
    bool Store();
    int FocusedIndex() const;
    int64_t AccountId() const;
    QString Money(double value) const;

    std::shared_ptr<TDocument> document;
    std::unique_ptr<TAccountSearchController> AccountPicker;
    std::shared_ptr<moxel::Node> root_;
    // 0 amount, 1 price, 2 quantity: the one edited longest ago first.
    std::array<int, 3> EditOrder{0, 1, 2};
};
