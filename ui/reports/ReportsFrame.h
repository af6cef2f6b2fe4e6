#pragma once

// The reports page of the accounting view: one report (overview, trend or cash flow) over the
// document's current interval as a checkable flat list of the rows of one level, beside a chart
// of the checked rows. Rows with rows under them open; any other row shows its transactions.
// Settings in section "ReportsView", texts in context "Reports". Main thread only.

#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/FilterItem.h"
#include "kit/Color.h"
#include "rows/Node.h"
#include "ui/common/PageBuild.h"
#include "ui/reports/ReportPageCells.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QMenu;
class QPushButton;
class QSplitter;
class QToolButton;
class TDocument;

namespace kit {
class Chart;
class DrawnMenu;
class NodeTreeView;
struct CellPaint;
}  // namespace kit

class TFrameReports : public QWidget {
    Q_OBJECT

  public:
    // A row's text as the page merges same-named rows: plain ASCII folded to its lower case
    // letters without a trip through UTF-16, anything else by Qt's case folding.
    static std::string FoldedText(std::string_view text);
    // The column tags of the list.
    static constexpr int kName = 9, kShare = 410, kAmount = 403, kQuantity = 402, kPrice = 404,
                         kPrevAmount = 2, kPrevQuantity = 3, kPrevPrice = 4;
    enum Report { kOverview = 0, kTrend = 1, kCashFlow = 2 };
    enum Kind { kExpenses = 0, kIncome = 1, kTotal = 2, kCashFlowKind = 3 };

    explicit TFrameReports(QWidget* owner);
    ~TFrameReports() override;

    void SetDocument(std::shared_ptr<TDocument> document);
    void ApplyTexts();
    void SetFilter(const moxel::FilterList& filters, int64_t currencyId);
    void Print();

    void ReloadData();
    void ShowRowChildren(moxel::Node* row);
    void UpdateControls();
    void UpdateChart();
    QString PeriodLabel(int periodKind, int32_t day) const;

    // The rows of the shown level in the list's order, and those the chart draws.
    std::vector<moxel::Node*> DisplayedRows() const;
    std::vector<moxel::Node*> DrawnRows() const;
    moxel::Node* CurrentRow() const { return currentRow; }
    // The row's colour by its place in the shown order.
    TColor RowColor(const moxel::Node& row) const;
    int PeriodKind() const;

    // What a cell of the list shows.
    struct CellLook {
        QString text;  // the value, or the name
        TColor color = 0;
        QString change;  // previous-interval columns: the change against the current value
        TColor changeColor = 0;
        bool mark = false;  // the name's colour mark
        TColor markColor = 0;
        bool chevron = false;  // the row opens
        bool band = false;     // total rows
    };
    CellLook CellOf(moxel::Node& row, int tag) const;

    // Handlers, public so that the host's keys and the tests reach them as a click does.
    void ReloadDataClick();
    void BtUpClick();
    void TreeViewDblClick();
    void BtShowTransactionsClick();
    void TreeViewChange();
    void BtCheckAllClick(bool uncheck);
    void UpdateChartClick();
    void Chart1ClickSeries(int series, int point);
    void OverviewBarsDblClick(int point);
    void BtSwitchLegendPanelClick();
    void LegendSplitterMoved();
    void BtExportClick();
    void BtExportChartClick();
    void BtTranslationClick();

    // The hint menu's items after a click on a period chart: title, rows, and for the trend
    // report the total.
    struct HintLine {
        QString caption, value;
        TColor color = 0;
    };
    const std::vector<HintLine>& HintLines() const { return hintLines; }

    QWidget* TopPanel;
    QComboBox* CBReport;
    QComboBox* CBType;
    QComboBox* CBGroup;
    QPushButton* BtUp;
    QSplitter* LegendSplitter;
    QWidget* MainPanel;
    kit::Chart* Chart1;
    QToolButton* BtPieLine;
    QToolButton* BtBars;
    QToolButton* BtArea;
    QToolButton* BtAmount;
    QToolButton* BtQuantity;
    QToolButton* BtPrice;
    QWidget* TBInterval;
    QToolButton* BtDay;
    QToolButton* BtWeek;
    QToolButton* BtMonth;
    QToolButton* BtQuarter;
    QToolButton* BtYear;
    QToolButton* BtExportChart;
    QWidget* LegendPanel;
    kit::NodeTreeView* TreeView;
    QToolButton* BtCheckAll;
    QToolButton* BtUncheckAll;
    QCheckBox* CBShowAll;
    QToolButton* BtTranslation;
    QToolButton* BtExport;
    QToolButton* BtSwitchLegendPanel;
    QMenu* ContextMenu;
    QAction* BtShowTransactions;
    kit::DrawnMenu* HintMenu;

  private:
    void BuildControls();
    void ConnectControls();
    void RestoreSelections();
    void RestoreChartButtons();
    void RestorePeriodButtons(int kind);
    int ReportIndex() const;
    int KindIndex() const;
    int ReportTypeCode() const;
    // Replaces the tree; the list lets go of the old rows in the same step.
    void ReplaceRows(std::shared_ptr<moxel::Node> root);
    // Takes the built report: the list and the chart show it.
    void ShowReport(std::shared_ptr<moxel::Node> root);
    // Shows currentRow's visible children, keeping the scroll offset.
    void RefillList();
    // The display positions of the shown rows, after a refill or a sort.
    void NumberRows();
    void LinkRowParents();
    moxel::Node* ParentOf(const moxel::Node& row) const;
    void DrawCell(kit::CellPaint& cell);
    void DrawBand(QPainter& painter, QRect rect, moxel::Node& row);
    QString Money(double value) const;
    QString Quantity(double value) const;
    QString Percent(double value) const;
    double ChartValue(double amount, double quantity) const;
    QString ChartValueText(double value) const;
    void UpdateOverviewChart();
    void UpdatePeriodChart();
    void PlaceLegend(bool right);
    bool LegendAtRight() const;
    QString T(uint32_t id, const QString& text) const;

    std::shared_ptr<TDocument> document;
    std::shared_ptr<moxel::Node> rootRow;
    // The list's own root: its visible children are the shown level's.
    std::shared_ptr<moxel::Node> levelRow;
    moxel::Node* currentRow = nullptr;
    int64_t returnRowId = 0;
    moxel::FilterList filters;
    int64_t currencyId = 0;
    std::map<int64_t, uint8_t> uncheckedRows;
    // Each row's parent in the report tree; the list keeps links of its own.
    std::unordered_map<const moxel::Node*, moxel::Node*> parents;
    std::unordered_map<const moxel::Node*, int> positions;
    // The chart's drawn rows, in the order their points or series were added.
    std::vector<moxel::Node*> chartRows;
    struct SeriesValues {
        QString title;
        TColor color;
        std::vector<double> values;
    };
    std::vector<SeriesValues> lineSeries;
    std::vector<QString> pointLabels;
    std::vector<HintLine> hintLines;
    bool restoring = false;
    PageBuild build_{this};
};
