/*
 * Shows the book's budgets as a tree, with the name in the first column and one column per month,
 * quarter or year going back from the end of the document's interval. SetDocument restores the
 * stored options but loads nothing; Reload builds the rows in the background and hands them to
 * ShowRows, which keeps them in RootRow_ and calls RebuildTree. RebuildTree alone serves a new
 * search text, column order or smaller depth, as the rows already hold those figures. Announced
 * changes reach Reload through refresh_ and the check of stamp_. While rebuilding_ is set, header
 * signals store no settings.
 */
#include "ui/budget/BudgetFrame.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "accounts/Currencies.h"
#include "base/DayTime.h"
#include "kit/ButtonedEdit.h"
#include "kit/CellKeys.h"
#include "kit/NodeTreeView.h"
#include "kit/OwnKeys.h"
#include "kit/PrintJob.h"
#include "kit/TNotificationCenter.h"
#include "kit/WaitCursor.h"
#include "plans/Budgets.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/RowFilter.h"
#include "store/User.h"
#include "transactions/Scheduler.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/Rights.h"
#include "ui/common/ViewRefresh.h"
#include "ui/register/RegisterRowRules.h"
#include "ui/translation/TranslationButton.h"
#include "ui/treeview/TreeViewHelper.h"

namespace {

const QString kContext = QStringLiteral("Budgets");
// The user's id set that remembers the page's collapsed and expanded rows.
constexpr int32_t kExpandedKey = -6;
// The numbers of periods the History menu offers; each serves as the item's caption, its data and
// part of its object name. HistoryDepth may hold a value in between, such as 5.
constexpr int kHistoryTags[] = {1, 2, 3, 4, 6, 12};
// Used both as the header's limit for dragging and as the lower bound for widths read from the
// settings.
constexpr int kMinColumnWidth = 100;

// The English text is the fallback handed to the translation, so a caption exists without a
// language file too.
QString Tr(uint32_t id, const char* english) {
    return Localization::Translate(kContext, id, QString::fromUtf8(english));
}

// The button has an icon and no text: its tooltip and accessible name come from ApplyTexts, which
// has to run before the button is shown.
QToolButton* NewSpeedButton(QWidget* parent, const char* name, const char* image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(TFormResources::Image(image));
    button->setFixedSize(25, 25);
    return button;
}

// The caption given here stands only until ApplyTexts sets the translated one; the object name is
// what stays the same in each language.
QAction* NewItem(QMenu* menu, const char* name, const char* caption, bool checkable) {
    QAction* action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(name);
    action->setCheckable(checkable);
    return action;
}

QToolButton* NewMenuButton(QToolBar* bar, const char* name, const char* caption, QMenu* menu) {
    auto* button = new QToolButton(bar);
    button->setObjectName(name);
    button->setText(QString::fromUtf8(caption));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A click on the button itself drops its menu down as the arrow does.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(menu);
    bar->addWidget(button);
    return button;
}

// Reads the first figure of a period's pair. A row without a cell for the period counts as 0, so
// it sorts level with rows whose figure is 0.
double Actual(const moxel::Node& row, int tag) {
    const auto cell = row.pairCells.find(tag);
    return cell == row.pairCells.end() ? 0.0 : (*cell).second.first;
}

}  // namespace

// Starts at the period containing endDay and steps back one period per round, so depth gives the
// number of columns. A column's tag is a running number of its period and is also the key of the
// rows' figures in pairCells. Monthly tags for present-day years lie near 24000, quarterly ones
// near 8000 and yearly ones near 2000, so columns of different intervals can exist side by side in
// the tree.
std::vector<TFrameBudget::PeriodColumn> TFrameBudget::PeriodColumns(int32_t endDay, int interval,
                                                                     int depth, bool ascending) {
    const moxel::DayTime reference{endDay, 0};
    int year = moxel::DayTime::year(reference);
    int month = moxel::DayTime::month(reference);
    int quarter = moxel::DayTime::quarter(reference);
    std::vector<PeriodColumn> columns;
    for (int i = 0; i < depth; ++i) {
        PeriodColumn column;
        if (interval <= 0) {
            // Months count from 0 here: March 2024 gives 2024 * 12 + 2 = 24290. January 2024 is
            // 24288 and December 2023 is 2023 * 12 + 11 = 24287, so the numbering has no gap at
            // the turn of the year.
            column.tag = year * 12 + month;
            QString name =
                Localization::Translate(kContext, static_cast<uint32_t>(100 + month), QString());
            // Without a language file the locale names the month.
            if (name.isEmpty())
                name = QLocale().standaloneMonthName(month + 1);
            column.caption = name + u' ' + QString::number(year);
            // Stepping back from January (0) lands on December (11) of the year before.
            if (--month < 0) {
                month = 11;
                --year;
            }
        } else if (interval == 1) {
            // Quarters count from 0 as well: the first quarter of 2024 is 2024 * 4 + 0 = 8096 with
            // the caption "Q1 2024", and the one before it is 8095, "Q4 2023".
            column.tag = year * 4 + quarter;
            column.caption = QStringLiteral("Q%1 %2").arg(quarter + 1).arg(year);
            if (--quarter < 0) {
                quarter = 3;
                --year;
            }
        } else {
            column.tag = year;
            column.caption = QString::number(year);
            --year;
        }
        // The loop runs from the newest period to the oldest, so putting each column in front
        // leaves the oldest first.
        if (ascending)
            columns.insert(columns.begin(), column);
        else
            columns.push_back(column);
    }
    return columns;
}

// Gives two fractions of the cell's width. Within the plan both are the used share: 50 of 200
// gives 0.25 and 0.25. Beyond the plan the actual amount fills the whole width and the first
// fraction marks where the plan ends: 150 against 100 gives 0.67 and 1.0. Without a positive plan
// there is nothing to divide by, and the default fractions are returned.
TFrameBudget::BarFractions TFrameBudget::CellBar(double actual, double planned) {
    if (planned <= 0)
        return {};
    if (actual <= planned)
        return {actual / planned, actual / planned};
    return {planned / actual, 1.0};
}

// The directory ids and the filter kinds are numbered differently, so an id can't be passed on as
// a kind: 5 becomes 4 while 4 becomes 1. An id not listed falls to kind 8.
int32_t TFrameBudget::FilterKindOfDirectory(int64_t topLevelId) {
    switch (topLevelId) {
        case 4:
            return 1;
        case 5:
            return 4;
        case 6:
            return 2;
        case 7:
            return 3;
        case 11:
            return 5;
        default:
            return 8;
    }
}

TFrameBudget::TFrameBudget(QWidget* owner) : QWidget(owner) {
    setObjectName("FrameBudget");
    // An empty root rather than none, because RebuildTree dereferences it and can run before a
    // document is set, for instance from the search box.
    RootRow_ = std::make_shared<moxel::Node>(0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    TopPanel = new QWidget(this);
    TopPanel->setObjectName("TopPanel");
    TopPanel->setFixedHeight(40);
    auto* top = new QHBoxLayout(TopPanel);
    top->setContentsMargins(0, 0, 6, 0);
    SettingsToolBar = new QToolBar(TopPanel);
    SettingsToolBar->setObjectName("SettingsToolBar");
    MenuView = new QMenu(this);
    MenuView->setObjectName("MenuView");
    BtShowAll = NewItem(MenuView, "BtShowAll", "Show all", true);
    BtFavorites = NewItem(MenuView, "BtFavorites", "Favorites", true);
    BtTotal = NewItem(MenuView, "BtTotal", "Totals", true);
    MenuView->addSeparator();
    BtAmortization = NewItem(MenuView, "BtAmortization", "Amortization", true);
    BtAlternativeDate = NewItem(MenuView, "BtAlternativeDate", "Alternative date", true);
    MenuInterval = new QMenu(this);
    MenuInterval->setObjectName("MenuInterval");
    // An action group is exclusive by default, so exactly one interval stays checked, which
    // Interval relies on.
    auto* intervals = new QActionGroup(this);
    BtMonth = NewItem(MenuInterval, "BtMonth", "Month", true);
    BtQuarter = NewItem(MenuInterval, "BtQuarter", "Quarter", true);
    BtYear = NewItem(MenuInterval, "BtYear", "Year", true);
    for (QAction* item : {BtMonth, BtQuarter, BtYear}) intervals->addAction(item);
    BtMonth->setChecked(true);
    HistoryMenu = new QMenu(this);
    HistoryMenu->setObjectName("HistoryMenu");
    auto* depths = new QActionGroup(this);
    // A stored depth without an item of its own checks none.
    depths->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (int tag : kHistoryTags) {
        // The name is built per depth, giving "BtHistory1" to "BtHistory12".
        const QByteArray name = "BtHistory" + QByteArray::number(tag);
        QAction* item = NewItem(HistoryMenu, name.constData(), "", true);
        item->setText(QString::number(tag));
        item->setData(tag);
        depths->addAction(item);
        HistoryItems.push_back(item);
        // The tag is captured by value, as the loop variable is gone by the time the item is
        // clicked.
        connect(item, &QAction::triggered, this, [this, tag] { BtHistoryItemClick(tag); });
    }
    HistoryMenu->addSeparator();
    auto* orders = new QActionGroup(this);
    BtAscending = NewItem(HistoryMenu, "BtAscending", "Ascending", true);
    BtDescending = NewItem(HistoryMenu, "BtDescending", "Descending", true);
    orders->addAction(BtAscending);
    orders->addAction(BtDescending);
    BtDescending->setChecked(true);
    BtView = NewMenuButton(SettingsToolBar, "BtView", "View", MenuView);
    BtInterval = NewMenuButton(SettingsToolBar, "BtInterval", "Interval", MenuInterval);
    BtHistory = NewMenuButton(SettingsToolBar, "BtHistory", "History", HistoryMenu);
    top->addWidget(SettingsToolBar);
    top->addStretch();
    EdSearch = new kit::ButtonedEdit(TopPanel);
    EdSearch->setObjectName("EdSearch");
    EdSearch->setFixedWidth(150);
    EdSearch->setLeftButton("search", false);
    EdSearch->setRightButton("clear", false);
    top->addWidget(EdSearch);
    layout->addWidget(TopPanel);

    TreeView = new kit::NodeTreeView(this);
    TreeView->setObjectName("TreeView");
    FormParts::MarkMainList(*TreeView);
    TreeView->columns().add({kNameTag, "Name", Qt::AlignLeft | Qt::AlignVCenter, kMinColumnWidth,
                             true});
    TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeView->setDefaultRowHeight(32);
    TreeView->setChangeDelay(100);
    TreeView->setEditDelay(300);
    kit::editCellsByKeys(*TreeView);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    TreeView->header()->setSectionsMovable(false);
    TreeView->header()->setMinimumSectionSize(kMinColumnWidth);
    // Names are compared as texts, period columns by the actual figure alone; the planned amount
    // has no influence on the order.
    TreeView->setRowOrder(kit::RowOrder{
        [](const moxel::Node& a, const moxel::Node& b, int tag) {
            if (tag == kNameTag)
                return moxel::RowCells::Compare(a, b, tag, RegisterRows::CompareRowTexts);
            const double x = Actual(a, tag), y = Actual(b, tag);
            return x < y ? -1 : (x > y ? 1 : 0);
        },
        // Group rows keep the model's order.
        [](const moxel::Node& row, int) { return row.kind < 0; }, nullptr});
    auto& hooks = TreeView->hooks();
    // Called for the rows of a newly set root. A reload makes new nodes, so expansion, selection
    // and focus can't live in them and are found again by row id.
    hooks.initRow = [this](moxel::Node& row) {
        kit::RowInit init;
        // With "Show all" off the list holds only the relevant rows and opens completely, as group
        // rows do in either case. Only with "Show all" on does the user's remembered state decide.
        if (!BtShowAll->isChecked() || row.kind < 0) {
            init.expanded = true;
        } else if (Document && Document->storage) {
            if (auto user =
                    std::dynamic_pointer_cast<moxel::User>(Document->storage->currentUser()))
                init.expanded = user->isNodeExpanded(kExpandedKey, row.id);
        }
        // Id 0 stands for no row in the remembered focus and is left out of the selection too, so
        // rows without an id of their own are not restored.
        init.selected = row.id != 0 && SelectedIds.count(row.id) != 0;
        init.focused = FocusedRowId != 0 && FocusedRowId == row.id;
        return init;
    };
    hooks.paintCell = [this](kit::CellPaint& cell) { DrawCell(cell); };
    hooks.paintRow = [this](QPainter& p, QRect rect, moxel::Node& row) { DrawBand(p, rect, row); };
    hooks.hint = [this](moxel::Node& row, int tag) { return CellHint(row, tag); };
    // Negative kinds are group rows: they get a lower band and, by the next hook, can't be
    // collapsed.
    hooks.rowHeight = [](const moxel::Node& row) { return row.kind >= 0 ? 32 : 26; };
    hooks.canCollapse = [](const moxel::Node& row) { return row.kind >= 0; };
    hooks.canEdit = [this](moxel::Node& row, int tag) { return CanEdit(row, tag); };
    hooks.createEditor = [this](moxel::Node& row, int column) { return CreateEditor(row, column); };
    connect(TreeView, &kit::NodeTreeView::selectionChangedDelayed, this,
            &TFrameBudget::TreeViewChange);
    connect(TreeView, &kit::NodeTreeView::rowExpanded, this,
            [this](moxel::Node* row) { SetExpanded(row, true); });
    connect(TreeView, &kit::NodeTreeView::rowCollapsed, this,
            [this](moxel::Node* row) { SetExpanded(row, false); });
    connect(TreeView, &QAbstractItemView::doubleClicked, this, &TFrameBudget::TreeViewDblClick);
    connect(TreeView->header(), &QHeaderView::sectionClicked, this, &TFrameBudget::HeaderClicked);
    connect(TreeView->header(), &QHeaderView::sectionResized, this,
            [this](int logical, int, int size) { ColumnResized(logical, size); });
    // After the view has drawn (and so edited) its own rows again: a reload held back by an
    // edit in progress runs now.
    layout->addWidget(TreeView, 1);

    BottomPanel = new QWidget(this);
    BottomPanel->setObjectName("BottomPanel");
    BottomPanel->setFixedHeight(25);
    auto* bottom = new QHBoxLayout(BottomPanel);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    BtAdd = NewSpeedButton(BottomPanel, "BtAdd", "add");
    BtDelete = NewSpeedButton(BottomPanel, "BtDelete", "remove");
    BtExport = NewSpeedButton(BottomPanel, "BtExport", "share");
    // The document is fetched through a function because none is set yet during construction and
    // SetDocument may exchange it later.
    BtTranslation = TranslationButton::New(
        BottomPanel, kContext, [this] { ApplyTexts(); }, [this] { return Document; });
    BtTranslation->setFixedSize(25, 25);
    bottom->addWidget(BtAdd);
    bottom->addWidget(BtDelete);
    bottom->addStretch();
    bottom->addWidget(BtTranslation);
    bottom->addWidget(BtExport);
    layout->addWidget(BottomPanel);

    ContextMenu = new QMenu(this);
    ContextMenu->setObjectName("ContextMenu");
    BtShowTransactions = NewItem(ContextMenu, "BtShowTransactions", "Transactions", false);
    ContextMenu->addSeparator();
    BtExpand = NewItem(ContextMenu, "BtExpand", "Expand", false);
    BtCollapse = NewItem(ContextMenu, "BtCollapse", "Collapse", false);
    ContextMenu->addSeparator();
    BtMenuAdd = NewItem(ContextMenu, "BtMenuAdd", "Add", false);
    BtEdit = NewItem(ContextMenu, "BtEdit", "Edit", false);
    BtMenuDelete = NewItem(ContextMenu, "BtMenuDelete", "Delete", false);
    BtMenuAdd->setShortcut(QKeySequence(Qt::Key_Insert));
    BtEdit->setShortcut(QKeySequence(Qt::Key_F2));
    BtMenuDelete->setShortcut(QKeySequence::Delete);
    BtShowTransactions->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    // The tree's own keys, which work without the menu and ahead of the main menu's.
    for (QAction* action : {BtMenuAdd, BtEdit, BtMenuDelete, BtShowTransactions})
        action->setShortcutContext(Qt::WidgetShortcut);
    kit::ownKeys(TreeView, {BtMenuAdd, BtEdit, BtMenuDelete, BtShowTransactions});
    connect(TreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        ContextMenu->popup(TreeView->viewport()->mapToGlobal(pos));
    });

    connect(BtAdd, &QToolButton::clicked, this, &TFrameBudget::BtAddClick);
    connect(BtDelete, &QToolButton::clicked, this, &TFrameBudget::BtDeleteClick);
    connect(BtExport, &QToolButton::clicked, this, &TFrameBudget::BtExportClick);
    connect(BtShowTransactions, &QAction::triggered, this, &TFrameBudget::BtShowTransactionsClick);
    connect(BtExpand, &QAction::triggered, this, &TFrameBudget::BtExpandClick);
    connect(BtCollapse, &QAction::triggered, this, &TFrameBudget::BtCollapseClick);
    connect(BtMenuAdd, &QAction::triggered, this, &TFrameBudget::BtAddClick);
    connect(BtEdit, &QAction::triggered, this, &TFrameBudget::BtEditClick);
    connect(BtMenuDelete, &QAction::triggered, this, &TFrameBudget::BtDeleteClick);
    // These options change which rows or figures are read, so they share a handler that loads
    // anew. The two order items below only rearrange columns and get a handler that doesn't.
    for (QAction* item : {BtShowAll, BtFavorites, BtTotal, BtAmortization, BtAlternativeDate,
                          BtMonth, BtQuarter, BtYear})
        connect(item, &QAction::triggered, this, &TFrameBudget::BtReloadDataClick);
    for (QAction* item : {BtAscending, BtDescending})
        connect(item, &QAction::triggered, this, &TFrameBudget::BtAscendingClick);
    // Searching filters the rows already loaded. Clearing the box with its right button comes
    // through here as well, since clear() changes the text.
    connect(EdSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        EdSearch->setRightButton("clear", !text.isEmpty());
        RebuildTree();
    });
    connect(EdSearch, &kit::ButtonedEdit::rightButtonClicked, this, [this] { EdSearch->clear(); });

    // An announced change ends in Refresh, but not while a cell is being edited: a reload would
    // replace the rows under the open editor.
    refresh_ = new TViewRefresh(this, [this] { Refresh(); });
    refresh_->WaitWhile([this] { return TreeView->isEditing(); });
    refresh_->WaitForEdits(TreeView);
    TNotificationCenter::Instance().Subscribe(NotificationId::DataChanged, this,
                                              &TFrameBudget::OnDataChanged);
    // Comes after all the widgets it names exist; UpdateButtons then sets the buttons for the
    // state without a document.
    ApplyTexts();
    UpdateButtons();
}

// Takes back exactly the subscription made in the constructor, so no announcement is delivered to
// a destroyed frame.
TFrameBudget::~TFrameBudget() {
    TNotificationCenter::Instance().Unsubscribe(NotificationId::DataChanged, this,
                                                &TFrameBudget::OnDataChanged);
}

// Settings live in the section of this frame; def is returned for a key that has not been stored.
int TFrameBudget::ReadSetting(const char* key, int def) const {
    return AppSettings::ReadInteger(AppSettings::GetIniFile(), QString::fromLatin1(kSection),
                                    QString::fromLatin1(key), def);
}

// Stores 1 or 0, the form SetDocument compares with 1 when it reads the flags back.
void TFrameBudget::WriteFlag(const char* key, bool on) {
    AppSettings::WriteInteger(AppSettings::GetIniFile(), QString::fromLatin1(kSection),
                              QString::fromLatin1(key), on ? 1 : 0);
}

// Switches the frame to another document and puts the stored options into the menus. It starts no
// build, so Reload has to follow for rows to appear.
void TFrameBudget::SetDocument(std::shared_ptr<TDocument> document) {
    // A build still running belongs to the previous document; its rows must not arrive after the
    // switch.
    build_.cancel();
    EdSearch->setLeftButton("search", true);
    RootRow_ = std::make_shared<moxel::Node>(0, 0);
    // With 0 periods built, a click on any history item goes to Reload instead of rearranging an
    // empty tree.
    builtDepth_ = 0;
    TreeView->setRoot(RootRow_);
    Document = std::move(document);
    stamp_.Forget();
    UpdateButtons();
    // setChecked does not emit triggered, the signal the menu handlers are connected to, so
    // restoring the options neither writes them back nor reloads after each one.
    BtFavorites->setChecked(ReadSetting("ShowFavorites", 0) == 1);
    BtShowAll->setChecked(ReadSetting("ShowAll", 1) == 1);
    BtAmortization->setChecked(ReadSetting("Amortization", 0) == 1);
    BtAlternativeDate->setChecked(ReadSetting("AlternativeDate", 0) == 1);
    const bool ascending = ReadSetting("HistoryAscending", 0) == 1;
    BtAscending->setChecked(ascending);
    BtDescending->setChecked(!ascending);
    BtTotal->setChecked(ReadSetting("ShowTotal", 1) == 1);
    const int interval = ReadSetting("ReportInterval", 0);
    (interval <= 0 ? BtMonth : interval == 1 ? BtQuarter : BtYear)->setChecked(true);
    // Keeps a stored depth within 1 to 12: 0 becomes 1 and 30 becomes 12. A value such as 5 stays
    // in force although no menu item shows it.
    HistoryDepth = std::clamp(ReadSetting("HistoryDepth", 6), 1, 12);
    for (QAction* item : HistoryItems) item->setChecked(item->data().toInt() == HistoryDepth);
    BtAmortization->setVisible(true);
    BtAlternativeDate->setVisible(true);
}

// Sets the texts in the current language; run at construction and again when the translation
// button reports a change. The captions of the period columns are not among them: RebuildTree
// renews those.
void TFrameBudget::ApplyTexts() {
    BtAdd->setToolTip(Tr(4, "Add"));
    BtDelete->setToolTip(Tr(6, "Delete"));
    BtExport->setToolTip(Tr(1062, "Export"));
    BtTranslation->setToolTip(Localization::TranslateId(644, "Translation"));
    BtView->setText(Tr(12010, "View"));
    BtInterval->setText(Tr(26001, "Interval"));
    BtHistory->setText(Tr(26006, "History"));
    EdSearch->setPlaceholderText(Tr(23013, "Search"));
    EdSearch->setAccessibleName(EdSearch->placeholderText());
    BtShowTransactions->setText(Tr(1011, "Transactions"));
    BtExpand->setText(Tr(23014, "Expand"));
    BtCollapse->setText(Tr(23015, "Collapse"));
    BtMenuAdd->setText(Tr(4, "Add"));
    BtEdit->setText(Tr(5, "Edit"));
    BtMenuDelete->setText(Tr(6, "Delete"));
    BtShowAll->setText(Tr(34002, "Show all"));
    BtFavorites->setText(Tr(98, "Favorites"));
    BtTotal->setText(Tr(23008, "Totals"));
    BtAmortization->setText(Tr(625, "Amortization"));
    BtAlternativeDate->setText(Tr(629, "Alternative date"));
    BtMonth->setText(Tr(21013, "Month"));
    BtQuarter->setText(Tr(21014, "Quarter"));
    BtYear->setText(Tr(21015, "Year"));
    BtAscending->setText(Tr(32009, "Ascending"));
    BtDescending->setText(Tr(32010, "Descending"));
    TreeView->columns().setCaption(kNameTag, Tr(9, "Name"));
    // The buttons show only an icon, so the tooltip also serves as the name for screen readers; it
    // must already be set at this point.
    for (QToolButton* button : {BtAdd, BtDelete, BtExport}) button->setAccessibleName(button->toolTip());
    // Registered for the translation editor; shown later.
    for (uint32_t id : {1115u, 21006u, 18022u, 9u, 26505u, 1081u}) Tr(id, "");
    FormParts::ApplyFontSize(*this);
}

// 0 for months, 1 for quarters, 2 for years: the numbers stored as ReportInterval and expected by
// PeriodColumns.
int TFrameBudget::Interval() const {
    return BtMonth->isChecked() ? 0 : (BtQuarter->isChecked() ? 1 : 2);
}

// Starts a build with the options now checked and returns without its rows being guaranteed; the
// tree keeps the former ones until ShowRows runs.
void TFrameBudget::Reload() {
    if (!Document)
        return;
    // Notes the inputs before the reading begins. Refresh later puts the same kind of inputs to
    // this stamp to decide whether the rows are out of date.
    stamp_.Building(Document.get(), TViewStamp::CommonInputs(*Document));
    kit::WaitCursor wait;
    // Kept in a member because ShowRows fills the name cells with the same currency the figures
    // were read in.
    MainCurrencyId = Document->currencies->defaultCurrency();
    const int32_t endDay = Document->interval.endDay();
    // The due occurrences are a change, stored here; the rows are then read under the read lock,
    // on a worker where the book is large.
    Document->scheduler->generateTransactions(endDay, moxel::Scheduler::Templates::kAll);
    // A copy, since the user may pick another depth while the build runs: ShowRows must learn how
    // many periods these rows really have.
    const int depth = HistoryDepth;
    build_.start<std::shared_ptr<moxel::Node>>(
        *Document,
        [document = Document, currency = MainCurrencyId, interval = Interval() + 2, endDay, depth,
         showAll = BtShowAll->isChecked() ? moxel::RowsShown::kAll : moxel::RowsShown::kRelevant,
         favourites =
             BtFavorites->isChecked() ? moxel::Favourites::kOnly : moxel::Favourites::kAll,
         amortization = BtAmortization->isChecked() ? moxel::Amortization::kSpread
                                                    : moxel::Amortization::kIgnored,
         placement = BtAlternativeDate->isChecked()
                         ? moxel::Transactions::Placement::kByAlternativeDate
                         : moxel::Transactions::Placement::kByDate] {
            // The lock is held until the rows have been returned, so the book can't change halfway
            // through the reading.
            const auto lock = document->storage->readLock();
            return document->budgets->readBudgetRows(currency, interval, endDay, depth, showAll,
                                                     favourites, amortization, placement);
        },
        [this, depth](std::shared_ptr<moxel::Node>&& root) { ShowRows(std::move(root), depth); });
}

// Takes over a finished build. Without a document or rows it does nothing, which leaves the
// present tree as it is.
void TFrameBudget::ShowRows(std::shared_ptr<moxel::Node> root, int builtDepth) {
    if (!Document || !root)
        return;
    const moxel::RowCells::Collections collections{Document->settings, Document->currencies,
                                                   Document->accounts, Document->categories};
    // Fills the names from the document's collections first; the loop below then captions only the
    // groups still without one.
    moxel::RowCells::Fill(*root, {kNameTag}, Document->storage, collections, MainCurrencyId);
    // The group rows' captions.
    for (const auto& group : root->children) {
        // Only groups of kind -5 directly below the root are captioned, and a name already present
        // wins.
        if (group->kind != -5 || group->textCells.contains(kNameTag))
            continue;
        QString caption;
        // An id without a case continues with the next group, so it gets no cell at all rather
        // than an empty one.
        switch (group->id) {
            case 2:
                caption = Tr(1038, "Income");
                break;
            case 3:
                caption = Tr(1039, "Expenses");
                break;
            case 4:
                caption = Tr(1007, "Categories");
                break;
            case 6:
                caption = Tr(7005, "Family members");
                break;
            case 7:
                caption = Tr(33004, "Payees");
                break;
            case 11:
                caption = Tr(57, "Projects");
                break;
            default:
                continue;
        }
        moxel::TextCell cell;
        cell.text = caption.toStdString();
        group->textCells[kNameTag] = cell;
    }
    // The depth is recorded together with the rows it belongs to; BtHistoryItemClick compares
    // against it.
    RootRow_ = std::move(root);
    builtDepth_ = builtDepth;
    RebuildTree();
}

// Lays out columns, sorting and filter anew for the rows in RootRow_ without reading the book. It
// relies on those rows holding figures for HistoryDepth periods of the current interval.
void TFrameBudget::RebuildTree() {
    // The moves and resizes below raise the same header signals as the user's mouse. Without the
    // flag they would be stored as the user's settings.
    rebuilding_ = true;
    const double s = 1.0;
    const int endDay = Document ? Document->interval.endDay() : moxel::DayTime::today();
    periods_ = PeriodColumns(endDay, Interval(), HistoryDepth, BtAscending->isChecked());
    kit::ColumnSet& columns = TreeView->columns();
    QHeaderView* header = TreeView->header();
    std::set<int> shown{kNameTag};
    // Columns are kept once made: those of other periods are hidden, the shown ones moved into
    // place after the name column.
    for (size_t i = 0; i < periods_.size(); ++i) {
        const PeriodColumn& period = periods_[i];
        shown.insert(period.tag);
        int logical = columns.logicalOf(period.tag);
        if (logical < 0)
            logical = columns.add({period.tag, period.caption, Qt::AlignRight | Qt::AlignVCenter,
                                   kMinColumnWidth, true});
        // A column kept from an earlier rebuild may still have its caption in another language.
        columns.setCaption(period.tag, period.caption);
        TreeView->setColumnVisible(period.tag, true);
        // The logical index is fixed when a column is made, only the visual one moves. Place 0 is
        // left for the name column, which is moved there after the loop.
        header->moveSection(header->visualIndex(logical), static_cast<int>(i) + 1);
    }
    for (int logical = 0; logical < columns.count(); ++logical)
        if (!shown.count(columns.tagOf(logical)))
            TreeView->setColumnVisible(columns.tagOf(logical), false);
    header->moveSection(header->visualIndex(columns.logicalOf(kNameTag)), 0);
    // All period columns share one stored width. It is raised to the minimum where needed: a
    // stored 60 is shown as 100.
    const int periodWidth = static_cast<int>(ReadSetting("ColumnWidth_0", 150) * s);
    for (const PeriodColumn& period : periods_)
        header->resizeSection(columns.logicalOf(period.tag), std::max(periodWidth, kMinColumnWidth));
    header->resizeSection(columns.logicalOf(kNameTag),
                          std::max(static_cast<int>(ReadSetting("ColumnWidth_9", 200) * s),
                                   kMinColumnWidth));
    // A stored sort column that is no longer shown sorts by name.
    int sortTag = ReadSetting("SortColumn", 403);
    // A stored tag drops out easily: after sorting by March 2024 (24290), switching to quarters
    // leaves only tags near 8096. The stored value itself is not overwritten, so the sorting
    // returns with its column.
    if (!shown.count(sortTag))
        sortTag = kNameTag;
    TreeView->setSortColumn(sortTag, ReadSetting("SortAscending", 0) == 1
                                         ? moxel::SortOrder::kAscending
                                         : moxel::SortOrder::kDescending);
    // Works on the nodes themselves, so it comes before the root is handed to the view.
    Utils::FilterRowsByText(*RootRow_, EdSearch->text(), 0, moxel::Favourites::kAll);
    TreeView->setRoot(RootRow_);
    rebuilding_ = false;
    // An empty selection after setRoot means no remembered row was found to select, for instance
    // because it was deleted or filtered out. The remembered ids are then replaced by the tree's
    // present state; otherwise they stay valid.
    if (TreeView->selectedRows().empty()) {
        moxel::Node* focused = TreeView->focusedRow();
        FocusedRowId = focused ? focused->id : 0;
        TTreeViewHelper::GetSelectedIds(*TreeView, SelectedIds);
    }
    UpdateButtons();
}

// Depends on the focused row, the document and the user's rights, so it runs after a change of any
// of the rows, the focus or the document.
void TFrameBudget::UpdateButtons() {
    const moxel::Node* focused = TreeView->focusedRow();
    const int64_t kind = focused ? focused->kind : 0;
    // Category rows can be edited and can show their transactions like budgets, but only a budget
    // can be deleted.
    const bool entry = kind == moxel::EntryType::kBudget || kind == moxel::EntryType::kCategory;
    BtEdit->setEnabled(entry);
    BtShowTransactions->setEnabled(entry);
    const TDocument* doc = Document.get();
    BtDelete->setEnabled(kind == moxel::EntryType::kBudget &&
                         Rights::MayDelete(doc, moxel::Permission::kBudget));
    BtMenuDelete->setEnabled(BtDelete->isEnabled());
    // Adding needs the right alone; it doesn't matter which row has the focus.
    BtAdd->setEnabled(Rights::MayCreate(doc, moxel::Permission::kBudget));
    BtMenuAdd->setEnabled(BtAdd->isEnabled());
    Rights::EnableExport(doc, {BtExport});
}

// Remembers focus and selection as ids, from which the initRow hook restores them once a rebuild
// has replaced the nodes.
void TFrameBudget::TreeViewChange() {
    moxel::Node* focused = TreeView->focusedRow();
    FocusedRowId = focused ? focused->id : 0;
    TTreeViewHelper::GetSelectedIds(*TreeView, SelectedIds);
    UpdateButtons();
}

// Remembers the state with the current user rather than in the settings file, so it differs per
// user of a book. initRow reads it back under the same key.
void TFrameBudget::SetExpanded(moxel::Node* row, bool expanded) {
    if (!row || !Document || !Document->storage)
        return;
    if (auto user = std::dynamic_pointer_cast<moxel::User>(Document->storage->currentUser()))
        user->setNodeExpanded(kExpandedKey, row->id, expanded);
}

// Stores direction and column together, the pair RebuildTree reads to sort the tree again.
void TFrameBudget::HeaderClicked() {
    if (rebuilding_)
        return;
    WriteFlag("SortAscending", TreeView->sortAscending());
    AppSettings::WriteInteger(AppSettings::GetIniFile(), QString::fromLatin1(kSection),
                              QStringLiteral("SortColumn"), TreeView->sortTag());
}

void TFrameBudget::ColumnResized(int logical, int newSize) {
    // Only a width dragged by the user may be stored, not one set by a rebuild or by restoring the
    // column state.
    if (rebuilding_ || TreeView->columnState().restoring())
        return;
    const int tag = TreeView->columns().tagOf(logical);
    // An unknown or hidden column must not overwrite the width shared by the visible ones.
    if (tag < 0 || TreeView->header()->isSectionHidden(logical))
        return;
    if (tag == kNameTag) {
        AppSettings::WriteInteger(AppSettings::GetIniFile(), QString::fromLatin1(kSection),
                                  QStringLiteral("ColumnWidth_9"), newSize);
        return;
    }
    AppSettings::WriteInteger(AppSettings::GetIniFile(), QString::fromLatin1(kSection),
                              QStringLiteral("ColumnWidth_0"), newSize);
    // Every period column takes the width of the one resized.
    rebuilding_ = true;
    // Each resizeSection call raises the signal that leads back into this method; the flag set
    // above ends those calls at once. The dragged column already has its width and is skipped.
    for (const PeriodColumn& period : periods_) {
        const int other = TreeView->columns().logicalOf(period.tag);
        if (other != logical)
            TreeView->header()->resizeSection(other, newSize);
    }
    rebuilding_ = false;
}

// Acts on the current row and everything below it, or on the whole tree when nothing is selected
// or focused.
void TFrameBudget::BtExpandClick() {
    if (TreeView->selectedRows().empty() || !TreeView->focusedRow()) {
        TreeView->expandAll();
        return;
    }
    TreeView->expandRecursively(TreeView->currentIndex());
}

void TFrameBudget::BtCollapseClick() {
    if (TreeView->selectedRows().empty() || !TreeView->focusedRow()) {
        TreeView->collapseAll();
        return;
    }
    // Collapsing a row alone would leave its descendants open for the next time it is expanded.
    // The stack visits each of them instead of recursing, and every index popped adds its
    // children.
    std::vector<QModelIndex> pending{TreeView->currentIndex()};
    while (!pending.empty()) {
        const QModelIndex at = pending.back();
        pending.pop_back();
        TreeView->collapse(at);
        for (int i = 0; i < TreeView->model()->rowCount(at); ++i)
            pending.push_back(TreeView->model()->index(i, 0, at));
    }
}

// Whichever item was clicked, all the options are written; Reload then takes its values from the
// menu items, not from the settings.
void TFrameBudget::BtReloadDataClick() {
    WriteFlag("ShowAll", BtShowAll->isChecked());
    WriteFlag("Amortization", BtAmortization->isChecked());
    WriteFlag("AlternativeDate", BtAlternativeDate->isChecked());
    AppSettings::WriteInteger(AppSettings::GetIniFile(), QString::fromLatin1(kSection),
                              QStringLiteral("ReportInterval"), Interval());
    WriteFlag("ShowFavorites", BtFavorites->isChecked());
    WriteFlag("ShowTotal", BtTotal->isChecked());
    Reload();
}

void TFrameBudget::BtHistoryItemClick(int depth) {
    HistoryDepth = std::clamp(depth, 1, 12);
    // The group allows no item to be checked, so clicking the checked item would clear it; this
    // loop sets the mark again.
    for (QAction* item : HistoryItems) item->setChecked(item->data().toInt() == HistoryDepth);
    AppSettings::WriteInteger(AppSettings::GetIniFile(), QString::fromLatin1(kSection),
                              QStringLiteral("HistoryDepth"), HistoryDepth);
    // Rows built for fewer periods have no figures for the older ones: build them anew.
    if (Document && HistoryDepth > builtDepth_)
        Reload();
    else
        RebuildTree();
}

// The order affects only the placing of the columns, so the loaded rows are used again.
void TFrameBudget::BtAscendingClick() {
    WriteFlag("HistoryAscending", BtAscending->isChecked());
    RebuildTree();
}

void TFrameBudget::Print() {
    // Without a print job nothing is printed.
    if (auto job = kit::PrintJob::toDefaultPrinter(this))
        kit::printTree(*TreeView, *job);
}

// Doesn't reload directly: refresh_ decides when Refresh runs, so an edit in progress can finish
// first.
void TFrameBudget::OnDataChanged() {
    refresh_->Changed();
}

// An announcement that leaves the stamped inputs as they were causes no new build.
void TFrameBudget::Refresh() {
    if (Document && stamp_.Stale(Document.get(), TViewStamp::CommonInputs(*Document)))
        Reload();
}

bool TFrameBudget::event(QEvent* e) {
    // Events come while the constructor has not made the list and the search box yet.
    if (!TreeView || !EdSearch)
        return QWidget::event(e);
    // Keyboard and edit commands are offered to the tree and the search box first, with the
    // frame's own add, edit and delete; an event not taken there gets Qt's usual handling.
    return FormParts::RunEditAction(e, *TreeView, *EdSearch,
                                    {[this] { BtAddClick(); }, [this] { BtEditClick(); },
                                     [this] { BtDeleteClick(); }}) ||
           QWidget::event(e);
}
