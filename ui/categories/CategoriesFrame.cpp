/*
 * Shows one of five lists (categories, payees, family members, projects or tags) as a tree with
 * figures for the period, with search, a favorites filter and editing in place. Rows take one
 * path: Reload has them built through build_, ShowRows fills their cells and keeps them in root_,
 * and FillTree filters them and hands them to the view. The search box and the favorites switch
 * enter at FillTree, so they build nothing anew. Selection and focus are remembered as ids,
 * because a reload replaces the row objects. Reload does nothing until SetDocument has supplied a
 * document.
 */
#include "ui/categories/CategoriesFrame.h"

#include <QActionGroup>
#include <QCollator>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStringList>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "accounts/Accounts.h"
#include "accounts/Categories.h"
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
#include "ui/currencies/MissingRates.h"
#include "ui/translation/TranslationButton.h"
#include "ui/treeview/TreeViewHelper.h"

namespace {

const QString kContext = QStringLiteral("Categories");
// The panel above the list, as high as its buttons with captions beside their pictures.
constexpr int kTopPanelHeight = 40;
// The user's id set that remembers expanded rows of all five lists.
constexpr int32_t kExpandedKey = -4;

QString Tr(uint32_t id, const char* english) {
    return Localization::Translate(kContext, id, QString::fromUtf8(english));
}

// Names compare by the user's locale, ignoring case; equal names keep their order.
int CompareNames(std::string_view a, std::string_view b) {
    // Each thread has its own collator, because a QCollator must not be used by several threads at
    // once and making one per comparison would slow down sorting.
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        // Digits compare as characters, so "Item 10" comes before "Item 2".
        c.setNumericMode(false);
        return c;
    }();
    // The length is passed along because a string_view need not end with a zero byte.
    return collator.compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                            QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
}

// The tag does three jobs: it names the column in the view, is the key of its cells in a row, and
// is the number of its caption's text in ApplyTexts. `visible` is the state before the saved
// column settings are restored.
struct Column {
    int tag;
    const char* caption;
    bool right;
    bool visible;
};
constexpr Column kColumns[] = {{9, "Name", false, true},       {403, "Amount", true, true},
                               {410, "%", true, true},         {402, "Quantity", true, true},
                               {405, "Comment", false, false}, {23007, "Total", true, true},
                               {98, "Favorites", false, false}};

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

}  // namespace

TFrameCategories::TFrameCategories(QWidget* owner) : QWidget(owner) {
    setObjectName("FrameCategories");
    // FillTree dereferences root_, and typing in the search box can call it before a document is
    // set, so there is an empty root from the start.
    root_ = std::make_shared<moxel::Node>(0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    TopPanel = new QWidget(this);
    TopPanel->setObjectName("TopPanel");
    TopPanel->setFixedHeight(kTopPanelHeight);
    auto* top = new QHBoxLayout(TopPanel);
    top->setContentsMargins(0, 0, 6, 0);
    SettingsToolBar = new QToolBar(TopPanel);
    SettingsToolBar->setObjectName("SettingsToolBar");
    SettingsToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ViewMenu = new QMenu(this);
    ViewMenu->setObjectName("ViewMenu");
    BtFavorites = ViewMenu->addAction("Favorites");
    BtFavorites->setObjectName("BtFavorites");
    BtFavorites->setCheckable(true);
    BtView = new QToolButton(SettingsToolBar);
    BtView->setObjectName("BtView");
    BtView->setText("View");
    BtView->setIcon(TFormResources::Image("tune"));
    BtView->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    BtView->setPopupMode(QToolButton::InstantPopup);
    BtView->setMenu(ViewMenu);
    SettingsToolBar->addWidget(BtView);
    SettingsToolBar->addSeparator();
    ListButtons = new QActionGroup(this);
    // Checking one list button unchecks the previous one, which SetDirectoryKind relies on.
    ListButtons->setExclusive(true);
    const auto listButton = [this](const char* name, const char* caption, const char* image,
                                   int64_t kind) {
        QAction* action = SettingsToolBar->addAction(TFormResources::Image(image), caption);
        action->setObjectName(name);
        action->setCheckable(true);
        // The kind stored here lets SetDirectoryKind find the button that belongs to a list.
        action->setData(QVariant::fromValue<qlonglong>(kind));
        ListButtons->addAction(action);
        // Connected to triggered and not to toggled: setChecked in SetDirectoryKind emits only
        // toggled, so the call does not start itself again.
        connect(action, &QAction::triggered, this, [this, kind] { SetDirectoryKind(kind); });
        return action;
    };
    BtCategories = listButton("BtCategories", "Categories", "categories-small", 4);
    BtPayees = listButton("BtPayees", "Payees", "payee", 7);
    BtFamily = listButton("BtFamily", "Family members", "family", 6);
    BtProjects = listButton("BtProjects", "Projects", "project", 11);
    BtTags = listButton("BtTags", "Tags", "tag", 5);
    BtCategories->setChecked(true);
    top->addWidget(SettingsToolBar);
    top->addStretch();
    EdSearch = new kit::ButtonedEdit(TopPanel);
    EdSearch->setObjectName("EdSearch");
    EdSearch->setFixedWidth(150);
    EdSearch->setLeftButton("search", false);
    EdSearch->setRightButton("clear", false);
    top->addWidget(EdSearch);
    layout->addWidget(TopPanel);
    // The panel's resizes are watched in eventFilter, where the tool bar is fitted to the new
    // width.
    TopPanel->installEventFilter(this);

    TreeView = new kit::NodeTreeView(this);
    TreeView->setObjectName("TreeView");
    FormParts::MarkMainList(*TreeView);
    for (const Column& c : kColumns)
        TreeView->columns().add({c.tag, c.caption,
                                 (c.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, 50,
                                 c.visible});
    TreeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A child of the viewport, so that the note lies in the empty area where rows would be.
    LbEmpty = new QLabel(TreeView->viewport());
    LbEmpty->setObjectName("LbEmpty");
    LbEmpty->setWordWrap(true);
    LbEmpty->setAlignment(Qt::AlignCenter);
    LbEmpty->setForegroundRole(QPalette::PlaceholderText);
    // Clicks, right clicks and drops on the note go through to the tree beneath it, so an empty
    // list still offers its menu.
    LbEmpty->setAttribute(Qt::WA_TransparentForMouseEvents);
    LbEmpty->hide();
    auto* emptyPlace = new QVBoxLayout(TreeView->viewport());
    emptyPlace->setContentsMargins(12, 24, 12, 12);
    emptyPlace->addWidget(LbEmpty, 0, Qt::AlignTop);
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
    TreeView->setSortColumn(9, moxel::SortOrder::kAscending);
    auto& hooks = TreeView->hooks();
    // Gives each row its state back when the tree is filled: expanded from the user's saved set,
    // selected and focused from the ids kept by TreeViewChange. A focusId_ of 0 means no focus, so
    // a row with id 0 is not focused by it.
    hooks.initRow = [this](moxel::Node& row) {
        kit::RowInit init;
        if (document && document->storage)
            if (auto user =
                    std::dynamic_pointer_cast<moxel::User>(document->storage->currentUser()))
                init.expanded = user->isNodeExpanded(kExpandedKey, row.id);
        init.selected = selectedIds_.count(row.id) != 0;
        init.focused = focusId_ != 0 && focusId_ == row.id;
        return init;
    };
    hooks.paintCell = [this](kit::CellPaint& cell) { DrawCell(cell); };
    // Gives the cell's text whole, since a column may be too narrow for it. An amount converted
    // without a rate also gets the sign and the currency pairs that lack one.
    hooks.hint = [this](moxel::Node& row, int tag) {
        const auto cell = row.textCells.find(tag);
        if (cell == row.textCells.end())
            return QString();
        const QString text = QString::fromUtf8((*cell).second.text.view());
        const uint32_t withoutRate = WithoutRate(row, tag);
        // An empty text gets no warning even if the row carries marks: there is no figure to
        // explain.
        if (!document || withoutRate == 0 || text.isEmpty())
            return text;
        QStringList pairs;
        for (int64_t currency : document->currencies->missingRateCurrencies(withoutRate))
            pairs << MissingRates::PairName(*document, currency, DisplayCurrency);
        return MissingRates::Sign() + text + u'\n' + MissingRates::Hint(pairs);
    };
    hooks.canEdit = [this](moxel::Node& row, int tag) {
        return TTreeViewHelper::CanEdit(document, row, tag);
    };
    hooks.createEditor = [this](moxel::Node& row, int column) -> std::unique_ptr<kit::EditLink> {
        if (!document)
            return nullptr;
        // Kept in a member because the helper has to live on after this function returns its link.
        // The next edit replaces it.
        editHelper_ = std::make_shared<TTreeViewHelper>(document, *TreeView, row, column);
        return editHelper_->TakeLink();
    };
    // A drop changes the books: none for a user who may change nothing.
    hooks.dragAllowed = [this] { return Rights::MayChange(document.get()); };
    // Only the page's own tree: a drag from another list must not re-parent its entries here.
    hooks.dragOver = [this](const kit::DropInfo& drop) {
        return drop.source == TreeView && Rights::MayChange(document.get());
    };
    hooks.drop = [this](kit::DropInfo& drop) { TreeViewDragDrop(drop); };
    connect(TreeView, &kit::NodeTreeView::selectionChangedDelayed, this,
            &TFrameCategories::TreeViewChange);
    connect(TreeView, &kit::NodeTreeView::rowExpanded, this,
            [this](moxel::Node* row) { SetExpanded(row, true); });
    connect(TreeView, &kit::NodeTreeView::rowCollapsed, this,
            [this](moxel::Node* row) { SetExpanded(row, false); });
    // A column shown anew needs its cells: the host reloads on the notification.
    connect(TreeView, &kit::NodeTreeView::columnVisibilityChanged, this,
            [] { TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged); });
    connect(TreeView, &QAbstractItemView::doubleClicked, this, &TFrameCategories::TreeViewDblClick);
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
    // The second function reads the document when it is called, so the button follows a later
    // SetDocument.
    BtTranslation = TranslationButton::New(
        BottomPanel, kContext, [this] { ApplyTexts(); }, [this] { return document; });
    BtTranslation->setFixedSize(25, 25);
    bottom->addWidget(BtAdd);
    bottom->addWidget(BtDelete);
    bottom->addStretch();
    bottom->addWidget(BtTranslation);
    bottom->addWidget(BtExport);
    layout->addWidget(BottomPanel);

    ContextMenu = new QMenu(this);
    ContextMenu->setObjectName("ContextMenu");
    const auto item = [this](const char* name, const char* caption) {
        QAction* action = ContextMenu->addAction(caption);
        action->setObjectName(name);
        return action;
    };
    BtShowTransactions = item("BtShowTransactions", "Transactions");
    BtMoveToRoot = item("BtMoveToRoot", "Move to root");
    ContextMenu->addSeparator();
    BtExpand = item("BtExpand", "Expand");
    BtCollapse = item("BtCollapse", "Collapse");
    ContextMenu->addSeparator();
    BtMenuAdd = item("BtMenuAdd", "Add");
    BtEdit = item("BtEdit", "Edit");
    BtMenuDelete = item("BtMenuDelete", "Delete");
    BtMenuAdd->setShortcut(QKeySequence(Qt::Key_Insert));
    BtMenuDelete->setShortcut(QKeySequence::Delete);
    BtEdit->setShortcut(QKeySequence(Qt::Key_F2));
    // The tree's own keys, which work without the menu and ahead of the main menu's.
    for (QAction* action : {BtMenuAdd, BtEdit, BtMenuDelete})
        action->setShortcutContext(Qt::WidgetShortcut);
    kit::ownKeys(TreeView, {BtMenuAdd, BtEdit, BtMenuDelete});
    // A scroll area reports this position in its viewport's coordinates, so it is mapped from the
    // viewport. Mapping from the tree itself would shift the menu by the height of the header.
    connect(TreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        ContextMenu->popup(TreeView->viewport()->mapToGlobal(pos));
    });

    connect(BtAdd, &QToolButton::clicked, this, &TFrameCategories::BtAddClick);
    connect(BtDelete, &QToolButton::clicked, this, &TFrameCategories::BtDeleteClick);
    connect(BtExport, &QToolButton::clicked, this, &TFrameCategories::BtExportClick);
    connect(BtShowTransactions, &QAction::triggered, this,
            &TFrameCategories::BtShowTransactionsClick);
    connect(BtMoveToRoot, &QAction::triggered, this, &TFrameCategories::BtMoveToRootClick);
    connect(BtExpand, &QAction::triggered, this, &TFrameCategories::BtExpandClick);
    connect(BtCollapse, &QAction::triggered, this, &TFrameCategories::BtCollapseClick);
    connect(BtMenuAdd, &QAction::triggered, this, &TFrameCategories::BtMenuAddClick);
    connect(BtEdit, &QAction::triggered, this, &TFrameCategories::BtEditClick);
    connect(BtMenuDelete, &QAction::triggered, this, &TFrameCategories::BtDeleteClick);
    connect(BtFavorites, &QAction::triggered, this, &TFrameCategories::BtFavoritesClick);
    // Each keystroke filters the rows already loaded. The clear button shows only while there is
    // text to clear.
    connect(EdSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        EdSearch->setRightButton("clear", !text.isEmpty());
        FillTree();
    });
    // Clearing changes the text, so the handler above refills the tree and nothing more is needed
    // here.
    connect(EdSearch, &kit::ButtonedEdit::rightButtonClicked, this, [this] { EdSearch->clear(); });

    // Comes after all widgets are made: it sets texts on nearly all of them, and FitToolBar
    // measures the panel against the search box.
    ApplyTexts();
    UpdateButtons();
    setVisible(false);
}

TFrameCategories::~TFrameCategories() = default;

// Switches the page to another document, or to none, and leaves the tree empty: rows appear with
// the next Reload. A null document still clears the old rows and updates the buttons before the
// method returns.
void TFrameCategories::SetDocument(std::shared_ptr<TDocument> doc) {
    // Cancelled first, so that a build for the previous document does not deliver its rows to the
    // new one.
    build_.cancel();
    EdSearch->setLeftButton("search", true);
    // A fresh root takes the old document's rows out of the view at once and does not leave them
    // until the next reload.
    root_ = std::make_shared<moxel::Node>(0, 0);
    TreeView->setRoot(root_);
    document = std::move(doc);
    UpdateButtons();
    if (!document)
        return;
    // A starting value that lasts until SetFilter brings the currency to show.
    DisplayCurrency = document->currencies->defaultCurrency();
    kit::IniFile& ini = AppSettings::GetIniFile();
    // BtFavoritesClick writes 1 or 0 under this name. A missing value reads as 0, which shows all
    // entries.
    BtFavorites->setChecked(AppSettings::ReadInteger(ini, QString::fromLatin1(kSection),
                                                     QStringLiteral("ShowFavorites"), 0) == 1);
    TreeView->columnState().restore(ini, QString::fromLatin1(kSection), {9, true, 200, 100});
}

void TFrameCategories::SetFilter(const moxel::FilterList& filter, int64_t currency) {
    // The caller may pass the page's own Filter; there is nothing to copy then.
    if (&filter != &Filter)
        Filter = filter;
    DisplayCurrency = currency;
    Reload();
}

void TFrameCategories::Reload() {
    if (!document)
        return;
    kit::WaitCursor wait;
    // The build takes the read lock itself and may run on any thread.
    build_.start<std::shared_ptr<moxel::Node>>(
        *document,
        [document = document, kind = kind_, currency = DisplayCurrency,
         first = document->interval.startDay(), last = document->interval.endDay(),
         filter = Filter] {
            // The build works on copies taken when it was started, so a change of list, filter or
            // period on the page does not reach it midway. Page members must not be read here, as
            // this can run on another thread. The captured pointer keeps the document alive until
            // the build is done.
            return document->categories->BuildCategoryRows(kind, currency, first, last, filter);
        },
        [this](std::shared_ptr<moxel::Node>&& root) { ShowRows(std::move(root)); });
}

void TFrameCategories::ShowRows(std::shared_ptr<moxel::Node> root) {
    // The document is tested again, because it can change between the start of a build and its
    // result.
    if (!document || !root)
        return;
    // Cells are made for visible columns only. This is why showing a hidden column asks for a
    // reload: its cells do not exist yet.
    const std::set<int> tags = TreeView->columns().visibleTags();
    const moxel::RowCells::Collections collections{document->settings, document->currencies,
                                                   document->accounts, document->categories};
    moxel::RowCells::Fill(*root, tags, document->storage, collections, DisplayCurrency);
    // The old rows stay in root_ until the new ones have their cells, so FillTree never gets a
    // half-filled tree from here.
    root_ = std::move(root);
    FillTree();
}

// Brings the loaded rows into the view under the current search text and favorites switch. The
// order counts: rows are filtered before the view takes them, and the columns are fitted to the
// rows that are left.
void TFrameCategories::FillTree() {
    Utils::FilterRowsByText(
        *root_, EdSearch->text(), moxel::EntryType::kCategory,
        BtFavorites->isChecked() ? moxel::Favourites::kOnly : moxel::Favourites::kAll);
    TreeView->setRoot(root_);
    // Figures shown whole, also with the sign of a conversion without a rate; the name gives
    // back the room beyond the list's width (a long one is whole in its hint).
    kit::fitColumnsToContents(*TreeView, moxel::ColumnTag::kName);
    UpdateEmptyNote();
    // The remembered ids change here only if no row is selected any more. With ids 5 and 8
    // selected and a search that leaves only 8, both are kept, so 5 can be selected again once the
    // search is cleared. If both vanish, the memory is updated to what the tree now holds.
    if (TreeView->selectedRows().empty()) {
        moxel::Node* focused = TreeView->focusedRow();
        focusId_ = focused ? focused->id : 0;
        TTreeViewHelper::GetSelectedIds(*TreeView, selectedIds_);
    }
    UpdateButtons();
}

void TFrameCategories::UpdateButtons() {
    const bool selected = !TreeView->selectedRows().empty();
    // Null until a document is set, as in the constructor's call; the functions of Rights get it
    // as it is.
    const TDocument* doc = document.get();
    BtEdit->setEnabled(selected);
    BtDelete->setEnabled(selected && Rights::MayDelete(doc, moxel::Permission::kCategories));
    BtShowTransactions->setEnabled(selected);
    BtMoveToRoot->setEnabled(selected && Rights::MayEdit(doc, moxel::Permission::kCategories));
    // The menu actions copy the state of their buttons, so selection and rights are tested in one
    // place. The button has to be set before it is copied. A disabled action also stops its
    // shortcut key.
    BtMenuDelete->setEnabled(BtDelete->isEnabled());
    BtAdd->setEnabled(Rights::MayCreate(doc, moxel::Permission::kCategories));
    BtMenuAdd->setEnabled(BtAdd->isEnabled());
    Rights::EnableExport(doc, {BtExport});
}

// Stores focus and selection as ids, which initRow uses to mark the same entries in the new rows
// after a reload.
void TFrameCategories::TreeViewChange() {
    moxel::Node* focused = TreeView->focusedRow();
    focusId_ = focused ? focused->id : 0;
    TTreeViewHelper::GetSelectedIds(*TreeView, selectedIds_);
    UpdateButtons();
}

void TFrameCategories::SetExpanded(moxel::Node* row, bool expanded) {
    if (!row || !document || !document->storage)
        return;
    // Remembered for the current user and read back in initRow. The five lists share one set under
    // kExpandedKey, so a row is found by its id alone, whatever list it is in. Without a current
    // user of this type nothing is stored.
    if (auto user = std::dynamic_pointer_cast<moxel::User>(document->storage->currentUser()))
        user->setNodeExpanded(kExpandedKey, row->id, expanded);
}

// Switches the list, whether a button or other code asks for it. A kind without a button leaves
// the checked button as it was, but is still loaded.
void TFrameCategories::SetDirectoryKind(int64_t kind) {
    for (QAction* action : ListButtons->actions())
        if (action->data().toLongLong() == kind)
            action->setChecked(true);
    // Set before Reload, which copies it into the build.
    kind_ = kind;
    Reload();
}

void TFrameCategories::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, "Translation"));
    BtShowTransactions->setText(Tr(1011, "Transactions"));
    BtMoveToRoot->setText(Tr(23034, "Move to root"));
    BtMenuAdd->setText(Tr(4, "Add"));
    BtEdit->setText(Tr(5, "Edit"));
    BtMenuDelete->setText(Tr(6, "Delete"));
    BtAdd->setToolTip(Tr(4, "Add"));
    BtDelete->setToolTip(Tr(6, "Delete"));
    BtCategories->setText(Tr(1007, "Categories"));
    BtPayees->setText(Tr(33004, "Payees"));
    BtFamily->setText(Tr(7005, "Family members"));
    BtProjects->setText(Tr(57, "Projects"));
    BtTags->setText(Tr(408, "Tags"));
    EdSearch->setPlaceholderText(Tr(23013, "Search"));
    EdSearch->setAccessibleName(EdSearch->placeholderText());
    BtExport->setToolTip(Tr(1062, "Export"));
    BtView->setText(Tr(12010, "View"));
    BtFavorites->setText(Tr(98, "Favorites"));
    BtExpand->setText(Tr(23014, "Expand"));
    BtCollapse->setText(Tr(23015, "Collapse"));
    // These buttons show only a picture, so a screen reader gets their hint as a name. The loop
    // has to follow the setToolTip calls above.
    for (QToolButton* button : {BtAdd, BtDelete, BtExport})
        button->setAccessibleName(button->toolTip());
    for (int i = 0; i < TreeView->columns().count(); ++i) {
        const kit::ColumnSpec& column = TreeView->columns().at(i);
        // The tag doubles as the number of the text: the column with tag 403 asks for text 403.
        TreeView->columns().setCaption(
            column.tag, Tr(static_cast<uint32_t>(column.tag), column.caption.toUtf8().constData()));
    }
    // The font size comes before the fitting, because the bar's width depends on it, and after the
    // texts, whose lengths the fitting measures.
    FormParts::ApplyFontSize(*this);
    FitToolBar();
    UpdateEmptyNote();
}

void TFrameCategories::UpdateEmptyNote() {
    QString note;
    if (document && TreeView->nodes().rowCount() == 0) {
        // The search text is tested before the favorites switch, so with both active the note
        // names the search. The last note is left for a list that is empty without either filter.
        if (!EdSearch->text().isEmpty())
            note = Tr(67090, "Nothing in this list matches \"%1\".").arg(EdSearch->text());
        else if (BtFavorites->isChecked())
            note = Tr(67091, "No entry of this list is marked as a favorite (View > Favorites).");
        else
            note = Tr(67092, "This list has no entries yet: the + button below adds one.");
    }
    LbEmpty->setText(note);
    LbEmpty->setVisible(!note.isEmpty());
}

void TFrameCategories::Print() {
    if (auto job = kit::PrintJob::toDefaultPrinter(this))
        kit::printTree(*TreeView, *job);
}

TColor TFrameCategories::CellColor(const moxel::Node& row, int tag) {
    const auto number = [&row](int t) {
        // A missing cell counts as 0, so a row without figures needs no special case below.
        const auto cell = row.numberCells.find(t);
        return cell == row.numberCells.end() ? 0.0 : (*cell).second;
    };
    // The percentage follows the sign of the amount, so the two cells of a row always have the
    // same colour. An amount of 0 or less keeps the text colour.
    if (tag == 403 || tag == 410)
        return number(403) > 0 ? Utils::PositiveColor() : Utils::TextColor();
    if (tag == 23007)
        return number(23007) < 0 ? Utils::NegativeColor() : Utils::PositiveColor();
    return Utils::TextColor();
}

// Returns the marks that tell which currencies of a figure had no rate, or 0 if there are none.
// Only the amount and the total have such marks; the other columns give 0 without a lookup.
uint32_t TFrameCategories::WithoutRate(const moxel::Node& row, int tag) {
    namespace K = moxel::CategoryCell;
    const int32_t marks = tag == K::kAmount  ? K::kAmountWithoutRate
                          : tag == K::kTotal ? K::kTotalWithoutRate
                                             : 0;
    const double* cell = marks != 0 ? row.numberCells.get(marks) : nullptr;
    // The marks are stored in a number cell as a double, which holds every 32-bit whole number
    // exactly, so the cast brings them back unchanged.
    return cell ? static_cast<uint32_t>(*cell) : 0;
}

// Translates the kind of a list into the number a filter uses for it. The two orders differ:
// payees are 7 as a list and 3 in a filter, tags 5 and 4. An unknown kind is treated like
// categories and gives 1.
int32_t TFrameCategories::FilterKindOf(int64_t directoryKind) {
    switch (directoryKind) {
        case 4:
            return 1;
        case 6:
            return 2;
        case 7:
            return 3;
        case 5:
            return 4;
        case 11:
            return 5;
        default:
            return 1;
    }
}

void TFrameCategories::DrawCell(kit::CellPaint& cell) {
    QPainter& p = cell.p;
    p.setFont(TreeView->font());
    p.setBrush(Qt::NoBrush);
    // The selection's text colour overrides the colour of the figure, which might be unreadable on
    // the selected background.
    p.setPen(Color(cell.selected ? Utils::SelectedTextColor() : CellColor(cell.row, cell.tag)));
    // A favorite shows a star instead of text. Other rows go on to the lookup below and stay blank
    // if they have no cell for this column.
    if (cell.tag == 98 && cell.row.kind == moxel::EntryType::kCategory && cell.row.favorite) {
        TFormResources::Image("star-filled").paint(&p, Utils::IconRect(cell.text, 18));
        return;
    }
    const auto text = cell.row.textCells.find(cell.tag);
    if (text == cell.row.textCells.end())
        return;
    const moxel::TextCell& value = (*text).second;
    // A cell that stands for an entry is drawn with its icon and returns here, so the sign for a
    // missing rate goes only on cells drawn as plain text.
    if (value.kind() == moxel::TextCell::kEntry) {
        Utils::DrawEntryCell(p, cell.text, 18, value.icon(), QString::fromUtf8(value.text.view()),
                             value.entryId(), QString(), cell.selected);
        return;
    }
    QString shown = QString::fromUtf8(value.text.view());
    // The sign goes before the figure at paint time and the cell's own text stays as it is. An
    // empty cell gets none, so the sign never stands alone.
    if (!shown.isEmpty() && WithoutRate(cell.row, cell.tag) != 0)
        shown.prepend(MissingRates::Sign());
    Utils::DrawImageText(
        p, cell.text, shown,
        cell.align & Qt::AlignRight ? kit::TextAlignment::kRight : kit::TextAlignment::kLeft,
        nullptr, QString());
}

void TFrameCategories::BtExpandClick() {
    // With nothing selected or focused the command applies to the whole tree, otherwise to the
    // focused row and everything below it.
    if (TreeView->selectedRows().empty() || !TreeView->focusedRow()) {
        TreeView->expandAll();
        return;
    }
    TreeView->expandRecursively(TreeView->currentIndex());
}

void TFrameCategories::BtCollapseClick() {
    if (TreeView->selectedRows().empty() || !TreeView->focusedRow()) {
        TreeView->collapseAll();
        return;
    }
    const QModelIndex index = TreeView->currentIndex();
    // QTreeView can expand a branch recursively but has no matching call to collapse one, so the
    // branch is walked with a stack. Collapsing the top row alone would leave its descendants
    // expanded, and they would show again as soon as it is opened.
    std::vector<QModelIndex> pending{index};
    while (!pending.empty()) {
        const QModelIndex at = pending.back();
        pending.pop_back();
        TreeView->collapse(at);
        // The children are read from the model, so they are found even though their parent has
        // just been collapsed.
        for (int i = 0; i < TreeView->model()->rowCount(at); ++i)
            pending.push_back(TreeView->model()->index(i, 0, at));
    }
}

void TFrameCategories::BtFavoritesClick() {
    AppSettings::WriteInteger(AppSettings::GetIniFile(), QString::fromLatin1(kSection),
                              QStringLiteral("ShowFavorites"), BtFavorites->isChecked() ? 1 : 0);
    // The loaded rows hold favorites and others alike, so filtering them again is enough and no
    // reload is needed.
    FillTree();
}

bool TFrameCategories::eventFilter(QObject* watched, QEvent* e) {
    // FitToolBar may change the panel's height and so cause another resize. That second pass sees
    // the same width and arrives at the same height, so it ends there.
    if (watched == TopPanel && e->type() == QEvent::Resize)
        FitToolBar();
    return QWidget::eventFilter(watched, e);
}

void TFrameCategories::FitToolBar() {
    const QLayout* row = TopPanel->layout();
    const QMargins margins = row->contentsMargins();
    // The room for the bar is the panel's width less margins, search box and two gaps. With a
    // panel of 800, a right margin of 6, a search box of 150 and gaps of 6 it is 800 - 6 - 150 -
    // 12 = 632. A layout can report a negative spacing, which counts as 0 here.
    const int room = TopPanel->width() - margins.left() - margins.right() - EdSearch->width() -
                     2 * std::max(0, row->spacing());
    // Captions beside their pictures, else under them (narrower), else pictures alone with the
    // captions in their hints.
    for (const Qt::ToolButtonStyle style :
         {Qt::ToolButtonTextBesideIcon, Qt::ToolButtonTextUnderIcon, Qt::ToolButtonIconOnly}) {
        SettingsToolBar->setToolButtonStyle(style);
        // Drops the cached size, so that the hint below is measured for the style just set.
        SettingsToolBar->layout()->invalidate();
        // The first style that fits is kept. If none does, the loop ends with pictures alone, the
        // narrowest, still in place.
        if (SettingsToolBar->sizeHint().width() <= room)
            break;
    }
    // The panel is as high as the bar's captions under their pictures need.
    TopPanel->setFixedHeight(std::max(kTopPanelHeight, SettingsToolBar->sizeHint().height() +
                                                           margins.top() + margins.bottom()));
}

bool TFrameCategories::event(QEvent* e) {
    // Events come while the constructor has not made the list and the search box yet.
    if (!TreeView || !EdSearch)
        return QWidget::event(e);
    // Edit actions are offered to the helper first. An event it does not take goes on to
    // QWidget::event, without which the widget would lose its normal handling.
    return FormParts::RunEditAction(e, *TreeView, *EdSearch,
                                    {[this] { BtAddClick(); }, [this] { BtEditClick(); },
                                     [this] { BtDeleteClick(); }}) ||
           QWidget::event(e);
}
