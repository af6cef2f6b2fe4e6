#pragma once

// The split editor: divides one transaction into parts, or enters a new split from nothing. The
// parts are edited in place in a list with a totals line; the remainder is the total less the
// parts. OK stores the split header and a member per part and removes the transaction that was
// split, all as one action, or nothing when any of it would be refused. Main thread only.

#include <QDialog>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "rows/Node.h"
#include "transactions/Transaction.h"

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TAccountSearchController;
class TDocument;
namespace kit {
class ButtonedEdit;
class NodeTreeView;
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
    void ApplyTexts();

    void BtAddClick();
    void BtCopyClick();
    void BtDeleteClick();
    void BtLockClick();
    void BtOkClick();

    std::vector<TSplitItem> Items;
    double Remainder = 0;
    moxel::Transaction SourceTransaction;

    QLineEdit* EdName;
    QDateTimeEdit* EdDate;
    kit::ButtonedEdit* EdAccount;
    QLineEdit* EdAmount;
    kit::NodeTreeView* TreeView;
    QToolButton *BtAdd, *BtCopy, *BtDelete, *BtLock, *BtTranslation;
    QLabel* LbRemainder;
    QPushButton *BtOk, *BtCancel;

  private:
    void RefreshRows();
    void UpdateRemainder();
    void UpdateButtons();
    void AmountEdited(moxel::Node& row, int tag, double value);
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
