#pragma once

// The profit-and-loss page of the accounting view: income and expense rows by category, payee,
// family member or project against a run of months, quarters or years back from the end of the
// document's interval, with percentage columns between compared periods and a bar chart of one
// summary row above. Settings in section "PnLReport", texts in context "PnLReport". Main thread
// only.

#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/FilterItem.h"
#include "kit/Color.h"
#include "reports/Reports.h"
#include "rows/Node.h"
#include "ui/common/PageBuild.h"

class QAction;
class QMenu;
class QSplitter;
class QToolButton;
class TDocument;

namespace kit {
class Chart;
class DrawnMenu;
class NodeTreeView;
struct CellPaint;
}  // namespace kit

class TFramePnLReport : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kName = 9;
    // A percentage column shares its period's key in the settings and the cells; in the header
    // it needs a tag of its own: the key plus this.
    static constexpr int kPercentTag = 1'000'000;

    struct PeriodColumn {
        int key = 0;
        int compareKey = 0;
    };
    struct ChartHint {
        QString caption;
        double value = 0;
        TColor color = 0;
    };

    explicit TFramePnLReport(QWidget* owner);
    ~TFramePnLReport() override;

    void SetDocument(std::shared_ptr<TDocument> document);
    void ApplyTexts();
    void SetFilter(const moxel::FilterList& filters, int64_t currencyId);
    void Print();
    void ReloadData();
    void UpdateChart();

    // What the list shows: the header's columns (tags in header order, captions), a cell.
    std::vector<int> ColumnTags() const { return columnOrder; }
    QString ColumnCaption(int tag) const;
    struct CellLook {
        QString text;
        TColor color = 0;
        bool band = false;
    };
    CellLook CellOf(moxel::Node& row, int tag) const;
    const std::vector<PeriodColumn>& PeriodColumns() const { return periodColumns; }
    const std::map<int, int>& PercentColumns() const { return percentColumns; }
    const std::vector<std::vector<ChartHint>>& BarHints() const { return barHints; }
    moxel::Node* Root() const { return rootRow.get(); }
    // The rows of a parent in the list's order (the root's for top-level rows).
    std::vector<moxel::Node*> RowsOf(const moxel::Node& parent) const;

    // Handlers.
    void BtUpdateDataClick();
    void BtHistoryItemClick(int depth);
    void BtShowChartClick();
    void ChartSplitterMoved();
    void BtUpdateChartClick();
    void Chart1ClickSeries(int index);
    void BtExportClick();
    void BtExportChartClick();
    void BtShowTransactionsClick();
    void TreeViewChange();
    void BtExpandClick(bool expand);

    QWidget* TopPanel;
    QToolButton* BtView;
    QToolButton* BtGroup;
    QToolButton* BtInterval;
    QToolButton* BtHistory;
    QMenu* MenuView;
    QAction* BtShowChart;
    QAction* BtCompare;
    QAction* BtPercentage;
    QAction* BtAmortization;
    QAction* BtAlternativeDate;
    QMenu* MenuGroup;
    QAction* BtCategories;
    QAction* BtPayees;
    QAction* BtFamily;
    QAction* BtProjects;
    QAction* BtIncomeExpenses;
    QMenu* MenuInterval;
    QAction* BtMonth;
    QAction* BtQuarter;
    QAction* BtYear;
    QMenu* HistoryMenu;
    std::vector<QAction*> BtHistoryItems;  // 1, 2, 3, 4, 6, 12
    QAction* BtAscending;
    QAction* BtDescending;
    QSplitter* ChartSplitter;
    QWidget* ChartPanel;
    kit::Chart* Chart1;
    QToolButton* BtTotal;
    QToolButton* BtExpense;
    QToolButton* BtIncome;
    QToolButton* BtExportChart;
    kit::NodeTreeView* TreeView;
    QToolButton* BtExport;
    QToolButton* BtTranslation;
    QMenu* ContextMenu;
    QAction* BtShowTransactions;
    QAction* BtExpand;
    QAction* BtCollapse;
    kit::DrawnMenu* HintMenu;

  private:
    void BuildControls();
    void ConnectControls();
    int PeriodKind() const;
    int HistoryDepth() const;
    void RebuildColumns();
    void ShowColumn(int tag, const QString& caption, int width, int minWidth, int visual);
    void ColumnResized(int logical, int width);
    void HeaderClicked(int logical);
    void ApplySort();
    bool IsPercentTag(int tag) const { return tag >= kPercentTag; }
    void DrawCell(kit::CellPaint& cell);
    void ReplaceRows(std::shared_ptr<moxel::Node> root);
    // A build's rows and period columns (ReloadData) made into the list and the chart.
    void ShowReport(std::shared_ptr<moxel::Node> root, const moxel::Reports::PeriodColumns& periods);
    void ExportRowToCsv(const moxel::Node& row, std::vector<std::string>& lines) const;
    std::string CsvName(const moxel::Node& row) const;
    moxel::Node* ParentOf(const moxel::Node& row) const;
    QString Money(double value) const;
    QString Percent(double value) const;
    QString T(uint32_t id, const QString& text) const;

    std::shared_ptr<TDocument> document;
    moxel::FilterList filters;
    int64_t currencyId = 0;
    std::shared_ptr<moxel::Node> rootRow;
    std::map<int, int> percentColumns;
    std::vector<PeriodColumn> periodColumns;
    std::vector<std::vector<ChartHint>> barHints;
    std::vector<int> columnOrder;  // the header's columns as the rebuild made them
    std::unordered_map<const moxel::Node*, moxel::Node*> parents;
    int sortTag = kName;
    bool sortAscending = false;
    bool updating = false;
    // On a large book the report is built on a worker.
    PageBuild build_{this};
};
