#pragma once

// The check list every transaction import passes through: one row per transaction the file
// gave, only the columns the file filled, likely duplicates of transactions already in the books
// unchecked, and the rows the reader left out listed with their reasons. OK hands back the
// checked transactions in file order; the dialog changes nothing in the books. Main thread only.

#include <QAbstractTableModel>
#include <QDialog>
#include <memory>
#include <vector>

#include "transactions/ImportPreview.h"
#include "transactions/Transaction.h"

class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeView;
class TDocument;
class TImportPreviewOrder;

// The preview's rows as a table in file order: column 0 carries the check box.
class TImportPreviewModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    // The columns in their design order, by the tag of the field each shows.
    static const std::vector<int>& ColumnTags();

    TImportPreviewModel(moxel::ImportPreview& preview, std::shared_ptr<TDocument> document,
                        QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Sets the skip mark of many rows at once (one change signal).
    void SetChecked(const std::vector<int>& rows, bool checked);
    void SetCaption(int column, const QString& caption);

  signals:
    void CheckedChanged();

  private:
    QString text(const moxel::Node& row, int tag) const;

    moxel::ImportPreview& preview_;
    std::shared_ptr<TDocument> document_;
    std::vector<QString> captions_;
};

class TFormImportPreview : public QDialog {
    Q_OBJECT

  public:
    explicit TFormImportPreview(QWidget* owner);
    ~TFormImportPreview() override;

    // Shows the transactions; true when the user confirmed, and then `transactions` holds the
    // checked ones in their input order. `reported` are the rows the reader left out.
    bool Execute(std::shared_ptr<TDocument> document, std::vector<moxel::Transaction>& transactions,
                 bool detectDuplicates, const moxel::ImportProblems& reported = {});
    void ApplyTexts();
    void UpdateCount();
    // With two or more rows selected only those, else every row.
    void BtCheckAllClick(bool check);
    // Shows or hides a column (by its design index) from the header's menu and keeps the choice.
    void HeaderMenuColumnChange(int column, bool shown);
    // The picture of a status cell: reconciled, cleared, else (uncleared) the question mark.
    static QString StatusImage(uint8_t status);
    // The transaction row behind a cell of the tree (sorted or not).
    const moxel::Node* RowAt(const QModelIndex& index) const;

    QTreeView* TreeView;
    QListWidget* LbProblems;
    QLabel* LbTransactions;
    QLabel* LbProblemsCaption;
    QToolButton *BtCheckAll, *BtUncheckAll;
    QPushButton *BtOk, *BtCancel;
    QToolButton* BtTranslation;
    // Shared with the workers that sort its rows.
    std::shared_ptr<moxel::ImportPreview> Preview;
    TImportPreviewModel* Model = nullptr;
    TImportPreviewOrder* Sorted = nullptr;
    // Shows and hides columns; one checkable item per column, the description's disabled.
    QMenu* HeaderMenu;

  private:
    // The column and direction the rows were last sorted by, as kept in the settings.
    static std::pair<int, Qt::SortOrder> storedSort();
    void restoreColumns();
    std::shared_ptr<TDocument> document_;
};
