/*
 * Runs a reports page that shows one level of a report tree as a list beside a chart. A changed
 * report setting goes through ReloadDataClick and ReloadData to a job on build_, whose result
 * ShowReport takes in. Opening a row or going back moves currentRow, after which RefillList and
 * UpdateChart follow. rootRow owns the whole tree and levelRow the level on screen, while
 * currentRow, positions and parents hold plain pointers into the tree, so they must be reset
 * whenever it is replaced. Check marks are kept by row id in uncheckedRows and outlive a reload.
 */
#include "ui/reports/ReportsFrame.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kit/Chart.h"
#include "kit/DrawnMenu.h"
#include "kit/NodeTreeView.h"
#include "kit/ColumnFit.h"
#include "kit/PrintJob.h"
#include "kit/TNotificationCenter.h"
#include "kit/WaitCursor.h"
#include "reports/Reports.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/IntervalCaption.h"
#include "services/Localization.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/Rights.h"
#include "ui/reports/ReportTransactions.h"
#include "ui/translation/FormLocalization.h"

namespace {

const QString kSection = QStringLiteral("ReportsView");
const QString kContext = QStringLiteral("Reports");

// Forces a stored number into its range, so that a value which does not fit cannot select a
// missing item: 9 read with the range 0 to 2 gives 2.
int ReadClamped(const QString& key, int def, int low, int high) {
    return std::clamp(AppSettings::ReadInteger(AppSettings::GetIniFile(), kSection, key, def), low,
                      high);
}

void Write(const QString& key, int value) {
    AppSettings::WriteInteger(AppSettings::GetIniFile(), kSection, key, value);
}

QToolButton* NewToolButton(QWidget* parent, const QString& name, const QString& image,
                           bool checkable) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCheckable(checkable);
    // Buttons shown by their text pass an empty image name and get no icon.
    if (!image.isEmpty())
        button->setIcon(TFormResources::Image(image));
    return button;
}

// Compares the rows' texts as the user's locale sorts them, case ignored; an empty text first.
int CompareTexts(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty())
        return a.empty() == b.empty() ? 0 : a.empty() ? -1 : 1;
    return QString::localeAwareCompare(
        QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())).toCaseFolded(),
        QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())).toCaseFolded());
}

}  // namespace

// Gives the key by which ReloadData merges descriptions that differ in letter case. ASCII text is
// folded in a copy, first by words and then by single bytes; a byte of 0x80 or above ends that,
// and Qt folds the whole text instead.
std::string TFrameReports::FoldedText(std::string_view text) {
    // Plain ASCII folds to its lower case letters: no trip through UTF-16 for most texts. Eight
    // bytes go at a time: a byte below 0x80 plus 0x3F reaches 0x80 from 'A' on, plus 0x25 from
    // the byte after 'Z' on, and neither carries into the next byte.
    std::string folded(text);
    char* bytes = folded.data();
    const size_t size = folded.size();
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x80 * kOnes;
    size_t i = 0;
    bool ascii = true;
    for (; i + 8 <= size; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, 8);
        // Earlier words may already be folded in the copy by now. That does not matter, because
        // the Qt path at the end starts again from the untouched text.
        if (word & kHigh) {
            ascii = false;
            break;
        }
        const uint64_t upper =
            (word + (0x80 - 'A') * kOnes) & ~(word + (0x80 - 'Z' - 1) * kOnes) & kHigh;
        // A capital letter is marked by 0x80 in its byte; two places to the right that is 0x20,
        // the bit that parts the cases. 'A', 0x41, becomes 'a', 0x61, and unmarked bytes stay as
        // they are.
        word |= upper >> 2;
        std::memcpy(bytes + i, &word, 8);
    }
    // Folds the last bytes, seven at most, that do not fill a word. It is skipped when the loop
    // above has met a byte outside ASCII.
    for (; ascii && i < size; ++i) {
        const auto u = static_cast<unsigned char>(bytes[i]);
        if (u >= 0x80)
            ascii = false;
        else if (u >= 'A' && u <= 'Z')
            bytes[i] = static_cast<char>(u + ('a' - 'A'));
    }
    if (ascii)
        return folded;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .toCaseFolded()
        .toStdString();
}

TFrameReports::TFrameReports(QWidget* owner)
    : QWidget(owner), rootRow(std::make_shared<moxel::Node>(0, 0)) {
    // The controls must exist before they are connected, since ConnectControls reaches for the
    // list's selection model and header. currentRow then starts at the empty root, so the methods
    // that read it have a row to work on before the first report.
    BuildControls();
    ConnectControls();
    levelRow = std::make_shared<moxel::Node>(0, 0);
    currentRow = rootRow.get();
    TNotificationCenter::Instance().Subscribe(NotificationId::AppearanceChanged, this,
                                              &TFrameReports::UpdateChart);
}

TFrameReports::~TFrameReports() {
    // Has to name the same id, object and method as the Subscribe call in the constructor;
    // otherwise the notification centre would be left with a callback into a deleted page.
    TNotificationCenter::Instance().Unsubscribe(NotificationId::AppearanceChanged, this,
                                                &TFrameReports::UpdateChart);
    // The list lets go of its rows before the tree goes.
    TreeView->setRoot(std::make_shared<moxel::Node>(0, 0));
}

QString TFrameReports::T(uint32_t id, const QString& text) const {
    return Localization::Translate(kContext, id, text);
}

void TFrameReports::BuildControls() {
    setObjectName("FrameReports");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    TopPanel = new QWidget(this);
    TopPanel->setObjectName("TopPanel");
    TopPanel->setFixedHeight(40);
    auto* top = new QHBoxLayout(TopPanel);
    top->setContentsMargins(6, 0, 6, 0);
    auto* settings = new QWidget(TopPanel);
    settings->setObjectName("SettingsPanel");
    settings->setMaximumWidth(800);
    auto* grid = new QHBoxLayout(settings);
    grid->setContentsMargins(0, 0, 0, 0);
    CBReport = new QComboBox(settings);
    CBReport->setObjectName("CBReport");
    CBReport->addItems({"Overview", "Trend", "Cash flow"});
    CBType = new QComboBox(settings);
    CBType->setObjectName("CBType");
    CBType->addItems({"Expenses", "Income", "Total", "Cash flow"});
    CBGroup = new QComboBox(settings);
    CBGroup->setObjectName("CBGroup");
    CBGroup->addItems(
        {"Description", "Accounts", "Categories", "Payees", "Family members", "Projects"});
    CBGroup->setCurrentIndex(0);
    BtUp = new QPushButton(settings);
    BtUp->setObjectName("BtUp");
    BtUp->setText("Back");
    BtUp->setIcon(TFormResources::Image("chevron-left"));
    BtUp->hide();
    for (QWidget* w : {static_cast<QWidget*>(CBReport), static_cast<QWidget*>(CBType),
                       static_cast<QWidget*>(CBGroup), static_cast<QWidget*>(BtUp)})
        grid->addWidget(w, 1);
    top->addWidget(settings, 1);
    top->addStretch(0);
    layout->addWidget(TopPanel);

    LegendSplitter = new QSplitter(Qt::Vertical, this);
    LegendSplitter->setObjectName("LegendSplitter");
    LegendSplitter->setOpaqueResize(true);
    LegendSplitter->setChildrenCollapsible(false);
    layout->addWidget(LegendSplitter, 1);

    MainPanel = new QWidget(LegendSplitter);
    MainPanel->setObjectName("MainPanel");
    auto* main = new QVBoxLayout(MainPanel);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    Chart1 = new kit::Chart(MainPanel);
    Chart1->setObjectName("Chart1");
    Chart1->hide();
    main->addWidget(Chart1, 1);
    auto* bottom = new QWidget(MainPanel);
    bottom->setObjectName("BottomPanel");
    auto* bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(4, 0, 4, 0);
    bar->setSpacing(2);
    BtPieLine = NewToolButton(bottom, "BtPieLine", "pie-chart", true);
    BtBars = NewToolButton(bottom, "BtBars", "bar-chart", true);
    BtArea = NewToolButton(bottom, "BtArea", "area-chart", true);
    // A QButtonGroup is exclusive by default, so pressing one chart button releases the others.
    // The amount and period groups below work the same way, and PeriodKind counts on it.
    auto* chartGroup = new QButtonGroup(this);
    for (QToolButton* b : {BtPieLine, BtBars, BtArea}) {
        chartGroup->addButton(b);
        bar->addWidget(b);
    }
    BtPieLine->setChecked(true);
    bar->addSpacing(12);
    auto* amountGroup = new QButtonGroup(this);
    BtAmount = NewToolButton(bottom, "BtAmount", "", true);
    BtQuantity = NewToolButton(bottom, "BtQuantity", "", true);
    BtPrice = NewToolButton(bottom, "BtPrice", "", true);
    for (QToolButton* b : {BtAmount, BtQuantity, BtPrice}) {
        amountGroup->addButton(b);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(b);
    }
    BtAmount->setChecked(true);
    bar->addSpacing(12);
    TBInterval = new QWidget(bottom);
    TBInterval->setObjectName("TBInterval");
    auto* periods = new QHBoxLayout(TBInterval);
    periods->setContentsMargins(0, 0, 0, 0);
    periods->setSpacing(2);
    auto* periodGroup = new QButtonGroup(this);
    BtDay = NewToolButton(TBInterval, "BtDay", "", true);
    BtWeek = NewToolButton(TBInterval, "BtWeek", "", true);
    BtMonth = NewToolButton(TBInterval, "BtMonth", "", true);
    BtQuarter = NewToolButton(TBInterval, "BtQuarter", "", true);
    BtYear = NewToolButton(TBInterval, "BtYear", "", true);
    for (QToolButton* b : {BtDay, BtWeek, BtMonth, BtQuarter, BtYear}) {
        periodGroup->addButton(b);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        periods->addWidget(b);
    }
    BtDay->setChecked(true);
    bar->addWidget(TBInterval);
    bar->addStretch(1);
    BtExportChart = NewToolButton(bottom, "BtExportChart", "share", false);
    bar->addWidget(BtExportChart);
    main->addWidget(bottom);

    LegendPanel = new QWidget(LegendSplitter);
    LegendPanel->setObjectName("LegendPanel");
    auto* legend = new QVBoxLayout(LegendPanel);
    legend->setContentsMargins(0, 0, 0, 0);
    legend->setSpacing(0);
    TreeView = new kit::NodeTreeView(LegendPanel);
    TreeView->setObjectName("TreeView");
    FormParts::MarkMainList(*TreeView);
    legend->addWidget(TreeView, 1);
    auto* panel1 = new QWidget(LegendPanel);
    panel1->setObjectName("Panel1");
    auto* row = new QHBoxLayout(panel1);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(2);
    BtCheckAll = NewToolButton(panel1, "BtCheckAll", "check-all", false);
    BtUncheckAll = NewToolButton(panel1, "BtUncheckAll", "uncheck-all", false);
    CBShowAll = new QCheckBox(panel1);
    CBShowAll->setObjectName("CBShowAll");
    BtTranslation = NewToolButton(panel1, "BtTranslation", "translation", false);
    connect(BtTranslation, &QToolButton::clicked, this, &TFrameReports::BtTranslationClick);
    BtExport = NewToolButton(panel1, "BtExport", "share", false);
    BtSwitchLegendPanel = NewToolButton(panel1, "BtSwitchLegendPanel", "right-panel", false);
    row->addWidget(BtCheckAll);
    row->addWidget(BtUncheckAll);
    row->addSpacing(8);
    row->addWidget(CBShowAll);
    row->addStretch(1);
    row->addWidget(BtTranslation);
    row->addWidget(BtExport);
    row->addWidget(BtSwitchLegendPanel);
    legend->addWidget(panel1);
    // Room gained when the window grows goes to the chart, while the legend keeps its size.
    LegendSplitter->setStretchFactor(0, 1);
    LegendSplitter->setStretchFactor(1, 0);
    PlaceLegend(false);

    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    // One entry per column: its tag, its smallest width, whether it starts visible, and an English
    // caption that ReloadData replaces with the translated one. The two price columns start
    // hidden.
    const struct {
        int tag, min;
        bool visible;
        const char* caption;
    } columns[] = {{kName, 100, true, "Name"},        {kShare, 50, true, "%"},
                   {kAmount, 50, true, "Amount"},     {kPrevAmount, 150, true, "Amount (Prev)"},
                   {kQuantity, 50, true, "Quantity"}, {kPrevQuantity, 150, true, "Quantity (Prev)"},
                   {kPrice, 50, false, "Price"},      {kPrevPrice, 150, false, "Price (Prev)"}};
    for (const auto& c : columns)
        TreeView->columns().add({c.tag, QString::fromLatin1(c.caption),
                                 c.tag == kName ? Qt::AlignLeft | Qt::AlignVCenter : right, c.min,
                                 c.visible});
    TreeView->setDefaultRowHeight(26);
    TreeView->setIndentation(22);
    TreeView->setRootIsDecorated(false);
    TreeView->setItemsExpandable(false);
    TreeView->setExpandsOnDoubleClick(false);
    TreeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeView->setHeaderMenu(true);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    TreeView->setRowOrder(kit::RowOrder{[](const moxel::Node& a, const moxel::Node& b, int tag) {
                                            return moxel::RowCells::Compare(a, b, tag,
                                                                            CompareTexts);
                                        },
                                        [](const moxel::Node& row, int) { return row.kind <= -2; },
                                        {}},
                          // Rows that both hold the column's number compare by it: read once per
                          // row, a sort of fifty thousand rows compares doubles. A header row
                          // (kind -1), equal to every row, has none to give.
                          [](const moxel::Node& row, int tag) -> const double* {
                              return row.kind == -1 ? nullptr : row.numberCells.get(tag);
                          });
    // The largest amounts come first until the user sorts otherwise or SetDocument restores a
    // stored state.
    TreeView->setSortColumn(kAmount, moxel::SortOrder::kDescending);

    ContextMenu = new QMenu(this);
    ContextMenu->setObjectName("ContextMenu");
    BtShowTransactions = ContextMenu->addAction("Transactions");
    BtShowTransactions->setObjectName("BtShowTransactions");
    // Stays hidden until TreeViewChange finds a focused row that it accepts.
    BtShowTransactions->setVisible(false);
    HintMenu = new kit::DrawnMenu(this);
    HintMenu->setObjectName("HintMenu");
}

// Sorts the controls by what they cost: the lists, Show all and the period buttons change what is
// computed and start a new report, while the chart and amount buttons go to UpdateChartClick. The
// activated and clicked signals come from the user, so setCurrentIndex and setChecked in the
// restoring code do not set off a reload.
void TFrameReports::ConnectControls() {
    for (QComboBox* box : {CBReport, CBType, CBGroup})
        connect(box, &QComboBox::activated, this, [this] { ReloadDataClick(); });
    connect(CBShowAll, &QCheckBox::clicked, this, [this] { ReloadDataClick(); });
    for (QToolButton* b : {BtDay, BtWeek, BtMonth, BtQuarter, BtYear})
        connect(b, &QToolButton::clicked, this, [this] { ReloadDataClick(); });
    for (QToolButton* b : {BtPieLine, BtBars, BtArea, BtAmount, BtQuantity, BtPrice})
        connect(b, &QToolButton::clicked, this, [this] { UpdateChartClick(); });
    connect(BtUp, &QPushButton::clicked, this, [this] { BtUpClick(); });
    // The argument says whether to uncheck, hence false for the button that checks the rows.
    connect(BtCheckAll, &QToolButton::clicked, this, [this] { BtCheckAllClick(false); });
    connect(BtUncheckAll, &QToolButton::clicked, this, [this] { BtCheckAllClick(true); });
    connect(BtShowTransactions, &QAction::triggered, this, [this] { BtShowTransactionsClick(); });
    connect(BtSwitchLegendPanel, &QToolButton::clicked, this,
            [this] { BtSwitchLegendPanelClick(); });
    connect(LegendSplitter, &QSplitter::splitterMoved, this, [this] { LegendSplitterMoved(); });
    connect(BtExport, &QToolButton::clicked, this, [this] { BtExportClick(); });
    connect(BtExportChart, &QToolButton::clicked, this, [this] { BtExportChartClick(); });
    connect(TreeView, &QAbstractItemView::doubleClicked, this, [this] { TreeViewDblClick(); });
    connect(TreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { TreeViewChange(); });
    connect(TreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Brings the action's visibility up to date first, because the next test uses it to decide
        // whether the menu opens at all.
        TreeViewChange();
        if (BtShowTransactions->isVisible())
            ContextMenu->popup(TreeView->viewport()->mapToGlobal(at));
    });
    // The view sorts on the click first; the colours then follow the new order.
    connect(TreeView->header(), &QHeaderView::sectionClicked, this, [this] {
        NumberRows();
        UpdateChart();
    });
    connect(Chart1, &kit::Chart::pointClicked, this,
            [this](int series, int point) { Chart1ClickSeries(series, point); });
    // A double click leads on from the overview; in the trend and cash flow reports it is ignored
    // here.
    connect(Chart1, &kit::Chart::pointDoubleClicked, this, [this](int, int point) {
        if (ReportIndex() == kOverview)
            OverviewBarsDblClick(point);
    });

    auto& hooks = TreeView->hooks();
    hooks.initRow = [this](moxel::Node& row) {
        kit::RowInit init;
        // A reload makes new row objects, so the user's marks are put back by id. A row without an
        // entry keeps the mark it came with.
        if (auto it = uncheckedRows.find(row.id); it != uncheckedRows.end())
            row.unchecked = it->second;
        // Rows of these kinds get their name from the translations, over whatever the report put
        // there; other rows keep theirs.
        switch (row.kind) {
            case moxel::ReportRow::kCashFlow:
                row.name = T(21029, "Cash flow").toStdString();
                break;
            case moxel::ReportRow::kBalance:
                row.name = T(5002, "Balance").toStdString();
                break;
            case moxel::ReportRow::kTotal:
                row.name = T(23007, "Total").toStdString();
                break;
            case moxel::RowKind::kExpensesGroup:
                row.name = T(1039, "Expenses").toStdString();
                break;
            case moxel::RowKind::kIncomeGroup:
                row.name = T(1038, "Income").toStdString();
                break;
            default:
                break;
        }
        // The Total row gets no check box, and DrawnRows leaves it out of the chart rows as well.
        if (row.kind != moxel::ReportRow::kTotal)
            init.check = row.unchecked ? Qt::Unchecked : Qt::Checked;
        return init;
    };
    hooks.paintCell = [this](kit::CellPaint& cell) { DrawCell(cell); };
    hooks.paintRow = [this](QPainter& p, QRect rect, moxel::Node& row) { DrawBand(p, rect, row); };
    // A name shortened to leave the figures their room is whole in its hint.
    hooks.hint = [this](moxel::Node& row, int tag) {
        return tag == kName ? CellOf(row, tag).text : QString();
    };
    hooks.checked = [this](moxel::Node& row, bool checked) {
        // The mark is kept twice: in the row, where DrawnRows reads it at once, and in
        // uncheckedRows, from which initRow marks the rows of a later report.
        row.unchecked = checked ? 0 : 1;
        uncheckedRows[row.id] = row.unchecked;
        UpdateChart();
    };
}

// --- document, texts, filter ---------------------------------------------------------------

void TFrameReports::SetDocument(std::shared_ptr<TDocument> doc) {
    // The order matters: the running report is cancelled and the old rows are dropped while the
    // old document is still held, and the document is let go after that.
    build_.cancel();
    ReplaceRows(std::make_shared<moxel::Node>(0, 0));
    document = std::move(doc);
    if (document) {
        currencyId = document->currencies->defaultCurrency();
        // While this is set ReloadDataClick returns at once, so values that are being restored are
        // neither written back nor a reason to load.
        restoring = true;
        CBReport->setCurrentIndex(ReadClamped("ReportType", 0, 0, 2));
        CBType->setCurrentIndex(ReadClamped("ReportExpenses", 0, 0, 3));
        CBGroup->setCurrentIndex(ReadClamped("GroupBy", 2, 0, 5));
        // Stored as 0 for amount, 1 for quantity and 2 for price; a number outside that range is
        // clamped.
        const int amount = ReadClamped("ReportAmountType", 0, 0, 2);
        (amount == 1 ? BtQuantity : amount == 2 ? BtPrice : BtAmount)->setChecked(true);
        // Has to come after CBReport has its index, because the chart type is stored separately
        // for each report.
        RestoreChartButtons();
        CBShowAll->setChecked(
            AppSettings::ReadInteger(AppSettings::GetIniFile(), kSection, u"ShowAll", 0) == 1);
        TreeView->columnState().restore(AppSettings::GetIniFile(), kSection, {kAmount, false});
        // Columns without a stored width take their own default, not the view's common one.
        for (const auto& [tag, width] :
             {std::pair{kShare, 80}, {kPrevAmount, 200}, {kPrevQuantity, 200}, {kPrevPrice, 200}})
            if (AppSettings::ReadInteger(AppSettings::GetIniFile(), kSection,
                                         QStringLiteral("ColumnWidth_%1").arg(tag), -1) < 0)
                TreeView->header()->resizeSection(TreeView->columns().logicalOf(tag), width);
        const auto& ini = AppSettings::GetIniFile();
        if (AppSettings::ReadInteger(ini, kSection, u"PanelPosition", 0) == 1) {
            PlaceLegend(true);
        } else {
            PlaceLegend(false);
        }
        restoring = false;
    }
    // Runs for a null document too. No rows are loaded here; that waits for a call of ReloadData,
    // such as the one in SetFilter.
    UpdateControls();
}

void TFrameReports::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, "Translation"));
    BtShowTransactions->setText(T(1011, "Transactions"));
    const auto setItems = [](QComboBox* box, const QStringList& texts) {
        // The texts are replaced in place, so the number of items and the chosen index stay as
        // they were. The loop ends at the shorter of the two lists.
        for (int i = 0; i < texts.size() && i < box->count(); ++i) box->setItemText(i, texts[i]);
    };
    setItems(CBReport, {T(21010, "Overview"), T(21009, "Trend"), T(21029, "Cash flow")});
    setItems(CBType,
             {T(1039, "Expenses"), T(1038, "Income"), T(23007, "Total"), T(21029, "Cash flow")});
    setItems(CBGroup, {T(401, "Description"), T(1005, "Accounts"), T(1007, "Categories"),
                       T(33004, "Payees"), T(7005, "Family members"), T(57, "Projects")});
    BtAmount->setText(T(403, "Amount"));
    BtPrice->setText(T(404, "Price"));
    BtQuantity->setText(T(402, "Quantity"));
    BtDay->setText(T(21012, "Day"));
    BtWeek->setText(T(21011, "Week"));
    BtMonth->setText(T(21013, "Month"));
    BtQuarter->setText(T(21014, "Quarter"));
    BtYear->setText(T(21015, "Year"));
    CBShowAll->setText(T(34002, "Show all"));
    BtCheckAll->setToolTip(T(25008, "Select all"));
    BtUncheckAll->setToolTip(T(25009, "Clear all"));
    BtExport->setToolTip(T(1062, "Export"));
    BtExportChart->setToolTip(T(1062, "Export"));
    for (uint32_t id : {5002u, 21006u, 18022u}) T(id, QString());
    for (QToolButton* b : {BtPieLine, BtBars, BtArea, BtCheckAll, BtUncheckAll, BtTranslation,
                           BtExport, BtExportChart})
        b->setAccessibleName(b->toolTip().isEmpty() ? b->objectName() : b->toolTip());
    BtPieLine->setToolTip(T(21010, "Overview"));
    BtBars->setToolTip(QStringLiteral("Bars"));
    BtArea->setToolTip(QStringLiteral("Areas"));
    BtSwitchLegendPanel->setToolTip(QStringLiteral("Legend position"));
    BtSwitchLegendPanel->setAccessibleName(BtSwitchLegendPanel->toolTip());

    // The selections are read from the settings again under the same guard as in SetDocument. The
    // period buttons are restored here, since SetDocument leaves them alone.
    restoring = true;
    CBReport->setCurrentIndex(ReadClamped("ReportType", 0, 0, 2));
    CBType->setCurrentIndex(ReadClamped("ReportExpenses", 0, 0, 3));
    CBGroup->setCurrentIndex(ReadClamped("GroupBy", 2, 0, CBGroup->count() - 1));
    RestorePeriodButtons(ReadClamped("ReportInterval", 0, 0, 4));
    restoring = false;
    QFont f = font();
    f.setPointSize(AppSettings::GetFontSize(AppSettings::GetIniFile()));
    setFont(f);
    // Measured after the new font is set, as the height a list box asks for depends on it.
    BtUp->setFixedHeight(CBReport->sizeHint().height());
}

void TFrameReports::SetFilter(const moxel::FilterList& list, int64_t currency) {
    // Lets a caller hand the page's own filters back in, for instance to change the currency
    // alone, without assigning the list to itself.
    if (&list != &filters)
        filters = list;
    currencyId = currency;
    ReloadData();
}

void TFrameReports::Print() {
    // The list is printed, not the chart. When no print job comes back the call does nothing.
    if (auto job = kit::PrintJob::toDefaultPrinter(this))
        kit::printTree(*TreeView, *job);
}

// --- selections --------------------------------------------------------------------------------

int TFrameReports::ReportIndex() const {
    return CBReport->currentIndex();
}

int TFrameReports::KindIndex() const {
    return CBType->currentIndex();
}

// Turns the place in CBType into the code the reports expect, so the table must follow the order
// of the list's items; the third, Total, becomes kBalance. An index of -1, when nothing is
// selected, is clamped to the first entry.
int TFrameReports::ReportTypeCode() const {
    static constexpr int kCodes[] = {moxel::Reports::kExpenses, moxel::Reports::kIncome,
                                     moxel::Reports::kBalance, moxel::Reports::kCashFlow};
    return kCodes[std::clamp(KindIndex(), 0, 3)];
}

// Day is the answer when none of the other four buttons is down, so there is a valid period in any
// state of the group.
int TFrameReports::PeriodKind() const {
    if (BtYear->isChecked())
        return moxel::Reports::kYear;
    if (BtQuarter->isChecked())
        return moxel::Reports::kQuarter;
    if (BtMonth->isChecked())
        return moxel::Reports::kMonth;
    if (BtWeek->isChecked())
        return moxel::Reports::kWeek;
    return moxel::Reports::kDay;
}

void TFrameReports::RestorePeriodButtons(int kind) {
    // ReloadDataClick stores the number from PeriodKind, and here it serves as a place in this
    // array. The order of the buttons must therefore match the numbers of the period kinds, from 0
    // for day to 4 for year.
    QToolButton* buttons[] = {BtDay, BtWeek, BtMonth, BtQuarter, BtYear};
    buttons[std::clamp(kind, 0, 4)]->setChecked(true);
}

void TFrameReports::RestoreChartButtons() {
    // The report's index is part of the key, so the trend reads ChartType1 if it stands second in
    // the list. A 1 means bars and a 2 areas; other values fall back to the first button.
    const int c = AppSettings::ReadInteger(AppSettings::GetIniFile(), kSection,
                                           QStringLiteral("ChartType%1").arg(ReportIndex()), 0);
    (c == 1 ? BtBars : c == 2 ? BtArea : BtPieLine)->setChecked(true);
}

void TFrameReports::ReloadDataClick() {
    if (restoring)
        return;
    // Sends the page back to the top level: after a change of grouping, the id of the opened row
    // could belong to something else or to nothing.
    returnRowId = 0;
    Write("GroupBy", CBGroup->currentIndex());
    Write("ReportType", ReportIndex());
    Write("ReportExpenses", KindIndex());
    Write("ReportInterval", PeriodKind());
    Write("ShowAll", CBShowAll->isChecked() ? 1 : 0);
    // Sets the chart type stored for the chosen report before UpdateControls, which may then move
    // it off a button that this report does not allow.
    RestoreChartButtons();
    UpdateControls();
    ReloadData();
}

// Fits the controls to the chosen report and kind. A button that gets disabled while it is down
// hands over to one that can be used: with Price down, a change from Expenses to Total puts Amount
// down. These changes are not written to the settings here.
void TFrameReports::UpdateControls() {
    const bool overview = ReportIndex() == kOverview;
    const bool cashFlow = ReportIndex() == kCashFlow;
    const bool expensesOrIncome = KindIndex() == kExpenses || KindIndex() == kIncome;
    BtPieLine->setIcon(TFormResources::Image(overview ? "pie-chart" : "line-chart"));
    BtPieLine->setToolTip(overview ? T(21010, "Overview") : T(21009, "Trend"));
    CBType->setVisible(!cashFlow);
    CBGroup->setVisible(!cashFlow);
    TBInterval->setVisible(!overview);
    BtArea->setEnabled(ReportIndex() == kTrend && expensesOrIncome);
    if (!BtArea->isEnabled() && BtArea->isChecked())
        BtPieLine->setChecked(true);
    BtPrice->setEnabled(!cashFlow && expensesOrIncome);
    if (!BtPrice->isEnabled() && BtPrice->isChecked())
        BtAmount->setChecked(true);
}

// --- rows ----------------------------------------------------------------------------------

void TFrameReports::ReplaceRows(std::shared_ptr<moxel::Node> root) {
    // The list and the maps let go of the old rows in the same step as the tree is replaced.
    levelRow = std::make_shared<moxel::Node>(0, 0);
    TreeView->setRoot(levelRow);
    positions.clear();
    parents.clear();
    chartRows.clear();
    // positions and parents are keyed by node address. Because they are emptied before the old
    // tree is freed, a new node that happens to get an old address cannot match a stale entry.
    rootRow = std::move(root);
    currentRow = rootRow.get();
}

// Fills the map that ParentOf answers from. It walks children, not visibleChildren, so filtered
// rows have a parent too, and uses its own stack in place of recursion. A node met twice keeps its
// first parent and is not walked again, which also ends a possible circle.
void TFrameReports::LinkRowParents() {
    parents.clear();
    std::vector<moxel::Node*> pending{rootRow.get()};
    while (!pending.empty()) {
        moxel::Node* row = pending.back();
        pending.pop_back();
        for (const auto& child : row->children)
            if (parents.emplace(child.get(), row).second)
                pending.push_back(child.get());
    }
}

// Gives null for the root and for a row outside the current tree; BtUpClick takes null to mean
// that there is no level above.
moxel::Node* TFrameReports::ParentOf(const moxel::Node& row) const {
    auto it = parents.find(&row);
    return it == parents.end() ? nullptr : it->second;
}

// Sets the captions and starts the report. The rows are not replaced here but in ShowReport, and
// until that is called the old ones stay in the list.
void TFrameReports::ReloadData() {
    if (!document)
        return;
    Rights::EnableExport(document.get(), {BtExport, BtExportChart});
    // ShowRowChildren shows the button again if ShowReport returns to a row that was open.
    BtUp->hide();
    kit::WaitCursor wait;
    // The controls are read before the job starts, because the job works on copies of the values
    // and touches no widget. Its own copy of the document pointer keeps the document alive while
    // it runs.
    const int periodKind = PeriodKind();
    const int type = ReportTypeCode();

    // Works on a copy, so stepping back leaves the document's interval as it is. The result
    // appears in brackets after the captions of the three previous-interval columns.
    moxel::TimeInterval previous = document->interval;
    previous.previous();
    const QString suffix =
        " (" + Utils::FormatInterval(previous.start, moxel::DayTime(previous.endDay(), 0)) + ")";
    TreeView->columns().setCaption(kName, T(9, "Name"));
    TreeView->columns().setCaption(kShare, T(410, "%"));
    TreeView->columns().setCaption(kAmount, T(403, "Amount"));
    TreeView->columns().setCaption(kQuantity, T(402, "Quantity"));
    TreeView->columns().setCaption(kPrice, T(404, "Price"));
    TreeView->columns().setCaption(kPrevAmount, T(403, "Amount") + suffix);
    TreeView->columns().setCaption(kPrevQuantity, T(402, "Quantity") + suffix);
    TreeView->columns().setCaption(kPrevPrice, T(404, "Price") + suffix);

    const auto showAll =
        CBShowAll->isChecked() ? moxel::RowsShown::kAll : moxel::RowsShown::kRelevant;
    // The report takes the read lock for its whole run and may run on any thread.
    build_.start<std::shared_ptr<moxel::Node>>(
        *document,
        [document = document, currency = currencyId, first = document->interval.startDay(),
         last = document->interval.endDay(), filter = filters, periodKind, type, showAll,
         cashFlow = ReportIndex() == kCashFlow, group = CBGroup->currentIndex()] {
            // Held until the lambda returns, so it covers the merging of rows and the filling of
            // names as well as the report itself.
            const auto lock = document->storage->readLock();
            auto& reports = *document->reports;
            std::shared_ptr<moxel::Node> root;
            // The cash flow report uses neither the grouping nor the type nor Show all, and its
            // tree goes back without passing the Fill call below.
            if (cashFlow)
                return reports.cashFlow(currency, first, last, filter, periodKind,
                                        moxel::Reports::TransactionRows::kLeftOut);
            switch (group) {
                case 0:
                    root = reports.byDescription(currency, first, last, filter, periodKind, type,
                                                 showAll, moxel::TotalRow::kAppended);
                    // Descriptions that differ only in letter case are one row.
                    moxel::RowCells::MergeSameNamedRowsByKey(*root, FoldedText);
                    break;
                case 1:
                    root = reports.byAccount(currency, first, last, filter, periodKind, type,
                                             showAll, moxel::TotalRow::kAppended);
                    break;
                default: {
                    // Belongs to places 2 to 5 of CBGroup, that is categories, payees, family
                    // members and projects, so payees at place 3 give 7. A new item in that list
                    // needs an entry here and a wider clamp.
                    static constexpr int64_t kDimensions[] = {4, 7, 6, 11};
                    root = reports.byClassifier(kDimensions[std::clamp(group, 2, 5) - 2],
                                                currency, first, last, filter, periodKind, type,
                                                showAll, moxel::TotalRow::kAppended);
                }
            }
            if (root)
                moxel::RowCells::Fill(*root, {kName}, document->storage,
                                      {document->settings, document->currencies,
                                       document->accounts, document->categories},
                                      currency);
            return root;
        },
        [this](std::shared_ptr<moxel::Node>&& root) { ShowReport(std::move(root)); });
}

// Puts a finished report on the page; a null result becomes an empty tree. The parents are linked
// before a level is chosen, because BtUpClick finds the way up through them.
void TFrameReports::ShowReport(std::shared_ptr<moxel::Node> root) {
    if (!document)
        return;
    ReplaceRows(root ? root : std::make_shared<moxel::Node>(0, 0));
    LinkRowParents();
    // The test accepts every text, so no row is dropped for its name. The call comes before the
    // code below, which reads visibleChildren and not children.
    moxel::RowCells::ApplyFilter(*rootRow, 0, moxel::Favourites::kAll, std::string(),
                                 [](const std::string&, std::string_view) { return true; });
    // A returnRowId of 0 stands for the top level. After SetFilter the page thus lands on the row
    // that was open, provided it is still there and has visible children; otherwise the id is
    // forgotten and the top level is shown.
    auto found = returnRowId ? moxel::RowCells::FindById(*rootRow, returnRowId) : nullptr;
    if (found && !found->visibleChildren.empty()) {
        ShowRowChildren(found.get());
    } else {
        returnRowId = 0;
        currentRow = rootRow.get();
        RefillList();
        UpdateChart();
    }
}

// Shows the children of currentRow through a helper node that takes over its list of visible rows.
// The list thus has one level without the parent, and the report tree keeps its own shape.
void TFrameReports::RefillList() {
    levelRow = std::make_shared<moxel::Node>(0, 0);
    if (currentRow)
        levelRow->visibleChildren = currentRow->visibleChildren;
    TreeView->setRoot(levelRow);
    // Takes the order from the view, so it has to follow setRoot.
    NumberRows();
    // Amounts and the bold total row shown whole; the names give back the room beyond the
    // list's width (a long one is whole in its hint).
    kit::fitColumnsToContents(*TreeView, kName);
    // The row that had the focus may have gone with the old level, so the Transactions action is
    // judged again.
    TreeViewChange();
}

// Notes the place of each row in the sorted list, from which RowColor picks a palette colour: the
// top row has 0, the next 1. After a new sort this must run again, or rows keep the colours of
// their old places.
void TFrameReports::NumberRows() {
    positions.clear();
    const auto& rows = TreeView->nodes().rowsOf(*levelRow);
    positions.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) positions.emplace(rows[i].get(), static_cast<int>(i));
}

// Gives the rows of the level on screen in the view's order, whether they are checked or not.
std::vector<moxel::Node*> TFrameReports::DisplayedRows() const {
    std::vector<moxel::Node*> rows;
    for (const auto& row : TreeView->nodes().rowsOf(*levelRow)) rows.push_back(row.get());
    return rows;
}

// Narrows the rows on screen to those the chart may draw: unchecked rows are left out, and so is
// the Total row, whatever its mark.
std::vector<moxel::Node*> TFrameReports::DrawnRows() const {
    std::vector<moxel::Node*> rows;
    for (const auto& row : TreeView->nodes().rowsOf(*levelRow))
        if (!row->unchecked && row->kind != moxel::ReportRow::kTotal)
            rows.push_back(row.get());
    return rows;
}

// A row that is not on the level shown has no place and passes -1, so it gets the chart colour of
// its id, or grey for id 0.
TColor TFrameReports::RowColor(const moxel::Node& row) const {
    auto it = positions.find(&row);
    return ReportPage::RowColor(row.id, it == positions.end() ? -1 : it->second);
}

// Opens a row, so that its children fill the list and the chart. A row without visible children is
// ignored, which keeps the page off an empty level. The row's id goes into returnRowId so that a
// later reload can come back to it.
void TFrameReports::ShowRowChildren(moxel::Node* row) {
    if (!row || row->visibleChildren.empty())
        return;
    currentRow = row;
    returnRowId = row->id;
    BtUp->setText(QString::fromStdString(moxel::RowCells::DisplayName(*row)));
    BtUp->show();
    RefillList();
    UpdateChart();
}

// Goes one level up, or does nothing at the root. From a first-level row the way leads to the
// root, which has no parent, so the button disappears; from deeper down it stays and takes the
// name of the row now open.
void TFrameReports::BtUpClick() {
    moxel::Node* up = currentRow ? ParentOf(*currentRow) : nullptr;
    if (!up)
        return;
    currentRow = up;
    returnRowId = up->id;
    BtUp->setText(QString::fromStdString(moxel::RowCells::DisplayName(*up)));
    BtUp->setVisible(ParentOf(*up) != nullptr);
    RefillList();
    UpdateChart();
}

// A row with visible children is opened; another row leads to its transactions.
void TFrameReports::TreeViewDblClick() {
    moxel::Node* row = TreeView->focusedRow();
    if (!row)
        return;
    if (!row->visibleChildren.empty())
        ShowRowChildren(row);
    else
        BtShowTransactionsClick();
}

void TFrameReports::TreeViewChange() {
    const moxel::Node* row = TreeView->focusedRow();
    // BtShowTransactionsClick repeats these tests on the row's kind, because a double click
    // reaches it without going through the menu action.
    BtShowTransactions->setVisible(row && row->kind != moxel::ReportRow::kTotal &&
                                   row->kind != 2000);
}

// Marks the selected rows when there are at least two, and otherwise the whole level. A single
// selected row thus counts as no selection: its mark is set first and then set again with the
// others.
void TFrameReports::BtCheckAllClick(bool uncheck) {
    const uint8_t u = uncheck ? 1 : 0;
    const auto selected = TreeView->selectedRows();
    for (moxel::Node* row : selected) {
        row->unchecked = u;
        uncheckedRows[row->id] = u;
    }
    if (selected.size() < 2) {
        // Also forgets the marks remembered for other levels, before those of this level are
        // noted. With two or more rows selected the other marks are kept.
        uncheckedRows.clear();
        if (currentRow)
            for (const auto& row : currentRow->visibleChildren) {
                row->unchecked = u;
                uncheckedRows[row->id] = u;
            }
    }
    // The check state shown is worked out in initRow, so the list is set anew after the marks have
    // changed.
    RefillList();
    UpdateChart();
}

// Opens the transactions behind the focused row by adding the row's own entry to the page's
// filter. Rows grouped by description and rows of the cash flow report add no item, so the window
// gets the page's filter as it stands.
void TFrameReports::BtShowTransactionsClick() {
    moxel::Node* row = TreeView->focusedRow();
    if (!row || !document || row->kind == moxel::ReportRow::kTotal || row->kind == 2000)
        return;
    // A copy, so that narrowing it to one row leaves the filter of the page unchanged.
    moxel::FilterList f = filters;
    const int group = CBGroup->currentIndex();
    if (group != 0 && ReportIndex() != kCashFlow) {
        // Indexed by the place in CBGroup. The leading 0 fills the place of Description, which the
        // test above has already turned away.
        static constexpr int32_t kKinds[] = {0,
                                             moxel::FilterKind::kAccount,
                                             moxel::FilterKind::kCategory,
                                             moxel::FilterKind::kPayee,
                                             moxel::FilterKind::kFamilyMember,
                                             moxel::FilterKind::kProject};
        const int32_t kind = kKinds[std::clamp(group, 1, 5)];
        // The row's account takes the place of the accounts in the filter, while an item of
        // another kind is added beside those already there.
        if (kind == moxel::FilterKind::kAccount)
            std::erase_if(f, [](const moxel::FilterItem& i) {
                return i.kind == moxel::FilterKind::kAccount;
            });
        moxel::FilterItem item;
        item.kind = kind;
        const moxel::Node* parent = ParentOf(*row);
        // An id of 0 has two meanings, told apart by the parent. Below an entry with id 12 the
        // item becomes value 12 with exact 1; with no parent, or one whose id is 0, it becomes
        // value 0 with exclude 1.
        if (row->id == 0 && parent && parent->id != 0) {
            item.value = parent->id;  // the entry itself, without its sub-entries
            item.exact = 1;
        } else {
            item.value = row->id;
            item.exclude = row->id == 0 ? 1 : 0;  // value 0 excluded: those without an entry
        }
        f.push_back(item);
    }
    ReportTransactionsRequest request;
    request.owner = this;
    request.document = document;
    request.section = QStringLiteral("ReportsTransactionsWindow");
    request.caption = QString::fromStdString(moxel::RowCells::DisplayName(*row));
    // Covers the document's whole interval, whatever periods the chart is divided into.
    request.interval.setDays(document->interval.startDay(), document->interval.endDay());
    request.currencyId = currencyId;
    request.filters = std::move(f);
    OpenReportTransactions(request);
}

void TFrameReports::BtTranslationClick() {
    TFormLocalization editor(window());
    // When Execute returns true the texts are set again, and with them ApplyTexts reads the stored
    // selections back into the controls.
    if (editor.Execute(kContext, document))
        ApplyTexts();
}
