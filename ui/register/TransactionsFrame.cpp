/*
 * Shows a tree of transaction rows in a list whose columns are known by number tags, and carries
 * the context menu, in-place editing, checking and dragging for it. A host calls AddColumns first,
 * then SetDocument, and after that SetNodeList for each new tree. The view calls back through
 * hooks, of which InitRow decides the check box, the open state and the restored selection of a
 * row. Selection changes run through UpdateSelectionTotals, which updates the menu, remembers the
 * focused row and tells the host. Which rows are open is kept in the current user's entry, by row
 * id.
 */
#include "ui/register/TransactionsFrame.h"

#include <QAction>
#include <QDate>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QVBoxLayout>

#include "accounts/Categories.h"
#include "kit/FileDialog.h"
#include "kit/IniFile.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/OwnKeys.h"
#include "kit/NotificationCenter.h"
#include "kit/ColumnFit.h"
#include "kit/PrintJob.h"
#include "kit/TNotificationCenter.h"
#include "rows/ColumnTag.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/fileio/TreeExport.h"
#include "store/DBSettings.h"
#include "store/Settings.h"
#include "store/User.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/Rights.h"
#include "ui/register/RegisterRowRules.h"
#include "ui/treeview/TreeViewHelper.h"

using namespace RegisterRows;

namespace {

// The rows whose cells the columns are fitted to: about two screens.
constexpr int kFittedRows = 60;

const QString kContext = "Transactions";

// One built-in column. The tag identifies it in the rows, in the saved column state and, except
// for tag 9, as the translation id of its caption, so a tag must not be reused or renumbered.
struct FormColumn {
    int tag;
    const char* caption;
    int minWidth;
    bool right;
    bool visible;
};

// The register's own columns; hosts add theirs after them.
constexpr FormColumn kFormColumns[] = {
    {9, "Description", 100, false, true},
    {406, "Category", 50, false, true},
    {400, "Date", 50, false, true},
    {429, "Time", 50, false, false},
    {403, "Amount", 50, true, true},
    {402, "Quantity", 50, true, false},
    {404, "Price", 50, true, false},
    {409, "Account", 50, false, false},
    {419, "Payee", 50, false, false},
    {407, "Family member", 50, false, false},
    {98, "Favorites", 50, false, false},
    {405, "Comment", 50, false, false},
    {423, "Withdraw account", 50, false, false},
    {424, "Target account", 10, false, false},
    {421, "Withdraw amount", 50, true, false},
    {422, "Target amount", 50, true, false},
    {415, "Loan", 10, false, false},
    {410, "%", 50, true, false},
    {623, "Updated date", 50, false, false},
    {622, "CreationDate", 50, false, false},
};

// Every register has these too, hidden until the user shows them.
constexpr int kFixedColumns[] = {427, 408, 425, 426, 16007, 16009, 629, 625, 2059, 45, 647, 28};

// The logged-in user's entry, whose view state the register keeps in memory.
std::shared_ptr<moxel::User> CurrentUser(TDocument& document) {
    // Null when nobody is logged in or the entry is of another type, so callers test the result
    // before using it.
    return std::dynamic_pointer_cast<moxel::User>(document.storage->currentUser());
}

Qt::Alignment alignment(bool right) {
    return (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

}  // namespace

// The English captions of the columns hosts and the fixed list add; a language file that has the
// tag translates them. The custom fields take the names the book gives them instead.
QString RegisterColumnCaption(int tag) {
    // A tag without a case gets its number as caption. That happens to the custom fields 16007 and
    // 16009, which read "16007" and "16009" until SetDocument puts in the names from the book's
    // settings.
    switch (tag) {
        case 23012: return QStringLiteral("Balance");
        case 23007: return QStringLiteral("Total");
        case 2056: return QStringLiteral("Remainder");
        case 420: return QStringLiteral("Progress");
        case 427: return QStringLiteral("Project");
        case 408: return QStringLiteral("Tags");
        case 425: return QStringLiteral("Tax");
        case 426: return QStringLiteral("Amount w/o tax");
        case 629: return QStringLiteral("Alternative date");
        case 625: return QStringLiteral("Amortization");
        case 2059: return QStringLiteral("Links");
        case 45: return QStringLiteral("User");
        case 647: return QStringLiteral("Created by");
        case 28: return QStringLiteral("Locked");
        default: return QString::number(tag);
    }
}

// Static, so one function serves every register; it is empty until it is assigned.
std::function<void(QWidget*, const std::shared_ptr<TDocument>&,
                   const TFrameTransactions::EditorRequest&)>
    TFrameTransactions::TransactionEditor;

// Sets up the list, its hooks and the menu, with an empty root so that RootRow is not null before
// the first list. Columns of the host and all data come later, through AddColumns, SetDocument and
// SetNodeList.
TFrameTransactions::TFrameTransactions(QWidget* owner)
    : QWidget(owner),
      TreeView(new kit::NodeTreeView(this)),
      RootRow(std::make_shared<moxel::Node>(0, 0)) {
    setObjectName("TFrameTransactions");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TreeView);
    TreeView->setObjectName("TreeView");
    FormParts::MarkMainList(*TreeView);
    // The built-in columns go in first, so those from AddColumns follow them.
    for (const FormColumn& c : kFormColumns)
        TreeView->columns().add(
            {c.tag, QString::fromLatin1(c.caption), alignment(c.right), c.minWidth, c.visible});
    // Set once: setting it sorts the rows shown, which a new list is about to replace.
    TreeView->setRowOrder(RegisterRowOrder(), RegisterRowNumber());
    TreeView->setDefaultRowHeight(26);
    // Selection changes are reported through selectionChangedDelayed after this delay, so running
    // through rows with the arrow keys need not recount the totals for each one.
    TreeView->setChangeDelay(100);
    TreeView->setEditDelay(300);
    TreeView->setHeaderMenu(true);
    TreeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeView->setDragEnabled(true);
    TreeView->setAcceptDrops(true);
    TreeView->setDropIndicatorShown(true);
    TreeView->setDragDropMode(QAbstractItemView::DragDrop);
    TreeView->setDefaultDropAction(Qt::MoveAction);
    TreeView->setAccessibleName("Transactions");
    // Lets eventFilter see the list's events before the list itself does.
    TreeView->installEventFilter(this);

    for (const char* name : {"clock", "reconciled", "split", "star-filled", "star", "cleared"})
        Images.add(name, TFormResources::Image(name));
    // The state name differs from the picture's name: the image "help" is filed under "uncleared".
    Images.add("uncleared", TFormResources::Image("help"));
    Images.add("tick", TFormResources::Image("tick"));

    // The hooks capture this frame. The list is its child and is deleted with it, so they do not
    // outlive what they point to.
    auto& h = TreeView->hooks();
    h.initRow = [this](moxel::Node& row) { return InitRow(row); };
    h.paintCell = [this](kit::CellPaint& cell) { DrawCell(cell); };
    h.paintRow = [this](QPainter& p, QRect rect, moxel::Node& row) { DrawBand(p, rect, row); };
    h.hint = [this](moxel::Node& row, int tag) { return CellHint(row, tag); };
    // Rows of negative kind stay open; InitRow opens them for the same reason, and the two
    // conditions must agree.
    h.canCollapse = [](const moxel::Node& row) { return row.kind >= 0; };
    h.canEdit = [this](moxel::Node& row, int tag) {
        return TTreeViewHelper::CanEdit(document, row, tag);
    };
    h.createEditor = [this](moxel::Node& row, int column) -> std::unique_ptr<kit::EditLink> {
        if (!document)
            return nullptr;
        // The helper stays with the register while its link goes to the view. Starting the next
        // edit replaces the helper, and SetDocument drops it.
        EditHelper = std::make_shared<TTreeViewHelper>(document, *TreeView, row, column);
        return EditHelper->TakeLink();
    };
    h.canCheck = [this](moxel::Node& row) {
        // When the host handles checks itself, every row may be checked; otherwise the box changes
        // the transaction, so the row must accept a change.
        return OnRowChecked || TTreeViewHelper::TakesChange(document, row);
    };
    h.checked = [this](moxel::Node& row, bool on) { TreeViewChecked(row, on); };
    h.dragAllowed = [this] { return TreeViewDragAllowed(); };
    h.dragOver = [this](const kit::DropInfo& drop) { return TreeViewDragOver(drop); };
    h.drop = [this](kit::DropInfo& drop) { TreeViewDragDrop(drop); };

    connect(TreeView, &kit::NodeTreeView::selectionChangedDelayed, this,
            &TFrameTransactions::UpdateSelectionTotals);
    connect(TreeView, &kit::NodeTreeView::columnVisibilityChanged, this,
            [] { TNotificationCenter::Instance().SendEvent(1); });
    connect(TreeView, &kit::NodeTreeView::rowExpanded, this, &TFrameTransactions::RowExpanded);
    connect(TreeView, &kit::NodeTreeView::rowCollapsed, this, &TFrameTransactions::RowCollapsed);
    // Goes by the focused row, not the clicked index. Only a transaction opens the editor; on
    // other rows a double click is left to the view.
    connect(TreeView, &QAbstractItemView::doubleClicked, this, [this] {
        if (moxel::Node* row = TreeView->focusedRow(); row && IsTransaction(*row))
            BtEditClick();
    });
    // The actions must exist before their state is set, so the menu is built first.
    // UpdateMenuState runs here without a document.
    BuildMenu();
    UpdateMenuState();
}

TFrameTransactions::~TFrameTransactions() = default;

// Creates the actions once, with English captions that ApplyTexts replaces. The actions belong to
// the frame, since adding them to the menu does not transfer ownership.
void TFrameTransactions::BuildMenu() {
    ContextMenu = new QMenu(this);
    auto add = [this](const char* name, const char* caption, QList<QKeySequence> keys,
                      void (TFrameTransactions::*handler)()) {
        auto* action = new QAction(QString::fromLatin1(caption), this);
        action->setObjectName(name);
        action->setShortcuts(keys);
        // Limits the keys to the widget they belong to, so that Delete or Return pressed
        // elsewhere, such as in a host's search field, does not act on the rows.
        action->setShortcutContext(Qt::WidgetShortcut);
        connect(action, &QAction::triggered, this, handler);
        ContextMenu->addAction(action);
        return action;
    };
    BtApply = add("BtApply", "Apply now", {}, &TFrameTransactions::BtApplyClick);
    BtReconcile = add("BtReconcile", "Reconcile", {QKeySequence(Qt::ALT | Qt::Key_R)},
                      &TFrameTransactions::BtReconcileClick);
    BtSplit = add("BtSplit", "Split transaction", {}, &TFrameTransactions::BtSplitClick);
    BtMakeGroup = add("BtMakeGroup", "Make group", {}, &TFrameTransactions::BtMakeGroupClick);
    BtBatchEdit = add("BtBatchEdit", "Batch edit", {}, &TFrameTransactions::BtBatchEditClick);
    ContextMenu->addSeparator();
    BtExpand = add("BtExpand", "Expand", {}, &TFrameTransactions::BtExpandClick);
    BtCollapse = add("BtCollapse", "Collapse", {}, &TFrameTransactions::BtCollapseClick);
    ContextMenu->addSeparator();
    BtAddTransaction = add("BtAddTransaction", "Add transaction", {QKeySequence(Qt::Key_Insert)},
                           &TFrameTransactions::BtAddTransactionClick);
    BtAddSplit = add("BtAddSplit", "Add split", {QKeySequence(Qt::ALT | Qt::Key_Insert)},
                     &TFrameTransactions::BtAddSplitClick);
    BtCopy = add("BtCopy", "Copy", {QKeySequence(Qt::CTRL | Qt::Key_C)},
                 &TFrameTransactions::BtCopyClick);
    // Return and Enter are different keys in Qt, the second being the one on the number pad, so
    // both are listed.
    BtEdit = add("BtEdit", "Edit", {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)},
                 &TFrameTransactions::BtEditClick);
    BtDelete = add("BtDelete", "Delete",
                   {QKeySequence(Qt::ALT | Qt::Key_Delete), QKeySequence(Qt::Key_Delete)},
                   &TFrameTransactions::BtDeleteClick);
    // The keys work while the list has the focus, ahead of the main menu's same keys.
    kit::ownKeys(TreeView, ContextMenu->actions(), [this] { UpdateMenuState(); });
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The delayed selection signal may not have come yet when the menu is opened, so the state
        // is worked out anew from the current rows.
        UpdateMenuState();
        ContextMenu->popup(TreeView->viewport()->mapToGlobal(pos));
    });
}

// Adds the host's columns, visible, and then the fixed ones, hidden. Must be called before
// SetDocument, which restores widths and visibility under the section stored here.
void TFrameTransactions::AddColumns(const QString& section, const std::vector<int>& tags) {
    auto add = [this](int tag, bool right, bool visible) {
        TreeView->columns().add({tag, RegisterColumnCaption(tag), alignment(right), 50, visible});
    };
    // Balance, total and remainder hold figures and are aligned to the right like the other
    // amounts; any other host column is aligned to the left.
    for (int tag : tags) add(tag, tag == 2056 || tag == 23012 || tag == 23007, true);
    for (int tag : kFixedColumns) add(tag, tag == 425 || tag == 426 || tag == 625, false);
    SettingsSection = section;
}

// Translates menu and columns and can be called again after a change of language. Rows that
// already have a group caption keep it until they are rebuilt.
void TFrameTransactions::ApplyTexts() {
    auto tr = [](uint32_t id, const char* text) {
        return Localization::Translate(kContext, id, QString::fromUtf8(text));
    };
    BtReconcile->setText(tr(25007, "Reconcile"));
    BtAddTransaction->setText(tr(23032, "Add transaction"));
    BtAddSplit->setText(tr(23010, "Add split"));
    BtSplit->setText(tr(28000, "Split transaction"));
    BtMakeGroup->setText(tr(95, "Make group"));
    BtBatchEdit->setText(tr(52, "Batch editing"));
    BtCopy->setText(tr(10, "Copy"));
    BtEdit->setText(tr(5, "Edit"));
    BtDelete->setText(tr(6, "Delete"));
    BtApply->setText(tr(1086, "Apply now"));
    BtExpand->setText(tr(23014, "Expand"));
    BtCollapse->setText(tr(23015, "Collapse"));
    // Registered under this context for the translation editor; shown by the reconciled guard.
    Localization::Translate(kContext, 649, QString());
    Localization::Translate(kContext, 2052, QString());
    kit::ColumnSet& columns = TreeView->columns();
    // The column's tag doubles as its translation id, with the present caption as the default. Tag
    // 9 is the exception and uses id 401. The custom fields are passed over because their names
    // come from the book, so the order of this call and SetDocument does not matter for them.
    for (int logical = 0; logical < columns.count(); ++logical) {
        const int tag = columns.tagOf(logical);
        if (tag == 9)
            columns.setCaption(tag, Localization::Translate(kContext, 401, "Description"));
        else if (tag != 16007 && tag != 16009)
            columns.setCaption(tag, Localization::Translate(kContext, static_cast<uint32_t>(tag),
                                                            columns.at(logical).caption));
    }
    // Set on the frame, from which child widgets without a font of their own inherit it.
    QFont f = font();
    f.setPointSize(AppSettings::GetFontSize(AppSettings::GetIniFile()));
    setFont(f);
}

// Switches the register to another book, or to none when null. The list is emptied at once and
// stays so until SetNodeList brings rows.
void TFrameTransactions::SetDocument(std::shared_ptr<TDocument> doc) {
    document = std::move(doc);
    // The edit helper was made with the previous document and must not outlive the switch.
    EditHelper.reset();
    RootRow = std::make_shared<moxel::Node>(0, 0);
    TreeView->setRoot(RootRow);
    UpdateMenuState();
    if (!document)
        return;
    // Only columns that already exist can take back their saved state. The braces give the
    // defaults for a section without one, sorted by date.
    TreeView->columnState().restore(AppSettings::GetIniFile(), SettingsSection,
                                    {moxel::ColumnTag::kDate, false, 200, 100});
    // The custom fields get the names this book gives them; without settings they keep their
    // former captions.
    if (auto settings = document->settings ? document->settings->getDBSettings() : nullptr) {
        TreeView->columns().setCaption(16007,
                                       QString::fromStdString(settings->customField1Caption));
        TreeView->columns().setCaption(16009,
                                       QString::fromStdString(settings->customField2Caption));
    }
}

// Replaces the rows shown and keeps selection and focus by row id. Without a document or a root
// the call is ignored and the present list stays.
void TFrameTransactions::SetNodeList(std::shared_ptr<moxel::Node> root, int64_t currencyId) {
    if (!document || !root)
        return;
    // Set before the totals are worked out below, since they are formatted in this currency.
    TotalsCurrencyId = currencyId;
    // The selection comes back by row id; the old rows are still held here.
    for (moxel::Node* row : TreeView->selectedRows()) PendingSelectedIds.insert(row->id);
    RootRow = std::move(root);
    // As the view sets up the new rows it calls InitRow, which takes its selected ids from
    // PendingSelectedIds and the focus from FocusedRowId; both must be ready by now.
    TreeView->setRoot(RootRow);
    // Amounts, dates and captions shown whole, in the rows at the top; the description gives
    // back the room beyond the list's width (a long one is whole in its hint).
    kit::fitColumnsToContents(*TreeView, moxel::ColumnTag::kName, kFittedRows);
    // Called directly, without waiting for the delayed signal, so that menu, totals and host match
    // the new rows at once. It also clears the ids that no row has taken up.
    UpdateSelectionTotals();
}

std::optional<kit::NodeModel::Sorting> TFrameTransactions::RowSorting() const {
    return TreeView->nodes().sorting();
}

// Hosts pass these tags to the row building so that only the cells of visible columns are filled.
std::set<int> TFrameTransactions::GetVisibleColumnTags() const {
    return TreeView->columns().visibleTags();
}

std::vector<moxel::Node*> TFrameTransactions::GetSelectedNodes() const {
    return TreeView->selectedRows();
}

// Gives a group row its caption the first time it is needed and stores it in the row's name cell.
// A row that already has a name cell, even an empty one, is left alone.
void TFrameTransactions::CaptionGroupRow(moxel::Node& row) const {
    if (row.textCells.find(moxel::ColumnTag::kName) != row.textCells.end())
        return;
    QString caption;
    switch (row.kind) {
        case moxel::RowKind::kDateGroup: {
            // The day is kept as a number in the date cell and shown like "Mon, 05 Jan 2026" in
            // the user's locale; a missing cell counts as 0.
            auto it = row.numberCells.find(moxel::ColumnTag::kDate);
            const double value = it == row.numberCells.end() ? 0 : it->second;
            caption = QLocale().toString(DateOf(value), "ddd, dd MMM yyyy");
            break;
        }
        case moxel::RowKind::kIncomeGroup:
            caption = Localization::Translate(kContext, 1038, "Income");
            break;
        case moxel::RowKind::kExpensesGroup:
            caption = Localization::Translate(kContext, 1039, "Expenses");
            break;
        case moxel::RowKind::kTransfersGroup:
            caption = Localization::Translate(kContext, 1090, "Transfers");
            break;
        case moxel::RowKind::kIncomeAndExpensesGroup:
            caption = Localization::Translate(kContext, 23003, "Income and expenses");
            break;
        case moxel::RowKind::kTotalRow:
            caption = Localization::Translate(kContext, 23007, "Total");
            break;
        case moxel::RowKind::kAwaitingApprovalGroup:
            caption = Localization::Translate(kContext, 32001, "Awaiting approval");
            break;
        // The switch mixes row kinds with entry types, since row.kind holds either; the values
        // used as cases must therefore stay distinct.
        case moxel::EntryType::kLoan:
            caption = Localization::Translate(kContext, 1102, "Loans");
            break;
        default:
            return;
    }
    row.textCells[moxel::ColumnTag::kName].text = caption.toStdString();
}

// Called by the view as it sets up a row. It decides whether there is a check box and its state,
// whether the row is open, and whether it is selected or focused. Leaving init.check unset means
// no box.
kit::RowInit TFrameTransactions::InitRow(moxel::Node& row) {
    kit::RowInit init;
    auto checkState = [&](uint8_t status) {
        // With a host handler the box mirrors the row's own mark. Otherwise it shows the status:
        // uncleared is unchecked, any other status that reaches this point is checked.
        const bool on = OnRowChecked ? row.unchecked == 0 : status != moxel::kStatusUncleared;
        init.check = on ? Qt::Checked : Qt::Unchecked;
    };
    if (IsSplit(row)) {
        // A reconciled split gets no box, so a single click cannot undo the reconciliation.
        if (SplitStatus(row) != moxel::kStatusReconciled)
            checkState(SplitStatus(row));
    } else if (IsTransaction(row)) {
        const bool member = row.parent && IsSplit(*row.parent);
        // Noted as the row was made, or else read from the transaction: a long register's
        // transactions lie all over memory.
        const moxel::Transaction* t = row.stateNoted ? nullptr : TransactionEntry(row);
        // A noted row is judged by its own fields, another by its transaction; with neither there
        // is no box. Members of a split, occurrences of a template and reconciled transactions get
        // none either.
        if (row.stateNoted || t) {
            const uint8_t status = t ? t->state.status : row.status;
            const bool occurrence = t ? t->templateId() != 0 : row.occurrence;
            if (!member && !occurrence && status != moxel::kStatusReconciled)
                checkState(status);
        }
    } else {
        CaptionGroupRow(row);
    }
    // Rows of negative kind start open, as they cannot be collapsed. Others follow what the user
    // left, looked up under the same key that RowExpanded and RowCollapsed write to.
    init.expanded = row.kind < 0;
    // A row without rows below has nothing to open: a long register asks for none.
    if (!init.expanded && row.id != 0 && document && !row.visibleChildren.empty())
        if (auto user = CurrentUser(*document))
            init.expanded = user->isNodeExpanded(moxel::ViewKey::kAccounts, row.id);
    // Erasing the id as it is used means that if several rows share an id, only the first one met
    // is selected again.
    if (row.id != 0 && !PendingSelectedIds.empty() && PendingSelectedIds.erase(row.id))
        init.selected = true;
    // 0 stands for no focused row, so rows without an id never take the focus.
    init.focused = FocusedRowId != 0 && row.id == FocusedRowId;
    return init;
}

// Remembers an opened row for InitRow. Transaction rows are left out, so opening one is not
// recorded.
void TFrameTransactions::RowExpanded(moxel::Node* row) {
    if (!row || IsTransaction(*row) || !document)
        return;
    if (auto user = CurrentUser(*document))
        user->setNodeExpanded(moxel::ViewKey::kAccounts, row->id, true);
}

void TFrameTransactions::RowCollapsed(moxel::Node* row) {
    if (!row || !document)
        return;
    if (auto user = CurrentUser(*document))
        user->setNodeExpanded(moxel::ViewKey::kAccounts, row->id, false);
}

// Brings everything that depends on the selection up to date. It runs after the delayed selection
// signal and directly from SetNodeList.
void TFrameTransactions::UpdateSelectionTotals() {
    UpdateMenuState();
    moxel::Node* focused = TreeView->focusedRow();
    // Kept as an id, not a pointer, because the row itself is gone once a new tree replaces this
    // one.
    FocusedRowId = focused ? focused->id : 0;
    const std::vector<moxel::Node*> rows = TreeView->selectedRows();
    // The user chose anew: rows not met yet are no longer to be selected. The selection is
    // taken for the next rows when they come (SetNodeList), not on every change.
    PendingSelectedIds.clear();
    BtMakeGroup->setEnabled(!rows.empty() && std::all_of(rows.begin(), rows.end(), [](auto* r) {
        const moxel::Transaction* t = TransactionEntry(*r);
        return t && t->templateId() == 0 && t->splitId() == 0;
    }));
    const SelectionTotals totals = CountSelection(rows);
    totalsText_.clear();
    // One row needs no sum, so the text stays empty below two. An amount of 300 over a quantity of
    // 4 gives an average of 75; a quantity of 0 or less gives 0 and avoids the division.
    if (document && rows.size() >= 2) {
        const double average = totals.quantity > 0 ? totals.amount / totals.quantity : 0;
        const auto symbol = moxel::Currencies::Symbol::kShown;
        totalsText_ = Localization::Translate(kContext, 403, "Amount") + ": " +
                      document->FormatMoney(totals.amount, TotalsCurrencyId, symbol) + "    " +
                      Localization::Translate(kContext, 402, "Quantity") + ": " +
                      document->FormatNumber(totals.quantity, 0, 4) + "    " +
                      Localization::Translate(kContext, 26501, "Average") + ": " +
                      document->FormatMoney(average, TotalsCurrencyId, symbol);
    }
    // Called for an empty selection too, so that a host can reset its buttons. The text goes by
    // reference, and a host may change it.
    if (OnSelectionChanged)
        OnSelectionChanged(rows, totalsText_);
}

// Sets which menu items are shown and enabled. The kind of entry is judged by the focused row, the
// number of rows by the selection. It runs from the constructor and before a shortcut or the menu
// is used, so both document and focused row may be null.
void TFrameTransactions::UpdateMenuState() {
    moxel::Node* f = TreeView->focusedRow();
    const size_t n = TreeView->selectedCount();
    auto t = f && IsTransaction(*f) ? TransactionOf(*f) : nullptr;
    const bool occurrence = t && t->templateId() != 0;
    const bool split = f && IsSplit(*f);
    const bool classifier = f && f->kind == moxel::EntryType::kCategory;
    // What the user's rights refuse is disabled before it is used; Edit shows the entry.
    const TDocument* doc = document.get();
    const bool create = Rights::MayCreate(doc, moxel::Permission::kTransactions);
    const bool edit = Rights::MayEdit(doc, moxel::Permission::kTransactions);
    // Reconciling is offered for a split or a real transaction, not for an occurrence of a
    // template; it needs both the edit right and access to reconciliation.
    BtReconcile->setVisible(split || (t && !occurrence));
    BtReconcile->setEnabled(edit && doc &&
                            !doc->isAccessDenied(moxel::Permission::kReconciliation));
    // Applying turns on a template, so it is shown only for a single occurrence, and it needs the
    // right to create.
    BtApply->setVisible(n == 1 && occurrence);
    BtApply->setEnabled(create);
    // Only a single plain transaction can be split: not an occurrence, not one already in a split
    // and not a transfer.
    BtSplit->setEnabled(n == 1 && t && !occurrence && t->splitId() == 0 && !t->isTransfer() &&
                        edit);
    BtEdit->setEnabled(n == 1 && (t || classifier));
    BtCopy->setEnabled(n == 1 && (t || split) && create);
    // A category row is deleted under the category right, transactions and splits under the
    // transaction right.
    BtDelete->setEnabled(n >= 1 && (t || split || classifier) &&
                         Rights::MayDelete(doc, classifier ? moxel::Permission::kCategories
                                                           : moxel::Permission::kTransactions));
    BtMakeGroup->setEnabled(n >= 1 && edit);
    BtBatchEdit->setEnabled(n >= 1 && edit);
    BtAddTransaction->setEnabled(create);
    BtAddSplit->setEnabled(create);
}

// Opens the focused row with all below it, or the whole list when nothing is selected.
void TFrameTransactions::BtExpandClick() {
    moxel::Node* f = TreeView->focusedRow();
    if (f && !TreeView->selectedRows().empty())
        TreeView->expandRecursively(TreeView->nodes().indexOf(*f));
    else
        TreeView->expandAll();
}

void TFrameTransactions::BtCollapseClick() {
    moxel::Node* f = TreeView->focusedRow();
    // The lambda gets itself as an argument in order to recurse. Children are closed before their
    // parent, so a row opened again later shows its children closed.
    auto collapse = [this](const QModelIndex& index, auto& self) -> void {
        const kit::NodeModel& model = TreeView->nodes();
        for (int i = 0; i < model.rowCount(index); ++i) self(model.index(i, 0, index), self);
        if (index.isValid())
            TreeView->collapse(index);  // rows of negative kind refuse and stay open
    };
    // An invalid index stands for the invisible root: the walk then starts at the top rows and
    // covers the whole list.
    collapse(f && !TreeView->selectedRows().empty() ? TreeView->nodes().indexOf(*f) : QModelIndex(),
             collapse);
}

// Asks for a file and writes the rows to it. The right is checked here again, so the export is
// refused even if a host left its button enabled.
void TFrameTransactions::ExportToCsv() {
    if (!document || !Rights::CheckExport(this, document.get()))
        return;
    kit::FileRequest request;
    request.mode = kit::FileRequest::Save;
    request.folder = AppSettings::GetDataFolder();
    request.filter = Localization::TranslateId(2060, "Comma separated values") + " (*.csv)";
    const QString path = kit::FileDialog::run(this, request);
    // An empty path means that the dialog was cancelled.
    if (path.isEmpty())
        return;
    std::vector<moxel::TreeExportColumn> columns;
    const kit::ColumnSet& set = TreeView->columns();
    // Hidden columns are passed on too, each with its visible flag, in the column set's logical
    // order and not in the order the user dragged them to.
    for (int logical = 0; logical < set.count(); ++logical)
        columns.push_back(
            {set.at(logical).tag, set.at(logical).caption.toStdString(), set.at(logical).visible});
    moxel::TreeExportTexts texts;
    texts.categoryPath = [doc = document](int64_t id) { return doc->categories->path(id, ":"); };
    texts.other = Localization::TranslateId(21006, "Other").toStdString();
    std::string written;
    // Works on the row tree, not on the view, so which rows are open on the screen plays no part.
    const moxel::FileStatus status =
        moxel::ExportTreeToCsv(*RootRow, columns, texts, path.toStdString(), written);
    if (!status.ok())
        kit::MessageBox::show(this,
                              {kit::Icon::Error,
                               QString(),
                               Localization::TranslateId(49005, "The file cannot be written:"),
                               QString::fromStdString(written),
                               {kit::Ok},
                               kit::Ok});
}

// Does nothing when no print job could be started.
void TFrameTransactions::Print() {
    if (auto job = kit::PrintJob::toDefaultPrinter(this))
        kit::printTree(*TreeView, *job);
}

// Handles the edit commands sent to the register as events. They act only while the list has the
// focus and no cell is being edited, so that a delete meant for the text in a cell does not remove
// rows.
bool TFrameTransactions::event(QEvent* e) {
    if (e->type() != kit::EditActionEvent::type())
        return QWidget::event(e);
    if (TreeView->hasFocus() && !TreeView->isEditing()) {
        const int code = static_cast<kit::EditActionEvent*>(e)->code;
        if (code == 4)
            DeleteSelected();
        else if (code == 3)
            BtEditClick();
    }
    // Commands with other codes, or those ignored above, also count as handled and go no further.
    return true;
}

bool TFrameTransactions::eventFilter(QObject* watched, QEvent* e) {
    // While a cell is edited its keys belong to the editor, not to the menu's shortcuts.
    if (watched == TreeView && e->type() == QEvent::ShortcutOverride && TreeView->isEditing()) {
        // Accepting this event tells Qt to deliver the key as an ordinary key press and not to
        // trigger the shortcut, so Delete or Return reaches the cell editor.
        e->accept();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}
