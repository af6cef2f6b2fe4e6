/*
 * Shows income and expenses by period as a tree with one column per period and a chart above it. A
 * menu choice is first written to the settings, then ReloadData builds the report in the
 * background and ShowReport turns the result into rows, columns, sort order and chart. SetDocument
 * restores the saved choices without loading anything; the first report comes with SetFilter. The
 * tree, the parents map and the column lists describe the same report and are replaced together.
 */
#include "ui/reports/PnLReportFrame.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "kit/Chart.h"
#include "kit/Drawing.h"
#include "kit/DrawnMenu.h"
#include "kit/NodeTreeView.h"
#include "kit/ColumnFit.h"
#include "kit/PrintJob.h"
#include "kit/TNotificationCenter.h"
#include "kit/Theme.h"
#include "kit/WaitCursor.h"
#include "reports/Reports.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/User.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/Rights.h"
#include "ui/reports/ReportPageCells.h"
#include "ui/reports/ReportTransactions.h"
#include "ui/translation/FormLocalization.h"

namespace {

const QString kSection = QStringLiteral("PnLReport");
const QString kContext = QStringLiteral("PnLReport");
// The depths offered in the history menu. HistoryDepth accepts any value from 1 to 12, so a stored
// 5 is used although no item stands for it.
constexpr int kHistoryDepths[] = {1, 2, 3, 4, 6, 12};

int Read(const QString& key, int def) {
    return AppSettings::ReadInteger(AppSettings::GetIniFile(), kSection, key, def);
}

// Flags are passed as bool and stored as 0 or 1, which is why SetDocument compares them with 1.
void Write(const QString& key, int value) {
    AppSettings::WriteInteger(AppSettings::GetIniFile(), kSection, key, value);
}

// The check mark is set before anything is connected, so building the menus starts no handler.
QAction* NewCheck(QMenu* menu, const QString& name, const QString& text, bool checked) {
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    action->setCheckable(true);
    action->setChecked(checked);
    return action;
}

// setMenu does not make the button the owner of the menu. The menus are children of the frame and
// live as long as it does.
QToolButton* NewMenuButton(QWidget* parent, const QString& name, QMenu* menu) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setMenu(menu);
    // A click on the body drops the menu down as the arrow does.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    return button;
}

// The views need not end in a zero byte, so their length is passed along. Folding the case first
// makes "food" and "Food" compare as the same name, and the locale then decides the order of the
// rest.
int CompareNames(std::string_view a, std::string_view b) {
    return QString::localeAwareCompare(
        QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())).toCaseFolded(),
        QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())).toCaseFolded());
}

}  // namespace

TFramePnLReport::TFramePnLReport(QWidget* owner)
    : QWidget(owner), rootRow(std::make_shared<moxel::Node>(0, 0)) {
    // The controls must exist before ConnectControls uses them, and both steps come before the
    // subscription, as a change of appearance calls UpdateChart.
    BuildControls();
    ConnectControls();
    TNotificationCenter::Instance().Subscribe(NotificationId::AppearanceChanged, this,
                                              &TFramePnLReport::UpdateChart);
}

TFramePnLReport::~TFramePnLReport() {
    // The notification centre outlives the frame, so the subscription has to go. The tree view is
    // a child widget and is deleted after this class's members; an empty root makes it let go of
    // the report rows while the frame is still whole.
    TNotificationCenter::Instance().Unsubscribe(NotificationId::AppearanceChanged, this,
                                                &TFramePnLReport::UpdateChart);
    TreeView->setRoot(std::make_shared<moxel::Node>(0, 0));
}

QString TFramePnLReport::T(uint32_t id, const QString& text) const {
    return Localization::Translate(kContext, id, text);
}

// Creates the controls with provisional captions and default states. SetDocument later puts the
// stored choices over the states and ApplyTexts puts translated texts over the captions.
void TFramePnLReport::BuildControls() {
    setObjectName("FramePnLReport");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    MenuView = new QMenu(this);
    BtShowChart = NewCheck(MenuView, "BtShowChart", "Chart", true);
    BtCompare = NewCheck(MenuView, "BtCompare", "Compare with previous year", false);
    BtPercentage = NewCheck(MenuView, "BtPercentage", "Show percentage values", true);
    MenuView->addSeparator();
    BtAmortization = NewCheck(MenuView, "BtAmortization", "Amortization", false);
    BtAlternativeDate = NewCheck(MenuView, "BtAlternativeDate", "Alternative date", false);

    MenuGroup = new QMenu(this);
    // One dimension at a time: the group is exclusive. BtIncomeExpenses is left out of it because
    // it combines with each of the four.
    auto* groups = new QActionGroup(this);
    BtCategories = NewCheck(MenuGroup, "BtCategories", "Categories", true);
    BtPayees = NewCheck(MenuGroup, "BtPayees", "Payees", false);
    BtFamily = NewCheck(MenuGroup, "BtFamily", "Family", false);
    BtProjects = NewCheck(MenuGroup, "BtProjects", "Projects", false);
    for (QAction* a : {BtCategories, BtPayees, BtFamily, BtProjects}) groups->addAction(a);
    MenuGroup->addSeparator();
    BtIncomeExpenses = NewCheck(MenuGroup, "BtIncomeExpenses", "Income and expenses", true);

    MenuInterval = new QMenu(this);
    auto* intervals = new QActionGroup(this);
    BtMonth = NewCheck(MenuInterval, "BtMonth", "Month", true);
    BtQuarter = NewCheck(MenuInterval, "BtQuarter", "Quarter", false);
    BtYear = NewCheck(MenuInterval, "BtYear", "Year", false);
    for (QAction* a : {BtMonth, BtQuarter, BtYear}) intervals->addAction(a);

    HistoryMenu = new QMenu(this);
    auto* depths = new QActionGroup(this);
    // Allows a state with no item checked, which is needed for a stored depth that is not on the
    // menu. It also lets a click uncheck the current item; BtHistoryItemClick puts the mark back.
    depths->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (int depth : kHistoryDepths) {
        QAction* a = NewCheck(HistoryMenu, QStringLiteral("BtHistory%1").arg(depth),
                              QString::number(depth), depth == 6);
        // The handler reads the depth from here, so the visible text is free to change.
        a->setData(depth);
        depths->addAction(a);
        BtHistoryItems.push_back(a);
    }
    HistoryMenu->addSeparator();
    auto* directions = new QActionGroup(this);
    BtAscending = NewCheck(HistoryMenu, "BtAscending", "Ascending", false);
    BtDescending = NewCheck(HistoryMenu, "BtDescending", "Descending", true);
    directions->addAction(BtAscending);
    directions->addAction(BtDescending);

    TopPanel = new QWidget(this);
    TopPanel->setObjectName("TopPanel");
    TopPanel->setFixedHeight(40);
    auto* top = new QHBoxLayout(TopPanel);
    top->setContentsMargins(6, 0, 6, 0);
    BtView = NewMenuButton(TopPanel, "BtView", MenuView);
    BtGroup = NewMenuButton(TopPanel, "BtGroup", MenuGroup);
    BtInterval = NewMenuButton(TopPanel, "BtInterval", MenuInterval);
    BtHistory = NewMenuButton(TopPanel, "BtHistory", HistoryMenu);
    for (QToolButton* b : {BtView, BtGroup, BtInterval, BtHistory}) top->addWidget(b);
    top->addStretch(1);
    layout->addWidget(TopPanel);

    ChartSplitter = new QSplitter(Qt::Vertical, this);
    ChartSplitter->setObjectName("ChartSplitter");
    // Dragging the splitter cannot shrink a part to nothing; the chart is hidden through
    // BtShowChart alone.
    ChartSplitter->setChildrenCollapsible(false);
    layout->addWidget(ChartSplitter, 1);
    ChartPanel = new QWidget(ChartSplitter);
    ChartPanel->setObjectName("ChartPanel");
    ChartPanel->setMinimumHeight(150);
    auto* chart = new QVBoxLayout(ChartPanel);
    chart->setContentsMargins(0, 0, 0, 0);
    chart->setSpacing(0);
    Chart1 = new kit::Chart(ChartPanel);
    Chart1->setObjectName("Chart1");
    chart->addWidget(Chart1, 1);
    auto* panel1 = new QWidget(ChartPanel);
    panel1->setObjectName("Panel1");
    auto* amounts = new QHBoxLayout(panel1);
    amounts->setContentsMargins(4, 0, 4, 0);
    // The button group is exclusive, so exactly one of the three amounts is chosen once BtTotal is
    // checked below.
    auto* amountGroup = new QButtonGroup(this);
    const auto amountButton = [&](const char* name, const char* text) {
        auto* b = new QToolButton(panel1);
        b->setObjectName(name);
        b->setText(text);
        b->setCheckable(true);
        b->setAutoRaise(true);
        amountGroup->addButton(b);
        amounts->addWidget(b);
        return b;
    };
    BtTotal = amountButton("BtTotal", "Total");
    BtExpense = amountButton("BtExpense", "Expense");
    BtIncome = amountButton("BtIncome", "Income");
    BtTotal->setChecked(true);
    amounts->addStretch(1);
    BtExportChart = new QToolButton(panel1);
    BtExportChart->setObjectName("BtExportChart");
    BtExportChart->setIcon(TFormResources::Image("share"));
    BtExportChart->setAutoRaise(true);
    amounts->addWidget(BtExportChart);
    chart->addWidget(panel1);

    TreeView = new kit::NodeTreeView(ChartSplitter);
    TreeView->setObjectName("TreeView");
    FormParts::MarkMainList(*TreeView);
    TreeView->setIndentation(22);
    TreeView->setDefaultRowHeight(24);
    TreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The name column is created once, here. Period columns are added by ShowColumn when a report
    // first needs them.
    TreeView->columns().add({kName, "Name", Qt::AlignLeft | Qt::AlignVCenter, 100, true});
    // Extra height goes to the table, while the chart keeps the height the user gave it.
    ChartSplitter->setStretchFactor(0, 0);
    ChartSplitter->setStretchFactor(1, 1);

    auto* bottom = new QWidget(this);
    bottom->setObjectName("BottomPanel");
    auto* row = new QHBoxLayout(bottom);
    row->setContentsMargins(4, 0, 4, 0);
    BtTranslation = new QToolButton(bottom);
    BtTranslation->setObjectName("BtTranslation");
    BtTranslation->setIcon(TFormResources::Image("translation"));
    BtTranslation->setAutoRaise(true);
    connect(BtTranslation, &QToolButton::clicked, this, [this] {
        TFormLocalization editor(window());
        if (editor.Execute(kContext, document))
            ApplyTexts();
    });
    BtExport = new QToolButton(bottom);
    BtExport->setObjectName("BtExport");
    BtExport->setIcon(TFormResources::Image("share"));
    BtExport->setAutoRaise(true);
    row->addWidget(BtTranslation);
    row->addStretch(1);
    row->addWidget(BtExport);
    layout->addWidget(bottom);

    ContextMenu = new QMenu(this);
    BtShowTransactions = ContextMenu->addAction("Transactions");
    BtShowTransactions->setObjectName("BtShowTransactions");
    // Hidden until TreeViewChange finds a focused row that has transactions to show.
    BtShowTransactions->setVisible(false);
    ContextMenu->addSeparator();
    BtExpand = ContextMenu->addAction("Expand");
    BtExpand->setObjectName("BtExpand");
    BtCollapse = ContextMenu->addAction("Collapse");
    BtCollapse->setObjectName("BtCollapse");
    HintMenu = new kit::DrawnMenu(this);
    HintMenu->setObjectName("HintMenu");
}

void TFramePnLReport::ConnectControls() {
    // Only triggered is connected, and setChecked does not emit it. SetDocument can therefore
    // restore the check marks without writing the settings back or starting a report.
    for (QAction* a : {BtCompare, BtPercentage, BtAmortization, BtAlternativeDate, BtCategories,
                       BtPayees, BtFamily, BtProjects, BtIncomeExpenses, BtMonth, BtQuarter, BtYear,
                       BtAscending, BtDescending})
        connect(a, &QAction::triggered, this, [this] { BtUpdateDataClick(); });
    // The action is captured by value, since the loop variable is gone by the time of the click.
    for (QAction* a : BtHistoryItems)
        connect(a, &QAction::triggered, this, [this, a] { BtHistoryItemClick(a->data().toInt()); });
    connect(BtShowChart, &QAction::triggered, this, [this] { BtShowChartClick(); });
    connect(ChartSplitter, &QSplitter::splitterMoved, this, [this] { ChartSplitterMoved(); });
    for (QToolButton* b : {BtTotal, BtExpense, BtIncome})
        connect(b, &QToolButton::clicked, this, [this] { BtUpdateChartClick(); });
    connect(BtExport, &QToolButton::clicked, this, [this] { BtExportClick(); });
    connect(BtExportChart, &QToolButton::clicked, this, [this] { BtExportChartClick(); });
    connect(Chart1, &kit::Chart::pointClicked, this,
            [this](int, int point) { Chart1ClickSeries(point); });
    connect(BtShowTransactions, &QAction::triggered, this, [this] { BtShowTransactionsClick(); });
    connect(BtExpand, &QAction::triggered, this, [this] { BtExpandClick(true); });
    connect(BtCollapse, &QAction::triggered, this, [this] { BtExpandClick(false); });
    // The menu is brought up to date for the focused row before it opens, so the transactions item
    // matches that row.
    connect(TreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        TreeViewChange();
        ContextMenu->popup(TreeView->viewport()->mapToGlobal(at));
    });
    connect(TreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { TreeViewChange(); });
    // Restricted to rows without visible children, because a double click on a parent row expands
    // or collapses it.
    connect(TreeView, &QAbstractItemView::doubleClicked, this, [this] {
        moxel::Node* row = TreeView->focusedRow();
        if (row && row->visibleChildren.empty())
            BtShowTransactionsClick();
    });
    connect(TreeView->header(), &QHeaderView::sectionResized, this,
            [this](int logical, int, int width) { ColumnResized(logical, width); });
    connect(TreeView->header(), &QHeaderView::sectionClicked, this,
            [this](int logical) { HeaderClicked(logical); });

    // Percentage columns compare all rows as equal, so they give no order of their own. Amounts
    // are compared with their sign when income and expenses are kept apart, and by size when they
    // are combined. The casts are there because ComparePnlRows takes rows that are not const.
    TreeView->setRowOrder(
        kit::RowOrder{[this](const moxel::Node& a, const moxel::Node& b, int tag) {
                          if (IsPercentTag(tag))
                              return 0;
                          return moxel::RowCells::ComparePnlRows(
                              const_cast<moxel::Node&>(a), const_cast<moxel::Node&>(b), tag,
                              BtIncomeExpenses->isChecked() ? moxel::RowCells::PnlValues::kSigned
                                                            : moxel::RowCells::PnlValues::kAbsolute,
                              CompareNames);
                      },
                      [](const moxel::Node& row, int) { return row.kind < 0; },
                      {}});

    auto& hooks = TreeView->hooks();
    // Gives group rows a translated name and decides whether a row starts open. The text is
    // written into the row's name cell, where CellOf finds it when drawing.
    hooks.initRow = [this](moxel::Node& row) {
        kit::RowInit init;
        const auto name = [&row](const QString& text) {
            row.textCells[kName] =
                moxel::TextCell{moxel::TextCell::kPlain, 0, 0, text.toStdString()};
        };
        switch (row.kind) {
            case moxel::RowKind::kIncomeAndExpensesGroup:
                name(T(23003, "Income and expenses"));
                break;
            case moxel::RowKind::kIncomeGroup:
                name(T(1038, "Income"));
                break;
            case moxel::RowKind::kExpensesGroup:
                name(T(1039, "Expenses"));
                break;
            case moxel::ReportRow::kTotal:
                name(T(23007, "Total"));
                break;
            // Only the row with id 0 is named here; rows of this kind with an id keep the name
            // they have. BtShowTransactionsClick treats id 0 as a case of its own too.
            case 406:
                if (row.id == 0)
                    name(T(21006, "Other"));
                break;
            default:
                break;
        }
        // Rows with a negative kind start open and canCollapse keeps them so. Other rows follow
        // what the user left open before; without a user they start closed.
        if (row.kind < 0) {
            init.expanded = true;
        } else if (document) {
            auto user = std::dynamic_pointer_cast<moxel::User>(document->storage->currentUser());
            init.expanded = user && user->isNodeExpanded(moxel::ViewKey::kProfitAndLoss, row.id);
        }
        return init;
    };
    hooks.canCollapse = [](const moxel::Node& row) { return row.kind >= 0; };
    hooks.hint = [](moxel::Node& row, int tag) {
        return tag == kName ? QString::fromStdString(moxel::RowCells::DisplayName(row)) : QString();
    };
    hooks.paintCell = [this](kit::CellPaint& cell) { DrawCell(cell); };
    // The band starts at 0 instead of the rectangle's left edge, so it covers the indentation too,
    // and runs 10 pixels past the right edge.
    hooks.paintRow = [this](QPainter& p, QRect rect, moxel::Node& row) {
        if (row.kind < 0)
            p.fillRect(QRect(0, rect.top(), rect.right() + 10, rect.height()),
                       kit::toQColor(Utils::PanelColor(), palette()));
    };
    // The state is stored by row id under the same view key that initRow reads, so a rebuilt
    // report opens as the user left it. Nothing is kept without a document or user.
    const auto remember = [this](moxel::Node* row, bool expanded) {
        if (!row || !document)
            return;
        auto user = std::dynamic_pointer_cast<moxel::User>(document->storage->currentUser());
        if (user)
            user->setNodeExpanded(moxel::ViewKey::kProfitAndLoss, row->id, expanded);
    };
    connect(TreeView, &kit::NodeTreeView::rowExpanded, this,
            [remember](moxel::Node* row) { remember(row, true); });
    connect(TreeView, &kit::NodeTreeView::rowCollapsed, this,
            [remember](moxel::Node* row) { remember(row, false); });
}

// --- document, texts, filter ---------------------------------------------------------------

void TFramePnLReport::ReplaceRows(std::shared_ptr<moxel::Node> root) {
    // The list lets go of the old rows in the same step as the tree is replaced.
    TreeView->setRoot(root);
    // The map holds plain pointers into the old tree, so it is emptied before rootRow releases
    // those rows. Whoever replaces the rows has to fill it again, as ShowReport does.
    parents.clear();
    rootRow = std::move(root);
}

void TFramePnLReport::SetDocument(std::shared_ptr<TDocument> doc) {
    // The running report belongs to the old document; it is cancelled first, and the rows go
    // before the document changes.
    build_.cancel();
    ReplaceRows(std::make_shared<moxel::Node>(0, 0));
    document = std::move(doc);
    const int amount = Read("ReportAmountType", 0);
    // Exactly one of the three conditions is true: up to 0 means total, 1 income, 2 and above
    // expense. An exclusive group ignores unchecking its checked button, so the one call with true
    // moves the mark. With 1 stored, BtTotal stays checked until the next line checks BtIncome.
    BtTotal->setChecked(amount <= 0);
    BtIncome->setChecked(amount == 1);
    BtExpense->setChecked(amount >= 2);
    BtShowChart->setChecked(Read("ShowChart", 1) == 1);
    BtCompare->setChecked(Read("PnlReportCompare", 0) == 1);
    BtIncomeExpenses->setChecked(Read("GroupIncomeAndExpense", 1) == 1);
    BtPercentage->setChecked(Read("PnlShowPercentage", 1) == 1);
    BtAmortization->setChecked(Read("Amortization", 0) == 1);
    BtAlternativeDate->setChecked(Read("AlternativeDate", 0) == 1);
    if (Read("HistoryAscending", 0) == 1)
        BtAscending->setChecked(true);
    QAction* groups[] = {BtCategories, BtPayees, BtFamily, BtProjects};
    // The order of the array is the code that BtUpdateDataClick writes, so both must change
    // together. Clamping keeps a damaged setting inside the array: 9 becomes 3, BtProjects.
    groups[std::clamp(Read("GroupBy", 0), 0, 3)]->setChecked(true);
    QAction* intervals[] = {BtMonth, BtQuarter, BtYear};
    // Works like the grouping above: 0 is month, 1 quarter and 2 year.
    intervals[std::clamp(Read("ReportInterval", 0), 0, 2)]->setChecked(true);
    const int depth = HistoryDepth();
    for (QAction* a : BtHistoryItems) a->setChecked(a->data().toInt() == depth);
    ChartPanel->setVisible(BtShowChart->isChecked());
    const int height = std::clamp(Read("PanelHeight", 250), 200, 100000);
    // The table gets what the chart leaves, but at least 100. In a splitter 700 high, a stored 250
    // gives 250 and 450; in one only 100 high, the second value would be -150 and becomes 100.
    ChartSplitter->setSizes({height, std::max(ChartSplitter->height() - height, 100)});
}

void TFramePnLReport::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, "Translation"));
    BtShowTransactions->setText(T(1011, "Transactions"));
    BtIncomeExpenses->setText(T(23003, "Income and expenses"));
    BtCompare->setText(T(627, "Compare with the previous year"));
    BtPercentage->setText(T(628, "Show percentage values"));
    BtAmortization->setText(T(625, "Amortization"));
    BtAlternativeDate->setText(T(629, "Alternative date"));
    BtHistory->setText(T(26006, "History"));
    BtAscending->setText(T(32009, "Ascending"));
    BtDescending->setText(T(32010, "Descending"));
    BtView->setText(T(12010, "View"));
    BtExport->setToolTip(T(1062, "Export"));
    BtExportChart->setToolTip(T(1062, "Export"));
    BtShowChart->setText(T(21020, "Chart"));
    BtMonth->setText(T(21013, "Month"));
    BtQuarter->setText(T(21014, "Quarter"));
    BtYear->setText(T(21015, "Year"));
    BtCategories->setText(T(1007, "Categories"));
    BtPayees->setText(T(33004, "Payees"));
    BtFamily->setText(T(7005, "Family members"));
    BtProjects->setText(T(57, "Projects"));
    BtGroup->setText(T(23033, "Group by"));
    BtInterval->setText(T(26001, "Interval"));
    BtExpand->setText(T(23014, "Expand"));
    BtCollapse->setText(T(23015, "Collapse"));
    BtIncome->setText(T(1038, "Income"));
    BtExpense->setText(T(1039, "Expenses"));
    BtTotal->setText(T(23007, "Total"));
    TreeView->columns().setCaption(kName, T(9, "Name"));
    T(18022, QString());
    T(21006, QString());
    // Comes after the tool tips are translated, because these icon buttons take their accessible
    // name from them.
    for (QToolButton* b : {BtExport, BtExportChart, BtTranslation})
        b->setAccessibleName(b->toolTip());
    QFont f = font();
    f.setPointSize(AppSettings::GetFontSize(AppSettings::GetIniFile()));
    setFont(f);
}

void TFramePnLReport::SetFilter(const moxel::FilterList& list, int64_t currency) {
    // The frame's own list may be handed back in; there is nothing to copy then.
    if (&list != &filters)
        filters = list;
    currencyId = currency;
    ReloadData();
}

void TFramePnLReport::Print() {
    // Without a print job nothing is printed and nothing is reported here.
    if (auto job = kit::PrintJob::toDefaultPrinter(this))
        kit::printTree(*TreeView, *job);
}

// --- rebuilding ----------------------------------------------------------------------------

int TFramePnLReport::PeriodKind() const {
    // Year is the fallback when neither of the other two is checked.
    return BtMonth->isChecked()     ? moxel::Reports::kMonth
           : BtQuarter->isChecked() ? moxel::Reports::kQuarter
                                    : moxel::Reports::kYear;
}

// The depth comes from the settings, not from the menu, so a new choice must be written before
// ReloadData is called. Out of range values are pulled in: 0 becomes 1 and 40 becomes 12.
int TFramePnLReport::HistoryDepth() const {
    return std::clamp(Read("HistoryDepth", 6), 1, 12);
}

void TFramePnLReport::ReloadData() {
    if (!document)
        return;
    Rights::EnableExport(document.get(), {BtExport, BtExportChart});
    kit::WaitCursor wait;
    // The code of the tree whose entries form the rows. BtShowTransactionsClick makes the same
    // choice for its filter kind, and the two must stay in step.
    const int64_t dimension = BtPayees->isChecked()     ? 7
                              : BtFamily->isChecked()   ? 6
                              : BtProjects->isChecked() ? 11
                                                        : 4;
    using Built = std::pair<std::shared_ptr<moxel::Node>, moxel::Reports::PeriodColumns>;
    // The report takes the read lock itself and may run on any thread.
    build_.start<Built>(
        *document,
        [document = document, dimension, endDay = document->interval.endDay(),
         currency = currencyId, filters = filters, periodKind = PeriodKind(),
         depth = HistoryDepth(),
         split = BtIncomeExpenses->isChecked() ? moxel::IncomeAndExpenses::kSplit
                                               : moxel::IncomeAndExpenses::kCombined,
         compare = BtCompare->isChecked() ? moxel::Reports::PreviousYear::kCompared
                                          : moxel::Reports::PreviousYear::kLeftOut,
         amortize = BtAmortization->isChecked() ? moxel::Amortization::kSpread
                                                : moxel::Amortization::kIgnored,
         placement = BtAlternativeDate->isChecked()
                         ? moxel::Transactions::Placement::kByAlternativeDate
                         : moxel::Transactions::Placement::kByDate] {
            // The second half of the pair is filled by profitAndLoss through its parameter, so
            // rows and periods come back as one result. The work uses only values copied on the
            // window thread, and the captured document pointer keeps the document alive meanwhile.
            Built built;
            built.first = document->reports->profitAndLoss(0, dimension, endDay, currency, filters,
                                                           periodKind, depth, built.second, split,
                                                           compare, amortize, placement);
            return built;
        },
        [this](Built&& built) { ShowReport(std::move(built.first), built.second); });
}

// Takes over a finished report on the window thread. The order matters: names are filled before
// the rows are shown, columns exist before the sort order is chosen, and the chart comes last
// because it needs the final order of the periods.
void TFramePnLReport::ShowReport(std::shared_ptr<moxel::Node> root,
                                 const moxel::Reports::PeriodColumns& periods) {
    if (!document)
        return;
    // No result is shown as an empty report, so the old rows do not stay under new settings.
    if (!root)
        root = std::make_shared<moxel::Node>(0, 0);
    periodColumns.clear();
    for (const auto& [key, compare] : periods) periodColumns.push_back({key, compare});
    // Only the name cell is filled. Amounts and percentages are turned into text by CellOf when a
    // cell is drawn.
    moxel::RowCells::Fill(
        *root, {kName}, document->storage,
        {document->settings, document->currencies, document->accounts, document->categories},
        currencyId);
    moxel::RowCells::LinkParents(*root);
    parents.clear();
    // The text test accepts any name, so no row is dropped on account of its text.
    moxel::RowCells::ApplyFilter(*root, 0, moxel::Favourites::kAll, std::string(),
                                 [](const std::string&, std::string_view) { return true; });
    // Set while code changes the columns. Without it ColumnResized would take each new width for
    // one chosen by the user and save it.
    updating = true;
    RebuildColumns();
    ReplaceRows(root);
    {
        // Walks the whole tree with a list of its own instead of recursion and notes the parent of
        // each row. Top rows get the root as parent, while the root has no entry. A row is
        // followed only when first entered, so it is not walked twice.
        std::vector<moxel::Node*> pending{rootRow.get()};
        while (!pending.empty()) {
            moxel::Node* row = pending.back();
            pending.pop_back();
            for (const auto& child : row->children)
                if (parents.emplace(child.get(), row).second)
                    pending.push_back(child.get());
        }
    }
    ApplySort();
    // Month captions and amounts, the bold totals too, shown whole; not stored as chosen widths.
    kit::fitColumnsToContents(*TreeView, -1, 300, kit::Narrowing::kNone);
    updating = false;
    // The chart gets the same order of periods for both directions. If the report delivers 3, 2,
    // 1, an ascending table has already turned the list to 1, 2, 3 in RebuildColumns; for a
    // descending one it is turned here, after the columns were made. The list must be reversed
    // exactly once per report.
    if (BtAscending->isChecked())
        return UpdateChart();
    std::reverse(periodColumns.begin(), periodColumns.end());
    UpdateChart();
}

// Shows the column for a tag at the given place, creating it on first use. Each call adds the tag
// to columnOrder, whose size the callers use as the next place, so columns have to be requested
// from left to right.
void TFramePnLReport::ShowColumn(int tag, const QString& caption, int width, int minWidth,
                                 int visual) {
    auto& columns = TreeView->columns();
    int logical = columns.logicalOf(tag);
    if (logical < 0)
        logical = columns.add({tag, caption, Qt::AlignRight | Qt::AlignVCenter, minWidth, true});
    columns.setCaption(tag, caption);
    TreeView->setColumnVisible(tag, true);
    QHeaderView* header = TreeView->header();
    // A section is moved from where it stands now, since earlier rebuilds may have left a reused
    // column elsewhere.
    header->moveSection(header->visualIndex(logical), visual);
    header->resizeSection(logical, width);
    columnOrder.push_back(tag);
}

void TFramePnLReport::RebuildColumns() {
    // Column slots are kept and reused: a rebuild shows the ones it needs, in its order, and
    // hides the others.
    columnOrder.clear();
    percentColumns.clear();
    const int kind = PeriodKind();
    ShowColumn(kName, T(9, "Name"), Read("ColumnWidth_9", 200), 100, 0);
    // Reverses the list itself and not a copy, so this method expects periods fresh from the
    // report. A second call on the same list would turn them back.
    if (BtAscending->isChecked())
        std::reverse(periodColumns.begin(), periodColumns.end());
    const int valueWidth = Read("ColumnWidth_", 100);
    const int percentWidth = Read("PercentColumnWidth", 70);
    const bool ascending = BtAscending->isChecked();
    // A percentage column has the tag of its period plus kPercentTag. The map remembers which
    // period it is compared with, and CellOf needs both to compute a cell.
    const auto addPercent = [&](const PeriodColumn& c) {
        ShowColumn(kPercentTag + c.key, QStringLiteral("%"), percentWidth, 50,
                   static_cast<int>(columnOrder.size()));
        percentColumns[c.key] = c.compareKey;
    };
    // The percentage goes on the side of the newer period. With key 2 compared to key 1, a
    // descending table reads 1, %, 2 and an ascending one 2, %, 1. Periods with a compareKey below
    // 1 have nothing to compare with and get no percentage.
    for (const PeriodColumn& c : periodColumns) {
        const bool percent = c.compareKey >= 1 && BtPercentage->isChecked();
        if (percent && !ascending)
            addPercent(c);
        ShowColumn(c.key, ReportPage::PnlPeriodCaption(kind, c.key), valueWidth, 100,
                   static_cast<int>(columnOrder.size()));
        if (percent && ascending)
            addPercent(c);
    }
    const auto& columns = TreeView->columns();
    // Columns left over from an earlier report, for example after going from twelve periods to
    // six, are hidden and keep their slot for later.
    for (int logical = 0; logical < columns.count(); ++logical) {
        const int tag = columns.tagOf(logical);
        if (std::find(columnOrder.begin(), columnOrder.end(), tag) == columnOrder.end())
            TreeView->setColumnVisible(tag, false);
    }
}

// Falls back to the name when the stored column is not shown now or is a percentage. The fallback
// is not saved, so the stored column takes effect again once a report shows it.
void TFramePnLReport::ApplySort() {
    sortAscending = Read("SortAscending", 0) != 0;
    const int stored = Read("SortColumn", 403);
    sortTag = std::find(columnOrder.begin(), columnOrder.end(), stored) != columnOrder.end() &&
                      !IsPercentTag(stored)
                  ? stored
                  : kName;
    TreeView->setSortColumn(
        sortTag, sortAscending ? moxel::SortOrder::kAscending : moxel::SortOrder::kDescending);
}

void TFramePnLReport::HeaderClicked(int logical) {
    // The view has sorted already; a percentage column is not sortable, so the order it had
    // comes back.
    const int tag = TreeView->columns().tagOf(logical);
    if (IsPercentTag(tag)) {
        // sortTag and sortAscending still hold the order before the click, because they are
        // updated only below this branch.
        TreeView->setSortColumn(
            sortTag, sortAscending ? moxel::SortOrder::kAscending : moxel::SortOrder::kDescending);
        return;
    }
    sortTag = TreeView->sortTag();
    sortAscending = TreeView->sortAscending();
    Write("SortAscending", sortAscending ? 1 : 0);
    Write("SortColumn", sortTag);
}

// Value columns share one width and percentage columns another, the name column has its own.
// Dragging a value column to 120 makes all value columns 120 and leaves the percentages as they
// were.
void TFramePnLReport::ColumnResized(int logical, int width) {
    if (updating)
        return;
    const int tag = TreeView->columns().tagOf(logical);
    if (tag == kName) {
        Write("ColumnWidth_9", width);
        return;
    }
    const bool percent = IsPercentTag(tag);
    Write(percent ? "PercentColumnWidth" : "ColumnWidth_", width);
    // Resizing the other columns emits the same signal again; the flag ends those calls at once.
    updating = true;
    for (int other : columnOrder)
        if (other != kName && other != tag && IsPercentTag(other) == percent)
            TreeView->header()->resizeSection(TreeView->columns().logicalOf(other), width);
    updating = false;
}

QString TFramePnLReport::ColumnCaption(int tag) const {
    // A tag that never had a column yields an empty caption.
    const int logical = TreeView->columns().logicalOf(tag);
    return logical < 0 ? QString() : TreeView->columns().at(logical).caption;
}

// Saves all report choices at once, whichever was clicked, and then rebuilds. The numbers must
// match the order of the arrays in SetDocument.
void TFramePnLReport::BtUpdateDataClick() {
    Write("GroupBy", BtPayees->isChecked()     ? 1
                     : BtFamily->isChecked()   ? 2
                     : BtProjects->isChecked() ? 3
                                               : 0);
    Write("ReportInterval", BtMonth->isChecked() ? 0 : BtQuarter->isChecked() ? 1 : 2);
    Write("PnlReportCompare", BtCompare->isChecked());
    Write("PnlShowPercentage", BtPercentage->isChecked());
    Write("Amortization", BtAmortization->isChecked());
    Write("AlternativeDate", BtAlternativeDate->isChecked());
    Write("HistoryAscending", BtAscending->isChecked());
    Write("GroupIncomeAndExpense", BtIncomeExpenses->isChecked());
    ReloadData();
}

void TFramePnLReport::BtHistoryItemClick(int depth) {
    // Has to precede ReloadData, which takes the depth from the settings.
    Write("HistoryDepth", depth);
    // A click on the item already checked would leave the menu without a mark, so the marks are
    // set again from the chosen depth.
    for (QAction* a : BtHistoryItems) a->setChecked(a->data().toInt() == depth);
    ReloadData();
}

void TFramePnLReport::BtShowChartClick() {
    // Showing or hiding the chart needs no new report, so nothing is reloaded.
    ChartPanel->setVisible(BtShowChart->isChecked());
    Write("ShowChart", BtShowChart->isChecked() ? 1 : 0);
}

void TFramePnLReport::ChartSplitterMoved() {
    Write("PanelHeight", ChartPanel->height());
}

// --- rows ----------------------------------------------------------------------------------

std::vector<moxel::Node*> TFramePnLReport::RowsOf(const moxel::Node& parent) const {
    std::vector<moxel::Node*> rows;
    // The pointers belong to the current tree and are valid only until the rows are next replaced.
    for (const auto& row : TreeView->nodes().rowsOf(parent)) rows.push_back(row.get());
    return rows;
}

moxel::Node* TFramePnLReport::ParentOf(const moxel::Node& row) const {
    // Gives the root for a top row and null for the root itself or a row of another tree.
    auto it = parents.find(&row);
    return it == parents.end() ? nullptr : it->second;
}

QString TFramePnLReport::Money(double value) const {
    // Without a document there are no currency rules to apply, so the plain number is shown with
    // two decimals.
    return document ? document->FormatMoney(value, currencyId, moxel::Currencies::Symbol::kShown)
                    : QString::number(value, 'f', 2);
}

QString TFramePnLReport::Percent(double value) const {
    return document ? document->FormatNumber(value, 1, 1) : QString::number(value, 'f', 1);
}

// Decides text and colour of a cell apart from the painting. A percentage cell has two periods
// behind it, while an amount cell has one.
TFramePnLReport::CellLook TFramePnLReport::CellOf(moxel::Node& row, int tag) const {
    CellLook look;
    look.band = row.kind < 0;
    look.color = Utils::TextColor();
    if (tag == kName) {
        // A name cell filled earlier wins, which is how the translated group names appear;
        // otherwise the row's own display name is used.
        auto it = row.textCells.find(kName);
        look.text = it != row.textCells.end()
                        ? QString::fromUtf8(it->second.text.view())
                        : QString::fromStdString(moxel::RowCells::DisplayName(row));
        return look;
    }
    if (IsPercentTag(tag)) {
        // Taking kPercentTag off gives back the period's key. A tag without an entry in the map
        // belongs to no column of this report and stays blank.
        const int key = tag - kPercentTag;
        auto compare = percentColumns.find(key);
        if (compare == percentColumns.end())
            return look;
        // The column's own period is the older one and the period it is compared with the newer
        // one. Swapping them would turn the direction of the change around.
        const double older = row.pairCells[key].first;
        const double newer = row.pairCells[compare->second].first;
        const auto cell = ReportPage::PnlPercentCell(older, newer, row.kind,
                                                     [this](double v) { return Percent(v); });
        look.text = cell.Shown();
        look.color = cell.color;
        return look;
    }
    const double value = row.pairCells[tag].first;
    // Only positive amounts get a colour of their own. Negative ones use the normal text colour,
    // and zeros are dimmed so that filled cells stand out.
    look.color = value > 0   ? Utils::PositiveColor()
                 : value < 0 ? Utils::TextColor()
                             : Utils::DimTextColor();
    look.text = Money(value);
    return look;
}

void TFramePnLReport::DrawCell(kit::CellPaint& cell) {
    const CellLook look = CellOf(cell.row, cell.tag);
    QPainter& p = cell.p;
    // A selected row uses the highlight colour for its text, whatever CellOf chose.
    p.setPen(cell.selected ? palette().color(QPalette::HighlightedText)
                           : kit::toQColor(look.color, palette()));
    if (cell.tag == kName) {
        auto it = cell.row.textCells.find(kName);
        // Only a cell that stands for an entry is drawn with its icon. The names written by
        // initRow are plain text and take the branch below.
        if (it != cell.row.textCells.end() && it->second.kind() == moxel::TextCell::kEntry) {
            Utils::DrawEntryCell(p, cell.text, 18, it->second.icon(), look.text, it->second.entryId(),
                                 QString(), cell.selected);
            return;
        }
        Utils::DrawImageText(p, cell.text, look.text, kit::TextAlignment::kLeft, nullptr,
                             QString());
        return;
    }
    Utils::DrawImageText(p, cell.text, look.text, kit::TextAlignment::kRight, nullptr, QString());
}

void TFramePnLReport::TreeViewChange() {
    const moxel::Node* row = TreeView->focusedRow();
    // The same limit as in BtShowTransactionsClick: group and total rows have no single entry to
    // filter by.
    BtShowTransactions->setVisible(row && row->kind > 0);
}

void TFramePnLReport::BtExpandClick(bool expand) {
    const QModelIndex index = TreeView->currentIndex();
    // With a selection the command applies to the current row alone, otherwise to the whole tree.
    // Expanding opens everything below the row, while collapsing closes just the row itself.
    if (TreeView->selectionModel()->hasSelection() && index.isValid()) {
        if (expand)
            TreeView->expandRecursively(index);
        else
            TreeView->collapse(index);
        return;
    }
    if (expand)
        TreeView->expandAll();
    else
        TreeView->collapseAll();
}

// Turns the focused row into one more filter and opens the matching transactions. A double click
// comes here without passing the menu, so the row is tested again.
void TFramePnLReport::BtShowTransactionsClick() {
    moxel::Node* row = TreeView->focusedRow();
    if (!row || !document || row->kind <= 0)
        return;
    // A copy, so the extra condition does not stay in the report's own filters.
    moxel::FilterList f = filters;
    const int32_t kind = BtFamily->isChecked()     ? moxel::FilterKind::kFamilyMember
                         : BtPayees->isChecked()   ? moxel::FilterKind::kPayee
                         : BtProjects->isChecked() ? moxel::FilterKind::kProject
                                                   : moxel::FilterKind::kCategory;
    moxel::FilterItem item;
    item.kind = kind;
    const moxel::Node* parent = ParentOf(*row);
    // Three cases. A row with an id filters by it. A row with id 0 under entry 42 asks for 42 with
    // exact set. At the top, where the parent is the root with id 0, the filter keeps no value and
    // sets exclude instead.
    if (row->id != 0) {
        item.value = row->id;
    } else if (parent && parent->id > 0) {
        item.value = parent->id;  // the parent entry alone, without its sub-entries
        item.exact = 1;
    } else {
        item.exclude = 1;  // no value of this kind
    }
    f.push_back(item);
    ReportTransactionsRequest request;
    request.owner = this;
    request.document = document;
    request.section = QStringLiteral("PNLTransactionsWindow");
    request.caption = QString::fromStdString(moxel::RowCells::DisplayName(*row));
    // The window covers the document's whole interval, whichever period column was clicked.
    request.interval.setDays(document->interval.startDay(), document->interval.endDay());
    request.currencyId = currencyId;
    request.filters = std::move(f);
    OpenReportTransactions(request);
}
