/*
 * Shows the user's loans as a tree beside a panel with the repayments of the selected loan. A
 * change notification passes through a delayed refresh and a staleness check to Reload, which has
 * the document build the rows, fills the cells of the shown columns and captions the group rows.
 * ApplyFilter then narrows that built tree by search text and favorites, hands it to the view and
 * ends in SelectionChanged, which sets the buttons and the panel. Since Reload replaces the row
 * objects, selection, focus and expansion are carried over by id. The view switches are kept in
 * the settings file and read back when a document is set.
 */
#include "ui/loans/LoansFrame.h"

#include <QActionGroup>
#include <QCollator>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "accounts/Currencies.h"
#include "kit/ButtonedEdit.h"
#include "kit/ColumnFit.h"
#include "kit/Drawing.h"
#include "kit/NodeTreeView.h"
#include "kit/NotificationCenter.h"
#include "kit/OwnKeys.h"
#include "kit/PrintJob.h"
#include "kit/TNotificationCenter.h"
#include "kit/Theme.h"
#include "kit/WaitCursor.h"
#include "plans/Loans.h"
#include "rows/ColumnTag.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/RowFilter.h"
#include "store/User.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/Rights.h"
#include "ui/common/ViewRefresh.h"
#include "ui/register/TransactionsFrame.h"
#include "ui/transactions/EditTransactionForm.h"
#include "ui/translation/TranslationButton.h"
#include "ui/treeview/TreeViewHelper.h"

namespace {

const QString kContext = QStringLiteral("Loans");
// The user's id set that remembers the expanded rows of the page.
constexpr int32_t kExpandedKey = -5;
// Kinds of the group rows, not ids. They are all negative, and much of the code below knows a
// group row by `kind < 0` alone, so a new group kind has to be negative too. That kAllLoans equals
// kExpandedKey has no effect: one is compared with a row's kind, the other names a set of the
// user's.
constexpr int64_t kAllLoans = -5, kMoneyLent = -2, kCreditsTaken = -3, kTotal = -6;

QString Tr(uint32_t id, const char* english) {
    return Localization::Translate(kContext, id, QString::fromUtf8(english));
}

QString Section() {
    return QString::fromLatin1(TFrameLoans::kSection);
}

// The page's switches are stored as 1 or 0 and read back with `== 1`, so any other stored number
// counts as off.
int ReadSetting(const char* key, int def) {
    return AppSettings::ReadInteger(AppSettings::GetIniFile(), Section(), QString::fromLatin1(key),
                                    def);
}

void WriteSetting(const char* key, int value) {
    AppSettings::WriteInteger(AppSettings::GetIniFile(), Section(), QString::fromLatin1(key),
                              value);
}

// Names compare by the user's locale, ignoring case.
int CompareNames(std::string_view a, std::string_view b) {
    // Each thread makes its collator once and keeps it, because a sort calls this for a great many
    // pairs. A collator holds the locale it was made with, so a later change of the default locale
    // does not reach one that already exists.
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    // A string_view need not end in a zero byte, so the length goes along with the pointer.
    return collator.compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                            QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
}

// `tag` ties a column together: it finds the row's cell in textCells and numberCells, tells the
// comparison what to sort by, and is also the text id under which ApplyTexts translates the
// caption. Changing a tag therefore changes all of these at once. `visible` is only the state
// before RestoreView restores the stored columns.
struct Column {
    int tag;
    const char* caption;
    bool right;
    bool visible;
};
constexpr Column kColumns[] = {
    {9, "Name", false, true},          {403, "Amount", true, false},
    {33014, "Amount to pay", true, true}, {418, "Paid", true, true},
    {420, "Progress", false, true},    {2056, "Remainder", true, true},
    {405, "Comment", false, false},    {400, "Date", false, false},
    {417, "Due date", false, false},   {406, "Category", false, false},
    {419, "Payee", false, false},      {407, "Family member", false, false},
    {98, "Favorites", false, false}};

// The size of 25 by 25 fills the height of the two bottom bars, which are 25 high and have no
// margins.
QToolButton* NewSpeedButton(QWidget* parent, const char* name, const char* image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(TFormResources::Image(image));
    button->setFixedSize(25, 25);
    return button;
}

QColor Color(TColor c) {
    return kit::toQColor(c, QGuiApplication::palette());
}

// A row without the cell counts as 0.0, so it gets no positive color in CellColor and an empty
// progress bar in DrawCell.
double Number(const moxel::Node& row, int tag) {
    const auto cell = row.numberCells.find(tag);
    return cell == row.numberCells.end() ? 0.0 : (*cell).second;
}

// Loans are leaves of the page's tree: their transactions are the panel's rows.
void HideLoanChildren(moxel::Node& row) {
    // Only visibleChildren is walked and emptied; `children` stays as it was built, because the
    // same tree goes through ApplyFilter again at every change of the search text. The walk stops
    // at a loan, since nothing below it is to be shown.
    for (const auto& child : row.visibleChildren) {
        if (child->kind == moxel::EntryType::kLoan)
            child->visibleChildren.clear();
        else
            HideLoanChildren(*child);
    }
}

// Looks at the root's direct children only and leaves rows of other kinds as they are. The caption
// goes both into the name column's cell (tag 9) and into `name`, so code that reads either one
// finds the same text: a row of kind -2 gets "Money lent" in both.
void CaptionGroupRows(moxel::Node& root) {
    for (const auto& row : root.children) {
        QString caption;
        switch (row->kind) {
            case kAllLoans:
                caption = Tr(33007, "Debtors and Creditors");
                break;
            case kMoneyLent:
                caption = Tr(33001, "Money lent");
                break;
            case kCreditsTaken:
                caption = Tr(33000, "Credits taken");
                break;
            case kTotal:
                caption = Tr(23007, "Total");
                break;
            default:
                continue;
        }
        moxel::TextCell cell;
        cell.text = caption.toStdString();
        row->textCells[9] = cell;
        row->name = cell.text;
    }
}

}  // namespace

// This is a variable holding a function, so another opener can be assigned in its place. The
// default one sets PresetLoanId before OpenEditor, so that the editor knows the loan when it
// opens. The editor lives on the stack and is gone as soon as OpenEditor returns, so it must not
// be referred to later.
std::function<void(QWidget*, const std::shared_ptr<TDocument>&, int64_t)>
    TFrameLoans::AddRepayment =
        [](QWidget* owner, const std::shared_ptr<TDocument>& document, int64_t loanId) {
            TFormEditTransaction editor(owner);
            editor.PresetLoanId = loanId;
            editor.OpenEditor(document, 0, false);
        };

// Makes the widgets, then the tree's hooks, then the connections, and subscribes to notifications
// only when all that they touch exists. Many actions and buttons are made without a text, so
// ApplyTexts has to run at the end. No loans are loaded here, as there is no document before
// SetDocument.
TFrameLoans::TFrameLoans(QWidget* owner) : QWidget(owner) {
    setObjectName("FrameLoans");
    // ApplyFilter dereferences root_ without a check, and typing in the search box calls it even
    // when there is no document. An empty root keeps that valid from the start.
    root_ = std::make_shared<moxel::Node>(0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    TopPanel = new QWidget(this);
    TopPanel->setObjectName("TopPanel");
    TopPanel->setFixedHeight(40);
    auto* top = new QHBoxLayout(TopPanel);
    // The top panel runs above the repayments too: wherever they are, the search box ends at
    // the window's side and keeps clear of it.
    top->setContentsMargins(0, 0, 6, 0);
    SettingsToolBar = new QToolBar(TopPanel);
    SettingsToolBar->setObjectName("SettingsToolBar");
    SettingsToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    MenuView = new QMenu(this);
    MenuView->setObjectName("MenuView");
    BtPaidLoans = MenuView->addAction("Paid loans");
    BtPaidLoans->setObjectName("BtPaidLoans");
    BtPaidLoans->setCheckable(true);
    BtPaidLoans->setChecked(true);
    BtFavorites = MenuView->addAction("Favorites");
    BtFavorites->setObjectName("BtFavorites");
    BtFavorites->setCheckable(true);
    MenuView->addSeparator();
    BtRepayments = MenuView->addAction("Repayments");
    BtRepayments->setObjectName("BtRepayments");
    BtRepayments->setCheckable(true);
    BtRepayments->setChecked(true);
    BtView = new QToolButton(SettingsToolBar);
    BtView->setObjectName("BtView");
    BtView->setIcon(TFormResources::Image("tune"));
    BtView->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    BtView->setPopupMode(QToolButton::InstantPopup);
    BtView->setMenu(MenuView);
    SettingsToolBar->addWidget(BtView);
    MenuGroup = new QMenu(this);
    MenuGroup->setObjectName("MenuGroup");
    GroupItems = new QActionGroup(this);
    GroupItems->setExclusive(true);
    // The kind travels in the action's data: BtReloadDataClick reads it from the checked action
    // and stores it as "GroupBy", and RestoreView looks for the action with the stored number.
    // Choosing BtPayees, for example, stores 7. A changed number here would no longer match what
    // users have stored.
    const auto groupItem = [this](const char* name, int64_t kind) {
        QAction* action = MenuGroup->addAction(QString());
        action->setObjectName(name);
        action->setCheckable(true);
        action->setData(QVariant::fromValue<qlonglong>(kind));
        GroupItems->addAction(action);
        connect(action, &QAction::triggered, this, &TFrameLoans::BtReloadDataClick);
        return action;
    };
    BtNone = groupItem("BtNone", 0);
    BtCategories = groupItem("BtCategories", 4);
    BtPayees = groupItem("BtPayees", 7);
    BtFamily = groupItem("BtFamily", 6);
    BtNone->setChecked(true);
    MenuGroup->addSeparator();
    // Kept out of GroupItems, so it switches on and off by itself whatever the grouping is. It
    // shares the handler of the group items, which stores both settings.
    BtCreditsLoans = MenuGroup->addAction(QString());
    BtCreditsLoans->setObjectName("BtCreditsLoans");
    BtCreditsLoans->setCheckable(true);
    BtCreditsLoans->setChecked(true);
    connect(BtCreditsLoans, &QAction::triggered, this, &TFrameLoans::BtReloadDataClick);
    BtGroup = new QToolButton(SettingsToolBar);
    BtGroup->setObjectName("BtGroup");
    BtGroup->setIcon(TFormResources::Image("categories-small"));
    BtGroup->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    BtGroup->setPopupMode(QToolButton::InstantPopup);
    BtGroup->setMenu(MenuGroup);
    SettingsToolBar->addWidget(BtGroup);
    top->addWidget(SettingsToolBar);
    top->addStretch();
    EdSearch = new kit::ButtonedEdit(TopPanel);
    EdSearch->setObjectName("EdSearch");
    EdSearch->setFixedWidth(150);
    EdSearch->setLeftButton("search", false);
    EdSearch->setRightButton("clear", false);
    top->addWidget(EdSearch);
    layout->addWidget(TopPanel);

    TransactionsSplitter = new QSplitter(Qt::Horizontal, this);
    TransactionsSplitter->setObjectName("TransactionsSplitter");
    TransactionsSplitter->setChildrenCollapsible(false);
    TransactionsSplitter->setOpaqueResize(true);
    layout->addWidget(TransactionsSplitter, 1);

    TreePanel = new QWidget(TransactionsSplitter);
    TreePanel->setObjectName("TreePanel");
    TreePanel->setMinimumSize(kMinPanelSize, kMinPanelSize);
    auto* treeColumn = new QVBoxLayout(TreePanel);
    treeColumn->setContentsMargins(0, 0, 0, 0);
    treeColumn->setSpacing(0);
    TreeView = new kit::NodeTreeView(TreePanel);
    TreeView->setObjectName("TreeView");
    FormParts::MarkMainList(*TreeView);
    for (const Column& c : kColumns)
        TreeView->columns().add({c.tag, c.caption,
                                 (c.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, 50,
                                 c.visible});
    TreeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeView->setDefaultRowHeight(26);
    TreeView->setChangeDelay(100);
    TreeView->setEditDelay(300);
    TreeView->setHeaderMenu(true);
    TreeView->setDragEnabled(true);
    TreeView->setAcceptDrops(true);
    TreeView->setDropIndicatorShown(true);
    TreeView->setDragDropMode(QAbstractItemView::DragDrop);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    TreeView->setRowOrder(kit::RowOrder{[](const moxel::Node& a, const moxel::Node& b, int tag) {
                                            return moxel::RowCells::Compare(a, b, tag,
                                                                            CompareNames);
                                        },
                                        nullptr, nullptr});
    TreeView->setSortColumn(403, moxel::SortOrder::kDescending);
    auto& hooks = TreeView->hooks();
    // Runs for rows newly given to the view and puts back what the user had. Group rows start
    // open, other rows follow the user's stored set, and without a user of the expected type they
    // stay closed. An id of 0 stands for "none" in both the selection and the focus, so rows
    // without an id are not matched by accident.
    hooks.initRow = [this](moxel::Node& row) {
        kit::RowInit init;
        init.expanded = row.kind < 0;
        if (!init.expanded && document && document->storage)
            if (auto user =
                    std::dynamic_pointer_cast<moxel::User>(document->storage->currentUser()))
                init.expanded = user->isNodeExpanded(kExpandedKey, row.id);
        init.selected = row.id != 0 && selectedIds_.count(row.id) != 0;
        init.focused = focusId_ != 0 && focusId_ == row.id;
        return init;
    };
    hooks.paintCell = [this](kit::CellPaint& cell) { DrawCell(cell); };
    hooks.paintRow = [](QPainter& painter, QRect rect, moxel::Node& row) {
        if (row.kind < 0)
            painter.fillRect(rect, Color(Utils::PanelColor()));
    };
    hooks.hint = [](moxel::Node& row, int tag) {
        const auto cell = row.textCells.find(tag);
        return cell == row.textCells.end() ? QString()
                                           : QString::fromUtf8((*cell).second.text.view());
    };
    hooks.canCollapse = [](const moxel::Node& row) { return row.kind >= 0; };
    hooks.canEdit = [this](moxel::Node& row, int tag) {
        return TTreeViewHelper::CanEdit(document, row, tag);
    };
    hooks.createEditor = [this](moxel::Node& row, int column) -> std::unique_ptr<kit::EditLink> {
        if (!document)
            return nullptr;
        // The helper stays in the member after its link has been handed over, so it outlives this
        // call; the next edit or the destructor lets it go.
        editHelper_ = std::make_shared<TTreeViewHelper>(document, *TreeView, row, column);
        return editHelper_->TakeLink();
    };
    hooks.dragAllowed = [this] {
        // A drop changes the books: none for a user who may change nothing.
        if (!Rights::MayChange(document.get()))
            return false;
        // One selected row of a positive kind is enough. A group row together with a loan may be
        // dragged, group rows alone may not.
        for (moxel::Node* row : TreeView->selectedRows())
            if (row && row->kind > 0)
                return true;
        return false;
    };
    hooks.dragOver = [this](const kit::DropInfo& drop) { return TreeViewDragOver(drop); };
    hooks.drop = [this](kit::DropInfo& drop) { TreeViewDragDrop(drop); };
    connect(TreeView, &kit::NodeTreeView::selectionChangedDelayed, this,
            &TFrameLoans::SelectionChanged);
    connect(TreeView, &kit::NodeTreeView::rowExpanded, this,
            [this](moxel::Node* row) { SetExpanded(row, true); });
    connect(TreeView, &kit::NodeTreeView::rowCollapsed, this,
            [this](moxel::Node* row) { SetExpanded(row, false); });
    // A column shown anew needs its cells: the reload on the notification computes them.
    connect(TreeView, &kit::NodeTreeView::columnVisibilityChanged, this,
            [] { TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged); });
    connect(TreeView, &QAbstractItemView::doubleClicked, this, &TFrameLoans::BtEditClick);
    treeColumn->addWidget(TreeView, 1);

    BottomPanel = new QWidget(TreePanel);
    BottomPanel->setObjectName("BottomPanel");
    BottomPanel->setFixedHeight(25);
    auto* bottom = new QHBoxLayout(BottomPanel);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    BtAdd = NewSpeedButton(BottomPanel, "BtAdd", "add");
    BtDelete = NewSpeedButton(BottomPanel, "BtDelete", "remove");
    BtExport = NewSpeedButton(BottomPanel, "BtExport", "share");
    BtTranslation = TranslationButton::New(
        BottomPanel, kContext, [this] { ApplyTexts(); }, [this] { return document; });
    BtTranslation->setFixedSize(25, 25);
    bottom->addWidget(BtAdd);
    bottom->addWidget(BtDelete);
    bottom->addStretch();
    bottom->addWidget(BtTranslation);
    bottom->addWidget(BtExport);
    treeColumn->addWidget(BottomPanel);

    TransactionsPanel = new QWidget(TransactionsSplitter);
    TransactionsPanel->setObjectName("TransactionsPanel");
    TransactionsPanel->setMinimumSize(kMinPanelSize, kMinPanelSize);
    TransactionsPanel->setMaximumWidth(3000);
    auto* panelColumn = new QVBoxLayout(TransactionsPanel);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    panelColumn->setSpacing(0);
    RepaymentsTopPanel = new QWidget(TransactionsPanel);
    RepaymentsTopPanel->setObjectName("RepaymentsTopPanel");
    RepaymentsTopPanel->setFixedHeight(26);
    auto* caption = new QHBoxLayout(RepaymentsTopPanel);
    caption->setContentsMargins(6, 0, 6, 0);
    LbRepayments = new QLabel(RepaymentsTopPanel);
    LbRepayments->setObjectName("LbRepayments");
    caption->addWidget(LbRepayments);
    panelColumn->addWidget(RepaymentsTopPanel);
    Panel3 = new QWidget(TransactionsPanel);
    Panel3->setObjectName("Panel3");
    Panel3->setFixedHeight(25);
    auto* panelBottom = new QHBoxLayout(Panel3);
    panelBottom->setContentsMargins(0, 0, 0, 0);
    panelBottom->setSpacing(0);
    BtAddTransaction = NewSpeedButton(Panel3, "BtAddTransaction", "add");
    BtAddTransaction->setEnabled(false);
    BtDeleteTransaction = NewSpeedButton(Panel3, "BtDeleteTransaction", "remove");
    BtSwitchLegendPanel = NewSpeedButton(Panel3, "BtSwitchLegendPanel", "bottom-panel");
    BtExportTransactions = NewSpeedButton(Panel3, "BtExportTransactions", "share");
    // The panel lists transactions, so its button serves the texts of that context and not those
    // of the page. A change made through either button runs the same ApplyTexts, which also passes
    // on to the panel.
    BtTranslation2 = TranslationButton::New(
        Panel3, QStringLiteral("Transactions"), [this] { ApplyTexts(); },
        [this] { return document; });
    BtTranslation2->setObjectName("BtTranslation2");
    BtTranslation2->setFixedSize(25, 25);
    panelBottom->addWidget(BtAddTransaction);
    panelBottom->addWidget(BtDeleteTransaction);
    panelBottom->addStretch();
    panelBottom->addWidget(BtSwitchLegendPanel);
    panelBottom->addWidget(BtTranslation2);
    panelBottom->addWidget(BtExportTransactions);
    panelColumn->addStretch();
    panelColumn->addWidget(Panel3);
    // When the window is resized the tree takes the whole difference and the repayments keep their
    // size.
    TransactionsSplitter->setStretchFactor(0, 1);
    TransactionsSplitter->setStretchFactor(1, 0);

    ContextMenu = new QMenu(this);
    ContextMenu->setObjectName("ContextMenu");
    const auto item = [this](const char* name) {
        QAction* action = ContextMenu->addAction(QString());
        action->setObjectName(name);
        return action;
    };
    BtExpand = item("BtExpand");
    BtCollapse = item("BtCollapse");
    ContextMenu->addSeparator();
    BtMenuAdd = item("BtMenuAdd");
    BtEdit = item("BtEdit");
    BtMenuDelete = item("BtMenuDelete");
    BtMenuAdd->setShortcut(QKeySequence(Qt::Key_Insert));
    BtMenuDelete->setShortcut(QKeySequence::Delete);
    BtEdit->setShortcut(QKeySequence(Qt::Key_F2));
    // The tree's own keys, which work without the menu and ahead of the main menu's.
    for (QAction* action : {BtMenuAdd, BtEdit, BtMenuDelete})
        action->setShortcutContext(Qt::WidgetShortcut);
    kit::ownKeys(TreeView, {BtMenuAdd, BtEdit, BtMenuDelete});
    connect(TreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        ContextMenu->popup(TreeView->viewport()->mapToGlobal(pos));
    });

    connect(BtAdd, &QToolButton::clicked, this, &TFrameLoans::BtAddClick);
    connect(BtDelete, &QToolButton::clicked, this, &TFrameLoans::BtDeleteClick);
    connect(BtExport, &QToolButton::clicked, this, &TFrameLoans::BtExportClick);
    connect(BtExpand, &QAction::triggered, this, &TFrameLoans::BtExpandClick);
    connect(BtCollapse, &QAction::triggered, this, &TFrameLoans::BtCollapseClick);
    connect(BtMenuAdd, &QAction::triggered, this, &TFrameLoans::BtAddClick);
    connect(BtEdit, &QAction::triggered, this, &TFrameLoans::BtEditClick);
    connect(BtMenuDelete, &QAction::triggered, this, &TFrameLoans::BtDeleteClick);
    connect(BtPaidLoans, &QAction::triggered, this, &TFrameLoans::BtPaidLoansClick);
    connect(BtFavorites, &QAction::triggered, this, &TFrameLoans::BtFavoritesClick);
    connect(BtRepayments, &QAction::triggered, this, &TFrameLoans::BtRepaymentsClick);
    connect(BtAddTransaction, &QToolButton::clicked, this, &TFrameLoans::BtAddTransactionClick);
    connect(BtDeleteTransaction, &QToolButton::clicked, this,
            &TFrameLoans::BtDeleteTransactionClick);
    connect(BtExportTransactions, &QToolButton::clicked, this,
            &TFrameLoans::BtExportTransactionsClick);
    connect(BtSwitchLegendPanel, &QToolButton::clicked, this,
            &TFrameLoans::BtSwitchLegendPanelClick);
    connect(TransactionsSplitter, &QSplitter::splitterMoved, this,
            &TFrameLoans::TransactionsSplitterMoved);
    // Typing only filters the tree already built, without asking the document again. The clear
    // button just empties the edit: that raises this same signal, which hides the button and shows
    // the rows anew.
    connect(EdSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        EdSearch->setRightButton("clear", !text.isEmpty());
        ApplyFilter();
    });
    connect(EdSearch, &kit::ButtonedEdit::rightButtonClicked, this, [this] { EdSearch->clear(); });

    // Notifications go through refresh_ and do not rebuild at once. A rebuild replaces the row
    // objects, so it has to wait while a cell of the tree is being edited.
    refresh_ = new TViewRefresh(this, [this] { Refresh(); });
    refresh_->WaitWhile([this] { return TreeView->isEditing(); });
    refresh_->WaitForEdits(TreeView);
    TNotificationCenter::Instance().Subscribe(NotificationId::DataChanged, this,
                                              &TFrameLoans::OnNotification);
    ApplyTexts();
    UpdateButtons();
}

TFrameLoans::~TFrameLoans() {
    // No notification may reach a page that is gone.
    TNotificationCenter::Instance().Unsubscribe(NotificationId::DataChanged, this,
                                                &TFrameLoans::OnNotification);
    selectedIds_.clear();
    editHelper_.reset();
}

// The view gets an empty root before the document is exchanged, so it holds no row of the old one.
// Forgetting the stamp keeps the new document from being taken for rows already built. With a null
// document the page and the panel are left empty and the stored view is not read. The loans
// themselves are built by the next Refresh or Reload.
void TFrameLoans::SetDocument(std::shared_ptr<TDocument> doc) {
    EdSearch->setLeftButton("search", true);
    root_ = std::make_shared<moxel::Node>(0, 0);
    TreeView->setRoot(root_);
    document = std::move(doc);
    stamp_.Forget();
    if (!document) {
        UpdateButtons();
        if (Repayments)
            Repayments->SetDocument(nullptr);
        return;
    }
    SetUpRepayments();
    UpdateButtons();
    RestoreView();
}

// Setting a check from code does not raise `triggered`, the signal the handlers are connected to.
// So restoring the switches neither writes the settings back nor reloads the page once for each of
// them.
void TFrameLoans::RestoreView() {
    BtFavorites->setChecked(ReadSetting("ShowFavorites", 0) == 1);
    groupKind_ = AppSettings::ReadInt64(AppSettings::GetIniFile(), Section(),
                                        QStringLiteral("GroupBy"), 0);
    for (QAction* action : GroupItems->actions())
        action->setChecked(action->data().toLongLong() == groupKind_);
    // The loop above unchecks every item whose kind differs from the stored one. A stored 5
    // matches none of 0, 4, 6 and 7, so nothing is checked, and the page falls back to no
    // grouping, with groupKind_ and the menu in step.
    if (!GroupItems->checkedAction()) {
        groupKind_ = 0;
        BtNone->setChecked(true);
    }
    TreeView->columnState().restore(AppSettings::GetIniFile(), Section(), {403, false, 200, 100});
    BtPaidLoans->setChecked(ReadSetting("ShowPaidLoans", 1) == 1);
    BtRepayments->setChecked(ReadSetting("PanelVisible", 1) == 1);
    BtCreditsLoans->setChecked(ReadSetting("GroupCreditsAndLoans", 1) == 1);
    PlacePanel(ReadSetting("PanelPosition", 0) == 1);
    TransactionsPanel->setVisible(BtRepayments->isChecked());
}

void TFrameLoans::OnNotification() {
    refresh_->Changed();
}

// What the built rows depend on. The shown columns belong to it because Reload fills cells for
// those only: showing one more changes the list, and Refresh then rebuilds. Grouping and the paid
// loans switch are not added here, so their handlers must call Reload and not Refresh. Needs a
// document, which both callers check first.
std::vector<int64_t> TFrameLoans::Inputs() const {
    std::vector<int64_t> inputs = TViewStamp::CommonInputs(*document);
    for (int tag : TreeView->columns().visibleTags()) inputs.push_back(tag);
    return inputs;
}

// Refresh is for changes that may not concern this page: when the stamp still fits, the rows stay
// as they are. Reload always rebuilds.
void TFrameLoans::Refresh() {
    if (document && stamp_.Stale(document.get(), Inputs()))
        Reload();
}

void TFrameLoans::Reload() {
    if (!document)
        return;
    // Notes what the rows are built from, for the comparison in Refresh. It takes the same
    // Inputs() that Refresh passes, and the two must stay alike, or the rows would look stale each
    // time or not when they should.
    stamp_.Building(document.get(), Inputs());
    kit::WaitCursor wait;
    const int64_t currency = document->currencies->defaultCurrency();
    const std::set<int> tags = TreeView->columns().visibleTags();
    auto root = document->loans->buildLoansView(
        groupKind_, currency,
        BtCreditsLoans->isChecked() ? moxel::Loans::LentAndBorrowed::kSplit
                                    : moxel::Loans::LentAndBorrowed::kTogether,
        BtPaidLoans->isChecked() ? moxel::Loans::PaidLoans::kShown
                                 : moxel::Loans::PaidLoans::kHidden);
    const moxel::RowCells::Collections collections{document->settings, document->currencies,
                                                   document->accounts, document->categories};
    // Cells are made for the shown columns only, in the same currency the view was built with. The
    // captions come after this step because they replace the name cell of the group rows, which
    // filling could otherwise overwrite.
    moxel::RowCells::Fill(*root, tags, document->storage, collections, currency);
    CaptionGroupRows(*root);
    // The finished tree replaces the old one only here, so until then root_ and the view keep
    // showing a complete tree.
    root_ = std::move(root);
    ApplyFilter();
}

// Works in place on the tree of the last Reload, so it can run again for each typed letter and for
// the favorites switch at little cost. It cannot bring in what the build left out, such as hidden
// paid loans. Setting the root again makes the view ask initRow for each row's state.
void TFrameLoans::ApplyFilter() {
    Utils::FilterRowsByText(*root_, EdSearch->text(), moxel::EntryType::kLoan,
                            BtFavorites->isChecked() ? moxel::Favourites::kOnly
                                                     : moxel::Favourites::kAll);
    // Has to follow the filter, which decides the visible rows; the other way round it could bring
    // a loan's transactions back into the tree.
    HideLoanChildren(*root_);
    TreeView->setRoot(root_);
    // Group rows are always open.
    for (int i = 0; i < TreeView->model()->rowCount(); ++i) {
        const QModelIndex index = TreeView->model()->index(i, 0);
        const moxel::Node* row = TreeView->nodes().row(index);
        if (row && row->kind < 0 && !TreeView->isExpanded(index)) {
            // The children's level is met (and sorted) first: a sort after the expansion
            // would close the row again.
            TreeView->model()->index(0, 0, index);
            // This opening is the page's own and not the user's, so rowExpanded is kept from the
            // listeners. Only signals sent by the view itself are held back; its model still works
            // normally while the row opens.
            const QSignalBlocker quiet(TreeView);
            TreeView->expand(index);
        }
    }
    // Figures shown whole; the names give back the room beyond the list's width (a long one is
    // whole in its hint).
    kit::fitColumnsToContents(*TreeView, moxel::ColumnTag::kName);
    // The new root may lack the row that had the focus, for instance a loan the search text hides.
    // Reading the selection again brings focusId_, the buttons and the panel in line with the rows
    // now shown.
    SelectionChanged();
}

// Editing, adding a repayment and exporting need exactly one selected loan, while deleting goes by
// the first selected row. With two loans selected, Delete is on and Edit is off. The menu items
// copy the state of their buttons, so each button has to be set before its item. Also runs without
// a document, with `doc` null, as at the end of the constructor.
void TFrameLoans::UpdateButtons() {
    const std::vector<moxel::Node*> selected = TreeView->selectedRows();
    const moxel::Node* first = selected.empty() ? nullptr : selected.front();
    const bool single = SingleLoan() != nullptr;
    const TDocument* doc = document.get();
    BtEdit->setEnabled(single);
    BtDelete->setEnabled(first && first->kind == moxel::EntryType::kLoan &&
                         Rights::MayDelete(doc, moxel::Permission::kLoans));
    BtExportTransactions->setEnabled(single && Rights::MayExport(doc));
    BtAddTransaction->setEnabled(single &&
                                 Rights::MayCreate(doc, moxel::Permission::kTransactions));
    BtDeleteTransaction->setEnabled(false);
    BtMenuDelete->setEnabled(BtDelete->isEnabled());
    BtAdd->setEnabled(Rights::MayCreate(doc, moxel::Permission::kLoans));
    BtMenuAdd->setEnabled(BtAdd->isEnabled());
    Rights::EnableExport(doc, {BtExport});
}

// Remembers ids and not rows, because the row objects are replaced at the next Reload; initRow
// uses the ids to select and focus the new rows. With no focused row focusId_ is 0, which matches
// nothing.
void TFrameLoans::SelectionChanged() {
    UpdateButtons();
    moxel::Node* focused = TreeView->focusedRow();
    focusId_ = focused ? focused->id : 0;
    TTreeViewHelper::GetSelectedIds(*TreeView, selectedIds_);
    RefreshRepayments();
}

// The rows are borrowed from the shown tree, so they must not be kept across a Reload; keep their
// ids instead. Group rows and loans without an id are left out, and the result may be empty.
std::vector<moxel::Node*> TFrameLoans::SelectedLoans() const {
    std::vector<moxel::Node*> rows;
    for (moxel::Node* row : TreeView->selectedRows(kit::NodeTreeView::SelectionOrder::kTree))
        if (row && row->kind == moxel::EntryType::kLoan && row->id != 0)
            rows.push_back(row);
    return rows;
}

// Null when nothing or more than one row is selected, or when the one row is not a loan. A loan
// selected together with a group row gives null as well.
moxel::Node* TFrameLoans::SingleLoan() const {
    const std::vector<moxel::Node*> selected = TreeView->selectedRows();
    if (selected.size() != 1 || !selected.front() ||
        selected.front()->kind != moxel::EntryType::kLoan)
        return nullptr;
    return selected.front();
}

// Writes to the same set of the user that initRow reads, so an opened row is open again after a
// rebuild. For a loan only the closing is passed on, never the opening. Does nothing without a
// document, storage or a user of the expected type.
void TFrameLoans::SetExpanded(moxel::Node* row, bool expanded) {
    if (!row || !document || !document->storage)
        return;
    // Group rows are always open; loans are leaves.
    if (row->kind < 0 || (expanded && row->kind == moxel::EntryType::kLoan))
        return;
    if (auto user = std::dynamic_pointer_cast<moxel::User>(document->storage->currentUser()))
        user->setNodeExpanded(kExpandedKey, row->id, expanded);
}

void TFrameLoans::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, "Translation"));
    BtTranslation2->setToolTip(BtTranslation->toolTip());
    BtMenuAdd->setText(Tr(4, "Add"));
    BtEdit->setText(Tr(5, "Edit"));
    BtMenuDelete->setText(Tr(6, "Delete"));
    BtPaidLoans->setText(Tr(33005, "Paid loans"));
    BtRepayments->setText(Tr(33104, "Repayments"));
    BtFavorites->setText(Tr(98, "Favorites"));
    BtGroup->setText(Tr(23033, "Group by"));
    BtGroup->setToolTip(BtGroup->text());
    BtView->setText(Tr(12010, "View"));
    BtNone->setText(Tr(2030, "none"));
    BtCategories->setText(Tr(1007, "Categories"));
    BtPayees->setText(Tr(33004, "Payees"));
    BtFamily->setText(Tr(7005, "Family members"));
    BtCreditsLoans->setText(Tr(33007, "Debtors and Creditors"));
    EdSearch->setPlaceholderText(Tr(23013, "Search"));
    EdSearch->setAccessibleName(EdSearch->placeholderText());
    LbRepayments->setText(Tr(33104, "Repayments"));
    BtAdd->setToolTip(Tr(4, "Add"));
    BtDelete->setToolTip(Tr(6, "Delete"));
    BtAddTransaction->setToolTip(Tr(23032, "Add transaction"));
    BtDeleteTransaction->setToolTip(Tr(6, "Delete"));
    BtExport->setToolTip(Tr(1062, "Export"));
    BtExportTransactions->setToolTip(BtExport->toolTip());
    BtExpand->setText(Tr(23014, "Expand"));
    BtCollapse->setText(Tr(23015, "Collapse"));
    BtSwitchLegendPanel->setToolTip(Tr(33104, "Repayments"));
    // These buttons show only an icon, so the tooltip also serves as their name for screen
    // readers. The loop has to stay below the setToolTip calls, or it would copy the old texts.
    for (QToolButton* button : {BtAdd, BtDelete, BtExport, BtAddTransaction, BtDeleteTransaction,
                                BtExportTransactions, BtSwitchLegendPanel})
        button->setAccessibleName(button->toolTip());
    for (int i = 0; i < TreeView->columns().count(); ++i) {
        const kit::ColumnSpec& column = TreeView->columns().at(i);
        // The temporary bytes of the caption live until this whole statement ends, so the pointer
        // is valid for the call to Tr; it must not be stored for later.
        TreeView->columns().setCaption(
            column.tag, Tr(static_cast<uint32_t>(column.tag), column.caption.toUtf8().constData()));
    }
    for (uint32_t id : {33007u, 33001u, 33000u, 23007u}) Tr(id, "");
    if (Repayments)
        Repayments->ApplyTexts();
    FormParts::ApplyFontSize(*this);
    // Centers the tool bar's buttons in the top panel, counting 8 pixels around the icon. With the
    // panel's height of 40 and icons of 24 this is (40 - 24 - 8) / 2 = 4. Icons of 40 would give
    // -4, which the next line raises to 0.
    const int toolBarMargin = (TopPanel->height() - SettingsToolBar->iconSize().height() - 8) / 2;
    SettingsToolBar->setContentsMargins(0, std::max(0, toolBarMargin), 0, 0);
}

void TFrameLoans::Print() {
    if (auto job = kit::PrintJob::toDefaultPrinter(this))
        kit::printTree(*TreeView, *job);
}

// The faint color comes before the figures: an unchecked row with an amount of 50 is faint, not
// positive. Otherwise 50 is shown in the positive color, while 0, a negative number or a missing
// cell has the plain text color. DrawCell puts the color of a selected row ahead of all this.
TColor TFrameLoans::CellColor(const moxel::Node& row, int tag) {
    if (row.unchecked)
        return Utils::FaintTextColor();
    if ((tag == 403 || tag == 418 || tag == 2056 || tag == 33014) && Number(row, tag) > 0)
        return Utils::PositiveColor();
    return Utils::TextColor();
}

// Brings a size from the settings into the range the panel can have, whatever number is stored
// there. std::clamp requires that kMinPanelSize is not above kMaxPanelSize.
int TFrameLoans::PanelSize(int stored) {
    return std::clamp(stored, kMinPanelSize, kMaxPanelSize);
}

// The font and pen are set first, as painter state for the drawing that follows. The columns 98
// (star) and 420 (progress) are drawn from the row itself and return before the text is needed; on
// rows that are not loans they stay blank. For other columns a row without a text cell draws
// nothing.
void TFrameLoans::DrawCell(kit::CellPaint& cell) {
    QPainter& p = cell.p;
    p.setFont(TreeView->font());
    p.setBrush(Qt::NoBrush);
    p.setPen(Color(cell.selected ? Utils::SelectedTextColor() : CellColor(cell.row, cell.tag)));
    const auto text = cell.row.textCells.find(cell.tag);
    if (cell.tag == 98) {
        if (cell.row.kind == moxel::EntryType::kLoan && cell.row.favorite)
            TFormResources::Image("star-filled").paint(&p, Utils::IconRect(cell.text, 18));
        return;
    }
    if (cell.tag == 420) {
        if (cell.row.kind == moxel::EntryType::kLoan)
            Utils::DrawProgressBar(p, cell.text.adjusted(2, 6, -2, -6), 1,
                                   std::clamp(Number(cell.row, 420), 0.0, 1.0), 0,
                                   {true, false, false});
        return;
    }
    if (text == cell.row.textCells.end())
        return;
    const moxel::TextCell& value = (*text).second;
    if (value.kind() == moxel::TextCell::kEntry) {
        Utils::DrawEntryCell(p, cell.text, 18, value.icon(), QString::fromUtf8(value.text.view()),
                             value.entryId(), QString(), cell.selected);
        return;
    }
    Utils::DrawImageText(
        p, cell.text, QString::fromUtf8(value.text.view()),
        cell.align & Qt::AlignRight ? kit::TextAlignment::kRight : kit::TextAlignment::kLeft,
        nullptr, QString());
}

// Without a selection or a focused row the whole tree is opened. Otherwise only the focused row
// and what lies below it, even when several rows are selected.
void TFrameLoans::BtExpandClick() {
    if (TreeView->selectedRows().empty() || !TreeView->focusedRow()) {
        TreeView->expandAll();
        return;
    }
    TreeView->expandRecursively(TreeView->currentIndex());
}

void TFrameLoans::BtCollapseClick() {
    // Closing a row leaves the rows below it marked as open, and they would show open again with
    // it, so each one is closed in turn. The invalid index stands for the root: it cannot be
    // closed itself, but its children are visited. From the root with a row A holding B, the walk
    // closes A, then B. It goes through the model, so rows inside a closed row are still reached.
    const auto collapseBelow = [this](const QModelIndex& from) {
        std::vector<QModelIndex> pending{from};
        while (!pending.empty()) {
            const QModelIndex at = pending.back();
            pending.pop_back();
            if (at.isValid())
                TreeView->collapse(at);
            for (int i = 0; i < TreeView->model()->rowCount(at); ++i)
                pending.push_back(TreeView->model()->index(i, 0, at));
        }
    };
    if (TreeView->selectedRows().empty() || !TreeView->focusedRow())
        collapseBelow(QModelIndex());
    else
        collapseBelow(TreeView->currentIndex());
}

// Paid loans are left out when the view is built, so this switch needs a Reload; filtering again
// would not bring them back.
void TFrameLoans::BtPaidLoansClick() {
    WriteSetting("ShowPaidLoans", BtPaidLoans->isChecked() ? 1 : 0);
    Reload();
}

// Favorites are picked from the rows already built, so filtering is enough here.
void TFrameLoans::BtFavoritesClick() {
    WriteSetting("ShowFavorites", BtFavorites->isChecked() ? 1 : 0);
    ApplyFilter();
}

// Serves the group items as well as BtCreditsLoans, so it stores both settings whichever was
// clicked. groupKind_ has to be set before Reload, which builds by it.
void TFrameLoans::BtReloadDataClick() {
    const QAction* checked = GroupItems->checkedAction();
    groupKind_ = checked ? checked->data().toLongLong() : 0;
    AppSettings::WriteInt64(AppSettings::GetIniFile(), Section(), QStringLiteral("GroupBy"),
                            groupKind_);
    WriteSetting("GroupCreditsAndLoans", BtCreditsLoans->isChecked() ? 1 : 0);
    UpdateButtons();
    Reload();
}

bool TFrameLoans::event(QEvent* e) {
    // Events come while the constructor has not made the list and the search box yet.
    if (!TreeView || !EdSearch)
        return QWidget::event(e);
    // The page's own editing keys and actions get the event first, with the list, the search box
    // and the handlers for add, edit and delete. QWidget::event runs only when that returns false,
    // so an event is not handled twice.
    return FormParts::RunEditAction(e, *TreeView, *EdSearch,
                                    {[this] { BtAddClick(); }, [this] { BtEditClick(); },
                                     [this] { BtDeleteClick(); }}) ||
           QWidget::event(e);
}
