#pragma once

// Imports transactions from a CSV or plain text file of delimited lines: the file is shown in a
// preview grid, the user gives each column a type through the caption's menu and sets the
// encoding, delimiter, first row, formats and default account; all but the time format and the
// account can be kept as a named profile. OK maps the rows to transactions, shows them in the
// import preview and stores what the user keeps as one undoable import. The file is read on a
// worker: the dialog answers meanwhile, and OK during a read waits for the read with progress.
// Main thread only.

#include <QDialog>
#include <memory>
#include <set>
#include <vector>

#include "services/fileio/CsvReader.h"
#include "transactions/ImportProblem.h"
#include "transactions/Transaction.h"

class CsvPreviewColumns;
class CsvPreviewModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableView;
class QToolButton;
class TAccountSearchController;
class TDocument;
namespace kit {
class ButtonedEdit;
}

class TFormCSVImport : public QDialog {
    Q_OBJECT

  public:
    explicit TFormCSVImport(QWidget* owner);
    ~TFormCSVImport() override;

    // kind 0: a CSV file, 1: a plain text file (only the caption differs). True when an import
    // was stored.
    bool Execute(std::shared_ptr<TDocument> document, const QString& path, int kind);
    void ApplyTexts();
    QString ColumnTypeCaption(moxel::CsvColumnType code) const;
    // The label above the grid: how to type columns, or why the file could not be read.
    QString PreviewCaption() const;
    void ClearPreview();
    // Reads the file again with the chosen delimiter and encoding, on a worker; the preview shows
    // the newest read once it ends.
    void ReloadPreview();
    // Whether a read for the preview runs.
    bool IsReading() const { return reading_; }
    void UpdateColumnCaptions();
    void CBProfileChange();
    void BtSaveProfileClick();
    void EdSkipRowsChange();
    // Opens the type menu for the column (0-based file column).
    void PreviewGridFixedCellClick(int column);
    // The type menu for the column, under its caption: the focused column's from the keyboard
    // (F2, Space, the context menu key), a cell's on a right click.
    void ShowTypeMenu(int column);
    void BtTypeMenuClick(moxel::CsvColumnType code);
    void BtOKClick();

    // The settings section of a profile: its name encoded, so that no name can break the file.
    static QString ProfileSection(const QString& name);
    // The 26 codes of the type menu in menu order.
    static const std::vector<moxel::CsvColumnType>& MenuTypes();

    QComboBox *CBProfile, *CBEncoding, *CBDateFormat, *CBDelimiter, *CBTimeFormat,
        *CBDecimalSeparator;
    QToolButton* BtSaveProfile;
    kit::ButtonedEdit* EdAccount;
    QSpinBox* EdSkipRows;
    QLabel *LbProfile, *LbEncoding, *LbDateFormat, *LbAccount, *LbFirstRow, *LbDelimiter,
        *LbTimeFormat, *LbDecimalSeparator, *LbPreview;
    QTableView* PreviewGrid;
    QMenu* TypeMenu;
    QCheckBox* CBDuplicates;
    QPushButton *BtOk, *BtCancel;
    QToolButton* BtTranslation;
    // A busy bar while the file is read.
    QProgressBar* PreviewProgress;
    CsvPreviewModel* PreviewModel;
    CsvPreviewColumns* PreviewColumns;  // owned by PreviewGrid
    std::unique_ptr<TAccountSearchController> AccountPicker;

    // Ordered by UTF-16 code units; always holds "Default".
    std::set<QString> ProfileNames;
    QString CurrentProfileSection;
    std::vector<moxel::CsvColumnType> ColumnTypes;
    moxel::CsvRows Rows;
    moxel::ImportProblems ReadProblems;
    // Why the reader refused the file at the last read; empty when it read it.
    QString ReadRefusal;
    std::vector<moxel::Transaction> Transactions;
    int ClickedColumn = 0;
    int LastFirstRow = 1;
    bool Ready = false;

  protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // What one read of the file gave: made on a worker, shown on the main thread.
    struct PreviewRead {
        // A read that threw reports this.
        moxel::FileStatus status =
            moxel::FileStatus::error(moxel::FileStatus::kCannotRead, "The file cannot be read.");
        moxel::CsvRows rows;
        size_t columns = 0;
        moxel::ImportProblems problems;
    };
    struct ReadRequest {
        std::string path;
        char delimiter = ';';
        int encoding = 0;
    };
    ReadRequest readRequest() const;
    // Any thread.
    static PreviewRead read(const ReadRequest& request);
    // Takes the read as the preview's; `tell`: a refusal is shown in a message box too.
    void showRead(PreviewRead&& read, bool tell);
    void setReading(bool reading);

    std::shared_ptr<TDocument> document_;
    // Counts the reads asked for: only the newest one's result is shown.
    uint64_t readSerial_ = 0;
    bool reading_ = false;
    QString path_;
    int kind_ = 0;
    size_t columns_ = 0;
};
