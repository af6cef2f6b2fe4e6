#pragma once

// The transaction register: the list of transactions that the accounting view's transactions
// page, the transactions window, the loans page, the overview page, the reconciliation dialog and
// the budget history window embed. The host builds the rows through the model (cells of
// GetVisibleColumnTags only) and hands them over with SetNodeList after every reload; the frame
// shows them, keeps its columns in its settings section, totals the selection and runs the
// commands of its menu, its check boxes, in-place edits and drops. Main thread only.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "base/DayTime.h"
#include "kit/ImageList.h"
#include "kit/NodeModel.h"
#include "kit/TreeTypes.h"
#include "rows/Node.h"

class QAction;
class QMenu;
class TDocument;
class TTreeViewHelper;
namespace kit {
class NodeTreeView;
}

// The English caption of a column that hosts and the fixed list add to a register (balance,
// project, tags, tax...); the tag's number for a tag it does not know.
QString RegisterColumnCaption(int tag);

class TFrameTransactions : public QWidget {
    Q_OBJECT

  public:
    explicit TFrameTransactions(QWidget* owner = nullptr);
    ~TFrameTransactions() override;

    // The host's columns (each shown) and the fixed hidden ones, then the settings section.
    // REQUIRES: called once, before SetDocument.
    void AddColumns(const QString& section, const std::vector<int>& tags);
    void ApplyTexts();
    // Empties the list; with a document, the column state comes from the settings section.
    void SetDocument(std::shared_ptr<TDocument> document);
    // The host's rows; selection, focus and expansion come back by row id.
    void SetNodeList(std::shared_ptr<moxel::Node> root, int64_t currencyId);
    std::set<int> GetVisibleColumnTags() const;
    // The rows' order, for the worker that builds the next ones to put them in it.
    std::optional<kit::NodeModel::Sorting> RowSorting() const;
    // The selected rows in the order they were selected; valid until the next SetNodeList.
    std::vector<moxel::Node*> GetSelectedNodes() const;
    void Print();
    void ExportToCsv();
    // Deletes the selection as one undoable action, or nothing at all (the user is told why).
    void DeleteSelected();
    void UpdateMenuState();
    // What the selection totals read ("Amount: … Quantity: … Average: …"), empty below two rows.
    const QString& TotalsText() const { return totalsText_; }

    // The commands of the context menu.
    void BtApplyClick();
    void BtReconcileClick();
    void BtSplitClick();
    void BtMakeGroupClick();
    void BtBatchEditClick();
    void BtExpandClick();
    void BtCollapseClick();
    void BtAddTransactionClick();
    void BtAddSplitClick();
    void BtCopyClick();
    void BtEditClick();
    void BtDeleteClick();

    // What the transaction editor is opened with by add, copy and edit.
    struct EditorRequest {
        int64_t id = 0;  // 0: a new transaction
        bool copy = false;
        bool templateMode = false;  // id names a scheduled transaction
        std::optional<moxel::DayTime> presetDate;
        int64_t presetLoanId = 0;
        int64_t presetCategoryId = 0;
        int64_t presetFamilyMemberId = 0;
        int64_t presetPayeeId = 0;
        int64_t presetProjectId = 0;
        int64_t presetSplitId = 0;
    };
    // Stands in for the transaction editor when set (a test watching what is asked for).
    static std::function<void(QWidget* owner, const std::shared_ptr<TDocument>&,
                              const EditorRequest&)>
        TransactionEditor;

    kit::NodeTreeView* TreeView;
    QMenu* ContextMenu;
    QAction *BtApply, *BtReconcile, *BtSplit, *BtMakeGroup, *BtBatchEdit, *BtExpand, *BtCollapse,
        *BtAddTransaction, *BtAddSplit, *BtCopy, *BtEdit, *BtDelete;
    kit::ImageList Images{18};

    std::shared_ptr<moxel::Node> RootRow;
    std::set<int64_t> PendingSelectedIds;
    int64_t FocusedRowId = 0;
    std::optional<moxel::DayTime> PresetDate;
    int64_t PresetLoanId = 0;
    int64_t TotalsCurrencyId = 0;
    bool LeaveSplitOnDrop = false;
    QString SettingsSection = "TransactionsFrame";
    // Host events: the selection (in selection order) with its totals text, which the host may
    // change; a check box flipped in reconciliation mode, which then stores nothing.
    std::function<void(const std::vector<moxel::Node*>&, QString&)> OnSelectionChanged;
    std::function<void(moxel::Node&)> OnRowChecked;

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Rows and columns (TransactionsFrame.cpp).
    kit::RowInit InitRow(moxel::Node& row);
    void UpdateSelectionTotals();
    void RowExpanded(moxel::Node* row);
    void RowCollapsed(moxel::Node* row);
    void CaptionGroupRow(moxel::Node& row) const;
    void BuildMenu();
    // Cell drawing and hints (TransactionsFrameCells.cpp).
    void DrawCell(kit::CellPaint& cell);
    void DrawBand(QPainter& painter, QRect rect, moxel::Node& row);
    QString CellHint(moxel::Node& row, int tag) const;
    // Commands (TransactionsFrameCommands.cpp).
    bool CheckReconciled(const std::vector<moxel::Node*>& rows);
    void TreeViewChecked(moxel::Node& row, bool checked);
    void OpenEditor(const EditorRequest& request);
    // Drag and drop (TransactionsFrameDrop.cpp).
    bool TreeViewDragAllowed() const;
    bool TreeViewDragOver(const kit::DropInfo& drop) const;
    void TreeViewDragDrop(kit::DropInfo& drop);

    std::shared_ptr<TDocument> document;
    std::shared_ptr<TTreeViewHelper> EditHelper;
    QString totalsText_;
};
