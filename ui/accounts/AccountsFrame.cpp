/*
 * Builds and draws the accounts tree with its search box, currency picker, context menu and button
 * bar, and reports the chosen accounts and display currency through one callback. SetDocument
 * attaches a document but loads no rows; Reload then builds a fresh row tree with balances, and
 * FillTree filters that tree and hands it to the view. Since a rebuild replaces the row nodes,
 * selection, focus and expansion are carried over by row id through the initRow hook.
 * NotifySelection turns the tree's selection into the reported account set and currency, and a
 * currency picked by hand outlives it as long as that set stays the same.
 */
#include "ui/accounts/AccountsFrame.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "kit/ButtonedEdit.h"
#include "kit/Drawing.h"
#include "kit/NodeTreeView.h"
#include "kit/OwnKeys.h"
#include "kit/Theme.h"
#include "rows/RowCells.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/RowFilter.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/Rights.h"
#include "ui/currencies/MissingRates.h"
#include "ui/pickers/CurrencySearchController.h"
#include "ui/translation/TranslationButton.h"

namespace {

// Translation context shared by Tr and the translation button, so that the button covers the same
// texts this panel shows.
const QString kContext = QStringLiteral("Accounts");
// The user's set of expanded account rows.
constexpr int32_t kExpandedKey = -1;
// Tall enough for two amounts: DrawCell puts the reconciled balance, when shown, in the lower half
// of the row.
constexpr int kRowHeight = 44;

// The English text is passed along with the id; ids that are only being registered pass an empty
// one.
QString Tr(uint32_t id, const char* english) {
    return Localization::Translate(kContext, id, QString::fromUtf8(english));
}

QToolButton* NewSpeedButton(QWidget* parent, const char* name, const char* image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(TFormResources::Image(image));
    button->setFixedSize(25, 25);
    return button;
}

// Resolved against the application palette on each call, so a colour follows a palette change at
// the next repaint.
QColor Color(TColor c) {
    return kit::toQColor(c, QGuiApplication::palette());
}

// A missing cell reads as 0.0, so a row whose cells were not filled is drawn as a zero amount, not
// skipped.
double NumberCell(const moxel::Node& row, int tag) {
    const auto cell = row.numberCells.find(tag);
    return cell == row.numberCells.end() ? 0.0 : (*cell).second;
}

// Null when the row has no entry or its entry is not an account; callers test the result before
// reading a field from it.
const moxel::Account* AccountOf(const moxel::Node& row) {
    return dynamic_cast<const moxel::Account*>(row.entry.get());
}

}  // namespace

// Empty until someone assigns it. Calling an empty std::function throws std::bad_function_call, so
// test it before the call.
std::function<void(QWidget*, const std::shared_ptr<TDocument>&, int64_t, int64_t)>
    TFrameAccounts::AccountEditor;
std::function<void(QWidget*, const std::shared_ptr<TDocument>&, int64_t)>
    TFrameAccounts::Reconciliation;

// Runs without a document: the rows come later through Reload, and everything called from here has
// to cope with a null document. The widgets must exist before ApplyTexts and UpdateActions at the
// end, which touch nearly all of them.
TFrameAccounts::TFrameAccounts(QWidget* owner, ChangeCallback onChange)
    : QWidget(owner), onChange_(std::move(onChange)) {
    setObjectName(QStringLiteral("FrameAccounts"));
    // An empty root instead of null, because FillTree dereferences root_ and typing in the search
    // box can call it before the first Reload.
    root_ = std::make_shared<moxel::Node>(0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    auto* top = new QHBoxLayout;
    EdSearch = new kit::ButtonedEdit(this);
    EdSearch->setObjectName(QStringLiteral("EdSearch"));
    // Both edit buttons start switched off: SetDocument switches the left one on, and the right
    // one follows whether the box holds text.
    EdSearch->setLeftButton(QStringLiteral("search"), false);
    EdSearch->setRightButton(QStringLiteral("clear"), false);
    BtCurrency = new QToolButton(this);
    BtCurrency->setObjectName(QStringLiteral("BtCurrency"));
    BtCurrency->setAutoRaise(true);
    BtCurrency->setMinimumWidth(50);
    BtCurrency->setText(QStringLiteral("USD"));
    top->addWidget(EdSearch, 1);
    top->addWidget(BtCurrency);
    layout->addLayout(top);

    TreeView = new kit::NodeTreeView(this);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    // The 9 is the same one that Reload passes to RowCells::Fill; change them together.
    TreeView->columns().add({9, QString(), Qt::AlignLeft | Qt::AlignVCenter, 50, true});
    TreeView->header()->hide();
    // The one column spans the list: a selected row is highlighted under its balances, which
    // are drawn at the list's right edge in the selected text colour.
    TreeView->header()->setStretchLastSection(true);
    TreeView->setIndentation(15);
    TreeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeView->setDefaultRowHeight(kRowHeight);
    // NotifySelection is connected to the delayed signal, so selectedIds_ and reportedIds_ can lag
    // briefly behind what the tree shows as selected.
    TreeView->setChangeDelay(100);
    TreeView->setDragEnabled(true);
    TreeView->setAcceptDrops(true);
    TreeView->setDropIndicatorShown(true);
    TreeView->setDragDropMode(QAbstractItemView::DragDrop);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    // No sort column: the account model's order, the overall row first.
    TreeView->setRowOrder(std::nullopt);
    auto& hooks = TreeView->hooks();
    // Gives a new row its old state by id, as pointers into the previous tree mean nothing after a
    // rebuild. Rows that are not accounts start expanded; an account starts collapsed unless the
    // current user's stored set contains it, and so also when there is no document or user.
    hooks.initRow = [this](moxel::Node& row) {
        kit::RowInit init;
        bool expanded = row.kind != moxel::EntryType::kAccount;
        if (!expanded && document && document->storage)
            if (auto user =
                    std::dynamic_pointer_cast<moxel::User>(document->storage->currentUser()))
                expanded = user->isNodeExpanded(kExpandedKey, row.id);
        init.expanded = expanded;
        init.selected = selectedIds_.count(row.id) != 0;
        // Zero stands for "no focused row", so it must not match a row whose id happens to be 0.
        init.focused = focusedId_ != 0 && focusedId_ == row.id;
        return init;
    };
    hooks.paintCell = [this](kit::CellPaint& cell) { DrawCell(cell); };
    hooks.hint = [this](moxel::Node& row, int) { return RowHint(row); };
    // Other rows cannot be collapsed, which agrees with initRow opening them each time and
    // SetExpanded storing nothing for them.
    hooks.canCollapse = [](const moxel::Node& row) {
        return row.kind == moxel::EntryType::kAccount;
    };
    hooks.canEdit = [](moxel::Node&, int) { return false; };
    hooks.dragAllowed = [this] { return TreeViewDragAllowed(); };
    hooks.dragOver = [this](const kit::DropInfo& drop) { return TreeViewDragOver(drop); };
    hooks.drop = [this](kit::DropInfo& drop) { TreeViewDragDrop(drop); };
    connect(TreeView, &kit::NodeTreeView::selectionChangedDelayed, this,
            &TFrameAccounts::NotifySelection);
    // Both signals write the user's stored set, which initRow reads back at the next fill.
    connect(TreeView, &kit::NodeTreeView::rowExpanded, this,
            [this](moxel::Node* row) { SetExpanded(row, true); });
    connect(TreeView, &kit::NodeTreeView::rowCollapsed, this,
            [this](moxel::Node* row) { SetExpanded(row, false); });
    connect(TreeView, &QAbstractItemView::doubleClicked, this, &TFrameAccounts::TreeViewDblClick);
    layout->addWidget(TreeView, 1);

    BottomPanel = new QWidget(this);
    BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    BottomPanel->setFixedHeight(25);
    auto* bottom = new QHBoxLayout(BottomPanel);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    BtAdd = NewSpeedButton(BottomPanel, "BtAdd", "add");
    BtDelete = NewSpeedButton(BottomPanel, "BtDelete", "remove");
    // The document is fetched through a lambda because it is still null here and SetDocument may
    // replace it later.
    BtTranslation = TranslationButton::New(
        BottomPanel, kContext, [this] { ApplyTexts(); }, [this] { return document; });
    BtTranslation->setFixedSize(25, 25);
    bottom->addWidget(BtAdd);
    bottom->addWidget(BtDelete);
    bottom->addSpacing(10);
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    layout->addWidget(BottomPanel);

    MenuAccounts = new QMenu(this);
    MenuAccounts->setObjectName(QStringLiteral("MenuAccounts"));
    // Items are created without text; ApplyTexts fills it in, and again whenever the texts change.
    const auto item = [this](const char* name) {
        QAction* action = MenuAccounts->addAction(QString());
        action->setObjectName(name);
        return action;
    };
    BtReconcile = item("BtReconcile");
    MenuAccounts->addSeparator();
    BtExpand = item("BtExpand");
    BtCollapse = item("BtCollapse");
    MenuAccounts->addSeparator();
    BtMenuAdd = item("BtMenuAdd");
    BtEdit = item("BtEdit");
    BtMenuDelete = item("BtMenuDelete");
    BtMenuAdd->setShortcut(QKeySequence(Qt::Key_Insert));
    BtEdit->setShortcut(QKeySequence(Qt::Key_F2));
    BtMenuDelete->setShortcut(QKeySequence::Delete);
    // The tree's own keys, which work without the menu and ahead of the main menu's.
    for (QAction* action : {BtMenuAdd, BtEdit, BtMenuDelete})
        action->setShortcutContext(Qt::WidgetShortcut);
    kit::ownKeys(TreeView, {BtMenuAdd, BtEdit, BtMenuDelete});
    connect(TreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        MenuAccounts->popup(TreeView->viewport()->mapToGlobal(pos));
    });
    connect(BtAdd, &QToolButton::clicked, this, &TFrameAccounts::BtAddClick);
    connect(BtDelete, &QToolButton::clicked, this, &TFrameAccounts::BtMenuDeleteClick);
    connect(BtMenuAdd, &QAction::triggered, this, &TFrameAccounts::BtMenuAddClick);
    connect(BtEdit, &QAction::triggered, this, &TFrameAccounts::BtEditClick);
    connect(BtMenuDelete, &QAction::triggered, this, &TFrameAccounts::BtMenuDeleteClick);
    connect(BtReconcile, &QAction::triggered, this, &TFrameAccounts::BtReconcileClick);
    connect(BtExpand, &QAction::triggered, this, &TFrameAccounts::BtExpandClick);
    connect(BtCollapse, &QAction::triggered, this, &TFrameAccounts::BtCollapseClick);
    // Typing only filters the rows already in root_; balances are not computed again until Reload.
    connect(EdSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        EdSearch->setRightButton(QStringLiteral("clear"), !text.isEmpty());
        FillTree();
    });
    // Clearing fires textChanged, whose handler above refills the tree and switches the button
    // off, so nothing more is needed here.
    connect(EdSearch, &kit::ButtonedEdit::rightButtonClicked, this, [this] { EdSearch->clear(); });

    ApplyTexts();
    UpdateActions();
}

TFrameAccounts::~TFrameAccounts() = default;

// May be called repeatedly, as the translation button does after an edit. The overall row's
// caption is not set here but in FillTree, so it takes the new text at the next fill.
void TFrameAccounts::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, "Translation"));
    BtAdd->setToolTip(Tr(4, "Add"));
    BtDelete->setToolTip(Tr(6, "Delete"));
    BtCurrency->setToolTip(Tr(1084, "Currency"));
    EdSearch->setPlaceholderText(Tr(23013, "Search"));
    BtMenuAdd->setText(Tr(4, "Add"));
    BtEdit->setText(Tr(5, "Edit"));
    BtMenuDelete->setText(Tr(6, "Delete"));
    BtReconcile->setText(Tr(25007, "Reconcile"));
    BtExpand->setText(Tr(23014, "Expand"));
    BtCollapse->setText(Tr(23015, "Collapse"));
    // Copies the tool tips, so it has to come after they are set above.
    for (QToolButton* button : {BtAdd, BtDelete, BtCurrency})
        button->setAccessibleName(button->toolTip());
    EdSearch->setAccessibleName(EdSearch->placeholderText());
    TreeView->setAccessibleName(Tr(1005, "Accounts"));
    // Registered for the translation editor; shown by the commands and the drawing.
    for (uint32_t id : {1076u, 5001u, 91u, 2052u, 5002u, 649u}) Tr(id, "");
    FormParts::ApplyFontSize(*this);
}

// Leaves the tree empty until Reload is called. A null document is accepted: there is then no
// currency picker and CurrencyId returns 0.
void TFrameAccounts::SetDocument(std::shared_ptr<TDocument> doc) {
    EdSearch->setLeftButton(QStringLiteral("search"), true);
    root_ = std::make_shared<moxel::Node>(0, 0);
    TreeView->setRoot(root_);
    document = std::move(doc);
    // Dropped before its successor is made, since assigning the new picker directly would
    // construct it while the old one is still attached to BtCurrency.
    currencyPicker_.reset();
    if (document) {
        currencyPicker_ = std::make_unique<TCurrencySearchController>(BtCurrency, document, 0, true);
        currencyPicker_->OnSelect = [this](int64_t id) { OnCurrencyChanged(id); };
    }
    UpdateActions();
}

// Zero means that no picker exists or no currency has been set in it yet; FillTree takes that as
// the sign that no first choice was reported.
int64_t TFrameAccounts::CurrencyId() const {
    return currencyPicker_ ? currencyPicker_->Currency.id() : 0;
}

// Rebuilds the rows from the document in a local tree: accounts with balances, overall row to the
// top, cell values, missing rates. Only the finished tree becomes root_, and FillTree then filters
// and shows it. Call it after data or user options change; for a new search text FillTree is
// enough.
void TFrameAccounts::Reload() {
    if (!document)
        return;
    auto user = std::dynamic_pointer_cast<moxel::User>(document->storage->currentUser());
    // Without a user the option counts as off, as do the overall row below and the favourites
    // filter in FillTree. DrawCell reads this copy, so a changed option shows after the next
    // Reload.
    showReconciled_ = user && user->showReconciledBalance != 0;
    const bool overall = user && user->showOverallBalance != 0;
    // Balances run to the last day of the document's interval, the same day that RowHint names.
    auto root = document->accounts->BuildAccountRows(
        document->interval.endDay(),
        overall ? moxel::TotalRow::kAppended : moxel::TotalRow::kLeftOut,
        moxel::Accounts::Balances::kComputed);
    // The model appends the overall row; the panel shows it on top, under an id of its own.
    for (auto it = root->children.begin(); it != root->children.end(); ++it)
        if ((*it)->kind == moxel::RowKind::kOverallBalance) {
            // The copied pointer keeps the row alive across erase. Erasing and inserting may
            // invalidate the loop's iterator, so the break must follow. The id -1 is also the key
            // used for this row in selectedIds_ and unknownRates_.
            auto row = *it;
            row->id = -1;
            root->children.erase(it);
            root->children.push_front(row);
            break;
        }
    const moxel::RowCells::Collections collections{document->settings, document->currencies,
                                                   document->accounts, document->categories};
    moxel::RowCells::Fill(*root, {9, 405}, document->storage, collections, 0);
    unknownRates_.clear();
    const auto* top = dynamic_cast<const moxel::Account*>(root->entry.get());
    // Missing rates found for the root belong to the total, so they are filed under -1, the
    // overall row's id; other rows keep their own. DrawCell and RowHint look them up by that id.
    for (auto& [row, pairs] :
         MissingRates::OfAccountRows(*document, *root, top ? top->currencyId : 0))
        unknownRates_[row == root.get() ? -1 : row->id] = std::move(pairs);
    root_ = std::move(root);
    FillTree();
    // The chosen account's currency changed: the balances follow it, as they would after
    // choosing the account anew.
    if (currencyPicker_ && !currencyPicked_ && !TreeView->selectedRows().empty() &&
        currencyPicker_->Currency.id() != SelectionCurrency())
        NotifySelection();
}

// Reads the tree as it is now, not selectedIds_. Exactly one selected account gives its own
// currency; several rows, none, or the overall row give the default currency, matching what
// NotifySelection would choose.
int64_t TFrameAccounts::SelectionCurrency() const {
    const auto rows = TreeView->selectedRows();
    if (rows.size() == 1 && rows.front()->kind == moxel::EntryType::kAccount)
        if (const moxel::Account* account = AccountOf(*rows.front()))
            return account->currencyId;
    return document ? document->currencies->defaultCurrency() : 0;
}

// Applies the search text and the favourites option to the existing root_ and shows the result,
// without computing any balance. Shared by Reload and the search box.
void TFrameAccounts::FillTree() {
    auto user = document ? std::dynamic_pointer_cast<moxel::User>(document->storage->currentUser())
                         : nullptr;
    const bool favourites = user && user->showFavoritesOnly != 0;
    Utils::FilterRowsByText(*root_, EdSearch->text(), moxel::EntryType::kAccount,
                            favourites ? moxel::Favourites::kOnly : moxel::Favourites::kAll);
    // The overall row stays whatever the search.
    if (!root_->children.empty() &&
        root_->children.front()->kind == moxel::RowKind::kOverallBalance) {
        // The filter may have kept the row already, so it is inserted only when it is not first;
        // otherwise it would appear twice.
        const auto& overall = root_->children.front();
        if (root_->visibleChildren.empty() || root_->visibleChildren.front() != overall)
            root_->visibleChildren.insert(root_->visibleChildren.begin(), overall);
        overall->name = Tr(1076, "Overall balance").toStdString();
    }
    // The new rows pass through initRow, which selects those found in selectedIds_, so an empty
    // selection below means that none of the earlier choices is visible any more.
    TreeView->setRoot(root_);
    // A selection that the refill lost is reported, and the first choice of all; an empty one
    // reported already stays as it was, so that typing in the search box reloads no page.
    if (TreeView->selectedRows().empty() && (!selectedIds_.empty() || CurrencyId() == 0))
        NotifySelection();
}

// Recomputes the choice from the tree and reports it. Two id sets are kept apart: selectedIds_
// holds the rows to select again after a refill, reportedIds_ the accounts handed to the callback.
// With only the overall row selected the first is {-1} and the second holds every account id
// collected under that row.
void TFrameAccounts::NotifySelection() {
    selectedIds_.clear();
    int64_t currency = document ? document->currencies->defaultCurrency() : 0;
    std::set<int64_t> working;
    moxel::Node* focused = TreeView->focusedRow();
    focusedId_ = focused ? focused->id : 0;
    // Tree order matters: the overall row comes first, so when it is selected together with
    // accounts 3 and 5, the break leaves just -1 in selectedIds_ and the reported set is the
    // overall row's accounts.
    for (moxel::Node* row : TreeView->selectedRows(kit::NodeTreeView::SelectionOrder::kTree)) {
        if (row->kind == moxel::EntryType::kAccount) {
            if (const moxel::Account* account = AccountOf(*row))
                currency = account->currencyId;
        } else if (row->kind == moxel::RowKind::kOverallBalance) {
            working = moxel::RowCells::CollectIds(*row, moxel::EntryType::kAccount);
            // Kept by its id as any row is, or the next rebuild of the list drops the choice.
            selectedIds_.insert(row->id);
            break;
        }
        selectedIds_.insert(row->id);
        working.insert(row->id);
    }
    // The loop leaves the last account's currency behind, which is right for a single row only;
    // two accounts in different currencies are shown in the default one.
    if (selectedIds_.size() != 1 && document)
        currency = document->currencies->defaultCurrency();
    // The set is ordered, so of accounts 7 and 3 the user's default becomes 3. An empty selection
    // leaves the earlier default in place.
    if (!working.empty() && document)
        if (auto user = std::dynamic_pointer_cast<moxel::User>(document->storage->currentUser()))
            user->defaultAccount = *working.begin();
    if (currencyPicker_) {
        // A hand-picked currency survives a report of the same accounts. If {3} is reported and
        // the user picks another currency, a refill that reports {3} again keeps it, while
        // choosing {5} drops the pick and takes the currency of account 5.
        const bool keep = currencyPicked_ && currencyPicker_->Currency.id() != 0 &&
                          working == reportedIds_;
        if (!keep) {
            currencyPicked_ = false;
            // A picker exists only together with a document, as SetDocument makes it, so document
            // is not tested here.
            currencyPicker_->Currency = document->currencies->get(currency);
            currencyPicker_->UpdateText();
            reportedIds_ = working;
        }
    } else {
        reportedIds_ = working;
    }
    // When the pick was kept, reportedIds_ already equals the working set, so the callback gets
    // the current accounts either way.
    if (onChange_)
        onChange_(reportedIds_, CurrencyId());
    UpdateActions();
}

// Reports the same accounts under another currency. The flag is what stops Reload and
// NotifySelection from putting the account's own currency back.
void TFrameAccounts::OnCurrencyChanged(int64_t currencyId) {
    currencyPicked_ = true;
    if (onChange_)
        onChange_(reportedIds_, currencyId);
}

// Sets the commands from the focused row and the user's rights. It runs after each reported
// selection and when the document changes; the order inside counts, because later buttons copy the
// state of earlier ones.
void TFrameAccounts::UpdateActions() {
    const moxel::Node* focused = TreeView->focusedRow();
    const bool account = focused && focused->kind == moxel::EntryType::kAccount;
    const TDocument* doc = document.get();
    // Reconciling marks transactions: a user who may not edit them may not reconcile.
    BtReconcile->setEnabled(account && doc &&
                            !doc->isAccessDenied(moxel::Permission::kReconciliation) &&
                            Rights::MayEdit(doc, moxel::Permission::kTransactions));
    BtEdit->setEnabled(account);
    // Reads BtEdit's state, so BtEdit has to be set first. Focus alone is not enough: a row must
    // be selected too, and the focused one must be an account.
    BtDelete->setEnabled(!TreeView->selectedRows().empty() && BtEdit->isEnabled() &&
                         Rights::MayDelete(doc, moxel::Permission::kAccounts));
    BtMenuDelete->setEnabled(BtDelete->isEnabled());
    BtAdd->setEnabled(Rights::MayCreate(doc, moxel::Permission::kAccounts));
    BtMenuAdd->setEnabled(BtAdd->isEnabled());
}

// Counterpart of the expansion lookup in initRow. Only accounts are stored, since other rows are
// always opened.
void TFrameAccounts::SetExpanded(moxel::Node* row, bool expanded) {
    if (!row || !document || row->kind != moxel::EntryType::kAccount)
        return;
    if (auto user = std::dynamic_pointer_cast<moxel::User>(document->storage->currentUser()))
        user->setNodeExpanded(kExpandedKey, row->id, expanded);
}

// Pure geometry, right-aligned to the viewport. For a cell at top 0, height 44, width 300, margin
// 10, a balance of 80 x 16 and a reconciled text 60 wide: the balance goes to (210, 6), the
// reconciled amount to (230, 22), and the name ends at 200. Without the reconciled amount the
// balance is centred in the full height, at y 14.
TFrameAccounts::AmountPlaces TFrameAccounts::PlaceAmounts(QRect cell, int clientWidth, int margin,
                                                          QSize balanceSize,
                                                          QSize reconciledSize,
                                                          bool showReconciled) {
    AmountPlaces places;
    const int height = cell.height();
    // With two amounts the balance is centred in the upper 66 percent of the row, which leaves the
    // lower part for the second one.
    const double h = showReconciled ? height * 0.66 : height;
    places.balance = QPoint(clientWidth - margin - balanceSize.width(),
                            static_cast<int>(cell.top() + 0.5 * (h - balanceSize.height())));
    // QRect's bottom is top + height - 1, hence the added 1; the text then starts at the middle of
    // the row.
    if (showReconciled)
        places.reconciled = QPoint(clientWidth - margin - reconciledSize.width(),
                                   static_cast<int>(cell.bottom() + 1 - 0.5 * height));
    // Two margins: one right of the balance, one between it and the name.
    places.nameRight = clientWidth - 2 * margin - balanceSize.width();
    return places;
}

// Paints account rows and the overall row; for other kinds it draws nothing. Amounts are measured
// and placed before the name, because their width decides how much room the name gets.
void TFrameAccounts::DrawCell(kit::CellPaint& cell) {
    if (!document)
        return;
    QPainter& p = cell.p;
    p.setFont(TreeView->font());
    p.setBrush(Qt::NoBrush);
    const double scale = 1.0;  // Qt's logical pixels: the screen passes scale 1
    const int margin = static_cast<int>(10 * scale);
    const int clientWidth = TreeView->viewport()->width();
    const QFontMetrics metrics(p.font());
    // Selection wins over every other colour, so a negative or dimmed amount in a selected row
    // takes the selected text colour.
    const auto textColor = [&cell](TColor c) {
        return Color(cell.selected ? Utils::SelectedTextColor() : c);
    };
    const moxel::Node& row = cell.row;
    if (row.kind == moxel::EntryType::kAccount) {
        const moxel::Account* account = AccountOf(row);
        // Created with no width; setRight then moves only the right edge, first to the viewport's
        // edge and, once a balance is drawn, back to where the name must end.
        QRect work(static_cast<int>(cell.text.left() - 6 * scale), cell.cell.top(), 0,
                   cell.cell.height());
        work.setRight(clientWidth);
        // An account with a hidden balance draws neither amount nor the missing-rate sign, and its
        // name may use the full width.
        if (account && !account->flags.hideBalance) {
            const double balance = NumberCell(row, moxel::AccountCell::kBalance);
            // The sign is part of the text before it is measured, so alignment and the name's room
            // account for it.
            const QString text = UnknownRatesSign(row) +
                                 document->FormatMoney(balance, account->currencyId,
                                                       moxel::Currencies::Symbol::kShown);
            QString reconciledText;
            if (showReconciled_)
                reconciledText =
                    document->FormatMoney(NumberCell(row, moxel::AccountCell::kReconciledBalance),
                                          account->currencyId, moxel::Currencies::Symbol::kShown);
            const QSize balanceSize(metrics.horizontalAdvance(text), metrics.height());
            const QSize reconciledSize(metrics.horizontalAdvance(reconciledText),
                                       metrics.height());
            const AmountPlaces places = PlaceAmounts(cell.cell, clientWidth, margin, balanceSize,
                                                     reconciledSize, showReconciled_);
            p.setPen(textColor(BalanceColor(balance)));
            p.drawText(QRect(places.balance, balanceSize), Qt::AlignLeft | Qt::AlignTop, text);
            if (showReconciled_) {
                p.setPen(textColor(Utils::DimTextColor()));
                p.drawText(QRect(places.reconciled, reconciledSize), Qt::AlignLeft | Qt::AlignTop,
                           reconciledText);
            }
            work.setRight(places.nameRight);
        }
        p.setPen(textColor(Utils::TextColor()));
        Utils::DrawEntryCell(p, work, static_cast<int>(24 * scale),
                             account ? account->iconValue : 0,
                             QString::fromStdString(moxel::RowCells::DisplayName(row)), row.id,
                             account ? QString::fromStdString(account->comment) : QString(),
                             false);
        return;
    }
    if (row.kind == moxel::RowKind::kOverallBalance) {
        const QRect work(0, cell.cell.top(), clientWidth, cell.cell.height());
        const double total = NumberCell(row, moxel::AccountCell::kBalance);
        const moxel::Account* account = AccountOf(row);
        const QString text = UnknownRatesSign(row) +
                             document->FormatMoney(total, account ? account->currencyId : 0,
                                                   moxel::Currencies::Symbol::kShown);
        const int width = metrics.horizontalAdvance(text);
        const QString caption = QString::fromStdString(row.name);
        // The caption is no name to be cut short: where the balance leaves it too little room,
        // the balance goes on a line of its own under it.
        const bool stacked = metrics.horizontalAdvance(caption) > clientWidth - 3 * margin - width;
        // For a viewport 200 wide, margin 10, and a balance and a caption of 90 each, the caption
        // has 200 - 30 - 90 = 80 and does not fit, so two lines are used. With text 16 high in a
        // row of 44 they start at 6 and 22, and the caption's room grows to 180.
        const int lines = stacked ? 2 : 1;
        const int y = work.top() + (work.height() - lines * metrics.height()) / 2;
        const int captionRoom =
            stacked ? clientWidth - 2 * margin : clientWidth - 3 * margin - width;
        p.setPen(textColor(BalanceColor(total)));
        p.drawText(QRect(clientWidth - margin - width, y + (lines - 1) * metrics.height(), width,
                         metrics.height()),
                   Qt::AlignLeft | Qt::AlignTop, text);
        p.setPen(textColor(Utils::TextColor()));
        p.drawText(QRect(margin, y, captionRoom, metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                   metrics.elidedText(caption, Qt::ElideRight, captionRoom));
    }
}

// Zero counts as not negative and takes the normal text colour.
TColor TFrameAccounts::BalanceColor(double balance) {
    return balance < 0 ? Utils::NegativeColor() : Utils::TextColor();
}

// The amount is the period balance cell, not the one DrawCell paints, and is labelled with the
// interval's last day. A row without an account entry is formatted with currency 0. Missing rates
// add a line of their own.
QString TFrameAccounts::RowHint(const moxel::Node& row) const {
    if (!document)
        return QString();
    const moxel::Account* account = AccountOf(row);
    // The name first: a long one is cut before the balance in its row.
    QString hint = QString::fromStdString(moxel::RowCells::DisplayName(row)) + u'\n' +
                   Tr(5002, "Balance") + QStringLiteral(" (") +
                   document->FormatDate(moxel::DayTime{document->interval.endDay(), 0}) +
                   QStringLiteral("): ") +
                   document->FormatMoney(NumberCell(row, moxel::AccountCell::kPeriodBalance),
                                         account ? account->currencyId : 0,
                                         moxel::Currencies::Symbol::kShown);
    if (const auto unknown = unknownRates_.find(row.id); unknown != unknownRates_.end())
        hint += u'\n' + MissingRates::Hint(unknown->second);
    return hint;
}

// Empty for a row with all its rates known, so callers can put it before the amount
// unconditionally.
QString TFrameAccounts::UnknownRatesSign(const moxel::Node& row) const {
    return unknownRates_.count(row.id) != 0 ? MissingRates::Sign() : QString();
}
