#pragma once

// The Budget page: every budget and every budgeted category, payee, family member and project
// by month, quarter or year, the actual amount against the planned one with a progress bar. The
// user adds, edits and deletes budgets, types a different plan for one period in place, opens
// the transactions behind a row and exports the page as CSV. Main thread only.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/FilterItem.h"
#include "rows/Node.h"
#include "ui/common/PageBuild.h"
#include "ui/common/ViewStamp.h"

class QAction;
class QActionGroup;
class QMenu;
class QToolBar;
class QToolButton;
class TDocument;
class TViewRefresh;
namespace kit {
class ButtonedEdit;
class NodeTreeView;
class EditLink;
struct CellPaint;
}  // namespace kit

class TFrameBudget : public QWidget {
    Q_OBJECT

  public:
    static constexpr const char* kSection = "BudgetsFrame";
    // The tag of the name column; tags of period columns are period keys.
    static constexpr int kNameTag = 9;

    // One period column: its period key and its caption.
    struct PeriodColumn {
        int tag = 0;
        QString caption;
    };
    // The period columns in the order they stand right of the name column: `depth` periods
    // going back from the one of `endDay` (interval 0 month, 1 quarter, 2 year), newest first
    // unless ascending.
    static std::vector<PeriodColumn> PeriodColumns(int32_t endDay, int interval, int depth,
                                                   bool ascending);
    // The progress bar of a cell: the green and the overrun fractions of the bar's length.
    struct BarFractions {
        double filled = 0, second = 0;
    };
    static BarFractions CellBar(double actual, double planned);
    // The filter item kind of a directory's entries (4 → 1, 5 → 4, 6 → 2, 7 → 3, 11 → 5, else 8).
    static int32_t FilterKindOfDirectory(int64_t topLevelId);

    explicit TFrameBudget(QWidget* owner);
    ~TFrameBudget() override;

    void SetDocument(std::shared_ptr<TDocument> document);
    void ApplyTexts();
    void Reload();
    void RebuildTree();
    void UpdateButtons();
    void Print();
    void OnDataChanged();

    // The checked interval: 0 month, 1 quarter, 2 year.
    int Interval() const;
    // The period keys of the columns now shown, in column order.
    const std::vector<PeriodColumn>& ShownPeriods() const { return periods_; }

    // --- commands ---
    void BtAddClick();
    void BtEditClick();
    void BtDeleteClick();
    void BtExpandClick();
    void BtCollapseClick();
    void BtReloadDataClick();
    void BtHistoryItemClick(int depth);
    void BtAscendingClick();
    void BtShowTransactionsClick();
    void BtExportClick();
    void TreeViewDblClick();
    // The in-place plan's commit: stores the typed amount of one period.
    void CommitAmount(moxel::Node& row, int column, const QString& text, double amount);

    // The CSV lines of the page: header, then every row as shown (search and sort), depth
    // first, children of collapsed rows included.
    std::vector<std::string> CsvLines() const;

    // The hint of a cell, as the tree shows it.
    QString CellHint(moxel::Node& row, int tag) const;

    const std::shared_ptr<moxel::Node>& RootRow() const { return RootRow_; }
    int HistoryDepth = 12;
    int64_t MainCurrencyId = 0;
    std::set<int64_t> SelectedIds;
    int64_t FocusedRowId = 0;

    QWidget* TopPanel;
    QToolBar* SettingsToolBar;
    QToolButton* BtView;
    QToolButton* BtInterval;
    QToolButton* BtHistory;
    QMenu* MenuView;
    QMenu* MenuInterval;
    QMenu* HistoryMenu;
    QAction* BtShowAll;
    QAction* BtFavorites;
    QAction* BtTotal;
    QAction* BtAmortization;
    QAction* BtAlternativeDate;
    QAction* BtMonth;
    QAction* BtQuarter;
    QAction* BtYear;
    std::vector<QAction*> HistoryItems;  // tags 1, 2, 3, 4, 6, 12
    QAction* BtAscending;
    QAction* BtDescending;
    kit::ButtonedEdit* EdSearch = nullptr;
    kit::NodeTreeView* TreeView = nullptr;
    QWidget* BottomPanel;
    QToolButton* BtAdd;
    QToolButton* BtDelete;
    QToolButton* BtExport;
    QToolButton* BtTranslation;
    QMenu* ContextMenu;
    QAction* BtShowTransactions;
    QAction* BtExpand;
    QAction* BtCollapse;
    QAction* BtMenuAdd;
    QAction* BtEdit;
    QAction* BtMenuDelete;

  protected:
    bool event(QEvent* event) override;

  private:
    void DrawCell(kit::CellPaint& cell);
    void DrawBand(QPainter& painter, QRect rect, moxel::Node& row);
    bool CanEdit(moxel::Node& row, int tag) const;
    std::unique_ptr<kit::EditLink> CreateEditor(moxel::Node& row, int column);
    void TreeViewChange();
    void SetExpanded(moxel::Node* row, bool expanded);
    void HeaderClicked();
    void ColumnResized(int logical, int newSize);
    void ExportRow(const moxel::Node& row, std::vector<std::string>& lines) const;
    int64_t RowCurrency(const moxel::Node& row) const;
    // Runs the change as one action of `kind`: a refusal is reported and leaves no undo step.
    bool StoreChange(int actionKind, const std::function<bool()>& change);
    void ReportRefusal();
    // The page's rows from a build (Reload), their names filled, made into the tree.
    void ShowRows(std::shared_ptr<moxel::Node> root, int builtDepth);
    void WriteFlag(const char* key, bool on);
    int ReadSetting(const char* key, int def) const;

    // After a change from any source: the rows build again when what they show moved on.
    void Refresh();

    std::shared_ptr<TDocument> Document;
    std::shared_ptr<moxel::Node> RootRow_;
    std::vector<PeriodColumn> periods_;
    // The depth and interval the rows were built with: a deeper history needs new rows.
    int builtDepth_ = 0;
    bool rebuilding_ = false;
    TViewRefresh* refresh_;
    TViewStamp stamp_{{moxel::EntryType::kSyncSettings}};
    // On a large book the rows are read on a worker.
    PageBuild build_{this};
};
