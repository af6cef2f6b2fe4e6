#pragma once

// Writes a QIF file of the open book: one account's transactions of a period, the category
// list, or both. The file is written whole through a temporary file; the book is not changed.

#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class TAccountSearchController;
class TDocument;
class TFrameTimeInterval;
namespace kit {
class ButtonedEdit;
}

class TFormQIFExport : public QDialog {
    Q_OBJECT

  public:
    explicit TFormQIFExport(QWidget* owner);
    ~TFormQIFExport() override;

    // True when the file was written.
    bool Execute(std::shared_ptr<TDocument> document, const QString& path);
    void ApplyTexts();
    void CBDateFormatChange();
    void CBExportCategoriesClick();

    TFrameTimeInterval* FrameTimeInterval1;
    kit::ButtonedEdit* EdAccount;
    QComboBox *CBDateFormat, *CBCheckNum, *CBEncoding;
    QCheckBox *CBExportCategories, *CBExportTransactions;
    QLabel *LbInterval, *LbAccount, *LbDateFormat, *LbDateFormatExample, *LbCheckNum, *LbEncoding;
    QPushButton *BtOk, *BtCancel;
    QToolButton* BtTranslation;
    std::unique_ptr<TAccountSearchController> AccountPicker;

  private:
    bool write(const QString& path);
    std::shared_ptr<TDocument> document_;
};
