#pragma once

// Imports the statement transactions of an OFX or QFX file into an account: the options say which
// transaction field takes each of MEMO, FITID, CHECKNUM and NAME. A file of several statements
// asks which account each goes to; a statement in another currency than its account is reported
// before anything is stored. What the user keeps in the preview is stored as one undoable import.

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "services/fileio/ImportConversion.h"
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

class TFormOFXImport : public QDialog {
    Q_OBJECT

  public:
    explicit TFormOFXImport(QWidget* owner);
    ~TFormOFXImport() override;

    bool Execute(std::shared_ptr<TDocument> document, const QString& path);
    void ApplyTexts();
    void BtOKClick();

    // Asks which account each statement of a file of several goes to (0 leaves it out); an empty
    // answer cancels. Replaceable, so that a test answers it.
    using StatementAccounts = std::function<std::vector<int64_t>(
        QWidget* owner, TDocument& document, const std::vector<moxel::ImportStatement>&)>;
    static StatementAccounts AskStatementAccounts;

    kit::ButtonedEdit* EdAccount;
    QComboBox *CBDecimalSeparator, *CBMemo, *CBTransactionID, *CBCheckNum, *CBPayee, *CBEncoding;
    QCheckBox* CBDuplicates;
    QLabel *LbAccount, *LbDecimalSeparator, *LbMemo, *LbTransactionID, *LbCheckNum, *LbPayee,
        *LbEncoding;
    QPushButton *BtOk, *BtCancel;
    QToolButton* BtTranslation;
    std::unique_ptr<TAccountSearchController> AccountPicker;
    std::vector<moxel::Transaction> Transactions;

  private:
    void writeOptions();
    std::shared_ptr<TDocument> document_;
    QString path_;
};
