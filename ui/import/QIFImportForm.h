#pragma once

// Imports the transactions of a QIF file into an account: date pattern, decimal separator,
// encoding, where the check number and payee go, whether the opening balance is skipped.
// Transfers find their other account by name; the lines of a split stay one split. What the
// user keeps in the preview is stored as one undoable import, whole or not at all.

#include <QDialog>
#include <memory>
#include <vector>

#include "transactions/Transaction.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class TAccountSearchController;
class TDocument;
namespace kit {
class ButtonedEdit;
}

class TFormQIFImport : public QDialog {
    Q_OBJECT

  public:
    explicit TFormQIFImport(QWidget* owner);
    ~TFormQIFImport() override;

    bool Execute(std::shared_ptr<TDocument> document, const QString& path);
    void ApplyTexts();
    void BtOKClick();
    void CBDateFormatChange();

    kit::ButtonedEdit* EdAccount;
    QComboBox *CBDecimalSeparator, *CBDateFormat, *CBCheckNum, *CBPayee, *CBEncoding;
    QCheckBox *CBDuplicates, *CBSkipOpeningBalance;
    QLabel *LbAccount, *LbDecimalSeparator, *LbDateFormat, *LbDateFormatExample, *LbCheckNum,
        *LbPayee, *LbEncoding;
    QPushButton *BtOk, *BtCancel;
    QToolButton* BtTranslation;
    std::unique_ptr<TAccountSearchController> AccountPicker;
    std::vector<moxel::Transaction> Transactions;

  private:
    void writeOptions();
    std::shared_ptr<TDocument> document_;
    QString path_;
};
