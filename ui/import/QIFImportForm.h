#pragma once

// Imports the transactions of a QIF file into an account: date pattern, decimal separator,
// encoding, where the check number and payee go, whether the opening balance is skipped.
// Transfers find their other account by name; the lines of a split stay one split. What the
// user keeps in the preview is stored as one undoable import, whole or not at all.

#include <QDialog>
#include <memory>
#include <vector>

#include "services/fileio/FileStatus.h"
#include "transactions/Transaction.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class TAccountSearchController;
class TDocument;
namespace kit {
class ButtonedEdit;
}
namespace moxel {
struct QifFileContent;
struct ReadProgress;
}  // namespace moxel

class TFormQIFImport : public QDialog {
    Q_OBJECT

  public:
    explicit TFormQIFImport(QWidget* owner);
    ~TFormQIFImport() override;

    bool Execute(std::shared_ptr<TDocument> document, const QString& path);
    void ApplyTexts();
    void BtOKClick();
    void CBDateFormatChange();
    // Whether the file is being read (on a worker; the dialog answers meanwhile).
    bool IsReading() const { return reading_ != nullptr; }

    kit::ButtonedEdit* EdAccount;
    QComboBox *CBDecimalSeparator, *CBDateFormat, *CBCheckNum, *CBPayee, *CBEncoding;
    QCheckBox *CBDuplicates, *CBSkipOpeningBalance;
    QLabel *LbAccount, *LbDecimalSeparator, *LbDateFormat, *LbDateFormatExample, *LbCheckNum,
        *LbPayee, *LbEncoding;
    QPushButton *BtOk, *BtCancel;
    QProgressBar* PbReading;  // shown while the file is read
    QToolButton* BtTranslation;
    std::unique_ptr<TAccountSearchController> AccountPicker;
    std::vector<moxel::Transaction> Transactions;

  protected:
    // While the file is read, closing the dialog stops the reading instead.
    void reject() override;

  private:
    void writeOptions();
    // Reads the file on a worker while the dialog shows how far it is; Cancel stops it
    // (FileStatus::kStopped).
    moxel::FileStatus readFile(moxel::QifFileContent& content);
    void showReading(bool on);
    std::shared_ptr<TDocument> document_;
    QString path_;
    std::shared_ptr<moxel::ReadProgress> reading_;
};
