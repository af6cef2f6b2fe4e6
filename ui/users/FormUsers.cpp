/*
 * Shows the book's users as a tree and lets them be added, edited, moved and deleted. Reload
 * builds the tree from the document and fills its cells, FillTree applies the search text and
 * hands the tree to the view, and UpdateMenuState notes the focus and selection and enables the
 * commands. The noted ids let a rebuilt tree come up with the same rows focused and selected.
 * Changes go through the user editor or UserChanges, and a view refresh set up in Execute calls
 * Reload when data changes. The document is null until Execute sets it.
 */
#include "ui/users/FormUsers.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "book/Users.h"
#include "kit/ButtonedEdit.h"
#include "kit/ColumnFit.h"
#include "kit/Drawing.h"
#include "kit/IniFile.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/WaitCursor.h"
#include "kit/WindowGeometry.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/RowFilter.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "store/WriteBatch.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/UserChanges.h"
#include "ui/common/ViewRefresh.h"
#include "ui/translation/TranslationButton.h"
#include "ui/treeview/TreeViewHelper.h"
#include "ui/users/FormEditUser.h"

namespace {

const QString kContext = QStringLiteral("Users");

QString translated(uint32_t id, const QString& english) {
    return Localization::Translate(kContext, id, english);
}

// The tags identify the columns, serve as keys into a row's text cells and are also the text ids
// of the captions in ApplyTexts.
constexpr int kName = 46;
constexpr int kComment = 405;
constexpr int kFavorite = 98;

// Whether the built-in user logs in without a password: the login window offers it to anyone who
// opens the book, with every right, whatever rights the other users are given.
bool administratorIsOpen(const TDocument& document) {
    const auto admin = std::dynamic_pointer_cast<const moxel::User>(
        document.storage->getEntry(moxel::EntryType::kUser, moxel::FixedId::kAdministrator));
    // An entry that is missing, or is not a user, makes the cast null and counts as open.
    return !admin || !admin->hasPassword();
}

// Orders two UTF-8 texts without regard to case, so "anna" and "ANNA" compare as 0. The texts are
// decoded first because comparing bytes would not match upper and lower case outside ASCII. The
// result is brought to -1, 0 or 1.
int compareTexts(std::string_view a, std::string_view b) {
    const QString x = QString::fromUtf8(a.data(), qsizetype(a.size()));
    const QString y = QString::fromUtf8(b.data(), qsizetype(b.size()));
    const int c = x.compare(y, Qt::CaseInsensitive);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The button shows an image alone; ApplyTexts supplies the tooltip, which also becomes its
// accessible name.
QToolButton* flatButton(QWidget* parent, const QString& name, const QString& image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(TFormResources::Image(image));
    return button;
}

// Created without a text, since ApplyTexts sets it and sets it again after a translation.
QAction* menuItem(QMenu* menu, const char* name) {
    QAction* item = menu->addAction(QString());
    item->setObjectName(QLatin1String(name));
    return item;
}

}  // namespace

// Builds the widgets and connects them, but loads nothing: there is no document yet. Hooks and
// slots therefore read the document member when they run instead of capturing its value here.
TFormUsers::TFormUsers(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormUsers"));
    setMinimumSize(450, 300);
    TreeView = new kit::NodeTreeView(this);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setDefaultRowHeight(26);
    TreeView->setChangeDelay(100);
    TreeView->setEditDelay(300);
    TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeView->setHeaderMenu(true);
    TreeView->setDragEnabled(true);
    TreeView->setAcceptDrops(true);
    TreeView->setDropIndicatorShown(true);
    TreeView->setDragDropMode(QAbstractItemView::DragDrop);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    TreeView->columns().add(
        {kName, QStringLiteral("Name"), Qt::AlignLeft | Qt::AlignVCenter, 50, true});
    TreeView->columns().add(
        {kComment, QStringLiteral("Comment"), Qt::AlignLeft | Qt::AlignVCenter, 50, true});
    TreeView->columns().add(
        {kFavorite, QStringLiteral("Favorites"), Qt::AlignLeft | Qt::AlignVCenter, 50, false});
    // Rows are compared by their cell in the sorted column, with compareTexts deciding between
    // texts.
    TreeView->setRowOrder(kit::RowOrder{[](const moxel::Node& a, const moxel::Node& b, int tag) {
                                            return moxel::RowCells::Compare(a, b, tag,
                                                                            compareTexts);
                                        },
                                        {},
                                        {}});
    auto& hooks = TreeView->hooks();
    // Gives each row its starting state when a tree is set. Every Reload brings a new tree, so
    // without this hook expansion, selection and focus would be lost at each change of the data.
    hooks.initRow = [this](moxel::Node& row) {
        kit::RowInit init;
        // Which branches are open is remembered in the logged-in user's own record, so two users
        // of one book can each have their own view.
        if (document && document->storage->currentUser())
            if (const auto* user =
                    dynamic_cast<const moxel::User*>(document->storage->currentUser().get()))
                init.expanded = user->isNodeExpanded(moxel::ViewKey::kAccounts, row.id);
        init.selected = selectedIds.count(row.id) > 0;
        // An id of 0 means that no row had the focus, so it must not match a row.
        init.focused = focusedId != 0 && focusedId == row.id;
        return init;
    };
    hooks.paintCell = [](kit::CellPaint& cell) {
        // A row without a cell for this column is left blank. Reload fills cells for the visible
        // columns.
        const auto text = cell.row.textCells.find(cell.tag);
        if (text == cell.row.textCells.end())
            return;
        // This column shows a star for a favourite and nothing otherwise; the cell's text is not
        // drawn.
        if (cell.tag == kFavorite) {
            if (cell.row.favorite)
                TFormResources::Image(QStringLiteral("star-filled"))
                    .paint(&cell.p, Utils::IconRect(cell.text, 18), Qt::AlignLeft);
            return;
        }
        const moxel::TextCell& value = text->second;
        // A cell that refers to an entry is drawn with that entry's icon and id; other cells are
        // plain text that follows the column's alignment.
        if (value.kind() == moxel::TextCell::kEntry)
            Utils::DrawEntryCell(cell.p, cell.text, 18, value.icon(),
                                 QString::fromUtf8(value.text.view()), value.entryId(), QString(),
                                 cell.selected);
        else
            Utils::DrawImageText(cell.p, cell.text, QString::fromUtf8(value.text.view()),
                                 (cell.align & Qt::AlignRight) ? kit::TextAlignment::kRight
                                                               : kit::TextAlignment::kLeft,
                                 nullptr, QString());
    };
    // Returns the cell's whole text, which is how a name cut off by a narrow column can still be
    // read.
    hooks.hint = [](moxel::Node& row, int tag) -> QString {
        const auto text = row.textCells.find(tag);
        return text == row.textCells.end() ? QString()
                                           : QString::fromUtf8(text->second.text.view());
    };
    hooks.canEdit = [this](moxel::Node& row, int tag) {
        return document && TTreeViewHelper::CanEdit(document, row, tag);
    };
    hooks.createEditor = [this](moxel::Node& row, int column) {
        // The helper is kept in a member so that it lives on after this call, while the cell
        // editor is open. The next edit replaces it.
        editHelper = std::make_shared<TTreeViewHelper>(document, *TreeView, row, column);
        return editHelper->TakeLink();
    };
    hooks.dragAllowed = [] { return true; };
    // Rows are accepted from this tree alone; a drag from another widget is refused here and
    // ignored again in the drop hook.
    hooks.dragOver = [this](const kit::DropInfo& drop) { return drop.source == TreeView; };
    hooks.drop = [this](kit::DropInfo& drop) {
        if (drop.source != TreeView)
            return;
        MoveUsers(drop.rows, drop.target);
    };
    // Together with the collapse handler below, this writes the state that initRow reads back.
    // Without a logged-in user nothing is recorded.
    connect(TreeView, &kit::NodeTreeView::rowExpanded, this, [this](moxel::Node* row) {
        if (auto user = std::dynamic_pointer_cast<moxel::User>(document->storage->currentUser()))
            user->setNodeExpanded(moxel::ViewKey::kAccounts, row->id, true);
    });
    connect(TreeView, &kit::NodeTreeView::rowCollapsed, this, [this](moxel::Node* row) {
        if (auto user = std::dynamic_pointer_cast<moxel::User>(document->storage->currentUser()))
            user->setNodeExpanded(moxel::ViewKey::kAccounts, row->id, false);
    });
    connect(TreeView, &kit::NodeTreeView::selectionChangedDelayed, this,
            &TFormUsers::UpdateMenuState);
    connect(TreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TFormUsers::UpdateMenuState);
    // A column that has just been shown has no cells yet, because Reload fills the visible
    // columns; hence a full reload and not just a repaint.
    connect(TreeView, &kit::NodeTreeView::columnVisibilityChanged, this, [this] { Reload(); });
    connect(TreeView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        const moxel::Node* row = TreeView->nodes().row(index);
        // Only a row without visible children opens the editor, so double-clicking a parent does
        // not bring up a dialog.
        if (row && row->visibleChildren.empty())
            BtEditClick();
    });
    // Lets eventFilter see the tree's key presses before the tree handles them.
    TreeView->installEventFilter(this);

    ContextMenu = new QMenu(this);
    ContextMenu->setObjectName(QStringLiteral("ContextMenu"));
    BtMoveToRoot = menuItem(ContextMenu, "BtMoveToRoot");
    ContextMenu->addSeparator();
    BtMenuAdd = menuItem(ContextMenu, "BtMenuAdd");
    BtEdit = menuItem(ContextMenu, "BtEdit");
    BtMenuDelete = menuItem(ContextMenu, "BtMenuDelete");
    connect(BtMoveToRoot, &QAction::triggered, this, &TFormUsers::BtMoveToRootClick);
    connect(BtMenuAdd, &QAction::triggered, this, &TFormUsers::BtAddClick);
    connect(BtEdit, &QAction::triggered, this, &TFormUsers::BtEditClick);
    connect(BtMenuDelete, &QAction::triggered, this, &TFormUsers::BtDeleteClick);
    connect(TreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The selection signal arrives with a delay, so the state is brought up to date before the
        // menu appears.
        UpdateMenuState();
        ContextMenu->popup(TreeView->viewport()->mapToGlobal(at));
    });

    BtAdd = flatButton(this, QStringLiteral("BtAdd"), QStringLiteral("add"));
    BtDelete = flatButton(this, QStringLiteral("BtDelete"), QStringLiteral("remove"));
    BtDelete->setEnabled(false);
    connect(BtAdd, &QToolButton::clicked, this, &TFormUsers::BtAddClick);
    connect(BtDelete, &QToolButton::clicked, this, &TFormUsers::BtDeleteClick);
    BtTranslation = TranslationButton::New(
        this, kContext, [this] { ApplyTexts(); }, [this] { return document; });
    EdSearch = new kit::ButtonedEdit(this);
    EdSearch->setObjectName(QStringLiteral("EdSearch"));
    EdSearch->setLeftButton(QStringLiteral("search"), true);
    EdSearch->setRightButton(QStringLiteral("clear"), false);
    EdSearch->setMaximumWidth(200);
    // Typing filters the tree that is already loaded and does not read the users again. The clear
    // button is shown while there is text.
    connect(EdSearch, &QLineEdit::textChanged, this, [this] {
        EdSearch->setRightButton(QStringLiteral("clear"), !EdSearch->text().isEmpty());
        FillTree();
    });
    // Clearing the field emits textChanged, so the handler above hides the button and shows the
    // full list again.
    connect(EdSearch, &kit::ButtonedEdit::rightButtonClicked, EdSearch, &QLineEdit::clear);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    // Push buttons in a dialog are auto-default, so Enter in the search field could otherwise
    // press Close.
    BtCancel->setAutoDefault(false);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

    ActionUndo = new QAction(this);
    ActionUndo->setObjectName(QStringLiteral("ActionUndo"));
    ActionUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    ActionRedo = new QAction(this);
    ActionRedo->setObjectName(QStringLiteral("ActionRedo"));
    ActionRedo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    // A shortcut works only when its action belongs to a widget; these two appear in no menu or
    // toolbar, so the dialog itself has to hold them.
    addAction(ActionUndo);
    addAction(ActionRedo);
    connect(ActionUndo, &QAction::triggered, this, &TFormUsers::ActionUndoExecute);
    connect(ActionRedo, &QAction::triggered, this, &TFormUsers::ActionRedoExecute);

    auto* bottom = new QHBoxLayout;
    bottom->setObjectName(QStringLiteral("BottomPanel"));
    bottom->setContentsMargins(12, 12, 12, 12);
    bottom->addWidget(BtAdd);
    bottom->addWidget(BtDelete);
    bottom->addWidget(BtTranslation);
    bottom->addWidget(EdSearch, 1);
    bottom->addStretch();
    bottom->addWidget(BtCancel);
    LbOpenAdministrator = new QLabel(this);
    LbOpenAdministrator->setObjectName(QStringLiteral("LbOpenAdministrator"));
    LbOpenAdministrator->setWordWrap(true);
    LbOpenAdministrator->setContentsMargins(12, 8, 12, 4);
    // Hidden until Reload has a document and can tell whether the warning applies.
    LbOpenAdministrator->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(LbOpenAdministrator);
    layout->addWidget(TreeView, 1);
    layout->addLayout(bottom);

    kit::WindowGeometry::restore(*this, AppSettings::GetIniFile(), QString::fromLatin1(kSection),
                                 {500, 400});
    FormParts::ApplyFontSize(*this);
}

TFormUsers::~TFormUsers() = default;

// Called by Execute and again by the translation button, so every text, including the captions and
// the warning, is simply set anew.
void TFormUsers::ApplyTexts() {
    setWindowTitle(translated(1117, QStringLiteral("User accounts")));
    BtAdd->setToolTip(translated(4, QStringLiteral("Add")));
    BtDelete->setToolTip(translated(6, QStringLiteral("Delete")));
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    for (QToolButton* b : {BtAdd, BtDelete}) b->setAccessibleName(b->toolTip());
    EdSearch->setPlaceholderText(translated(23013, QStringLiteral("Search")));
    EdSearch->setAccessibleName(EdSearch->placeholderText());
    BtCancel->setText(translated(8, QStringLiteral("Close")));
    LbOpenAdministrator->setText(translated(
        24020, QStringLiteral("The built-in user Administrator has no password: anyone who opens "
                              "this book can log in as Administrator, with every right.")));
    BtMoveToRoot->setText(translated(23034, QStringLiteral("Move to root")));
    BtMenuAdd->setText(translated(4, QStringLiteral("Add")));
    BtEdit->setText(translated(5, QStringLiteral("Edit")));
    BtMenuDelete->setText(translated(6, QStringLiteral("Delete")));
    for (const auto& [tag, english] : {std::pair<int, const char*>{kName, "Name"},
                                       {kComment, "Comment"},
                                       {kFavorite, "Favorites"}})
        TreeView->columns().setCaption(tag, translated(tag, QLatin1String(english)));
    for (uint32_t id : {640u, 24001u, 24004u}) translated(id, QString());
}

// Runs the window modally over the given document. The order matters: the document has to be set
// and the column state restored before Reload, which needs the document and fills just the columns
// that are visible.
void TFormUsers::Execute(const std::shared_ptr<TDocument>& doc) {
    ApplyTexts();
    document = doc;
    TreeView->columnState().restore(AppSettings::GetIniFile(), QString::fromLatin1(kSection),
                                    {kName, true, 200, 100});
    Reload();
    // While open the list follows every change, once per burst and after an open edit.
    auto* refresh = new TViewRefresh(this, [this] { Reload(); });
    refresh->WaitWhile([this] { return TreeView->isEditing(); });
    refresh->WaitForEdits(TreeView);
    refresh->TakeOver();
    TreeView->setFocus();
    kit::runModal(*this);
    // The geometry of a maximized or minimized window is not stored, so the last normal one stays
    // in the settings.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, AppSettings::GetIniFile(), QString::fromLatin1(kSection));
    refresh->GiveBack();
    // Sent whether or not anything was changed, and after GiveBack, when this window's own refresh
    // has been handed back.
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

// Reads everything afresh: the warning, the tree of users and the cells of the visible columns.
// The old tree is replaced, so a node pointer taken before this call must not be used after it.
void TFormUsers::Reload() {
    if (!document)
        return;
    kit::WaitCursor wait;
    LbOpenAdministrator->setVisible(administratorIsOpen(*document));
    root = document->users->tree(0);
    moxel::RowCells::Fill(
        *root, TreeView->columns().visibleTags(), document->storage,
        {document->settings, document->currencies, document->accounts, document->categories}, 0);
    FillTree();
}

// Runs after each load and at each change of the search text, on the same loaded tree. Before the
// first load there is no root and it does nothing.
void TFormUsers::FillTree() {
    if (!root)
        return;
    Utils::FilterRowsByText(*root, EdSearch->text(), moxel::EntryType::kUser,
                            moxel::Favourites::kAll);
    TreeView->setRoot(root);
    // Names whole where the list has the room; a long one gives way first, whole in its hint.
    kit::fitColumnsToContents(*TreeView, kName);
    // The new tree may have a different focus and selection, for instance when the search has
    // hidden the focused row.
    UpdateMenuState();
}

// False when nobody is logged in. The document is used without a test, so the caller has to make
// sure that there is one.
bool TFormUsers::IsLoggedIn(int64_t id) const {
    const auto& current = document->storage->currentUser();
    return current && current->id() == id;
}

// Has two jobs: it enables the commands and it stores the focus and selection that initRow
// restores after the next reload.
void TFormUsers::UpdateMenuState() {
    const moxel::Node* focused = TreeView->focusedRow();
    focusedId = focused ? focused->id : 0;
    TTreeViewHelper::GetSelectedIds(*TreeView, selectedIds);
    const bool open = document != nullptr;
    // The built-in user is not ruled out here; BtDeleteClick refuses it with a message that gives
    // the reason.
    const bool deletable = open && focused && focused->kind == moxel::EntryType::kUser &&
                           focusedId > 0 && !IsLoggedIn(focusedId);
    BtDelete->setEnabled(deletable);
    BtMenuDelete->setEnabled(deletable);
    // Editing asks for the edit right on users, while moving below has its own test in the model.
    // Both need a selected row.
    BtEdit->setEnabled(open && !selectedIds.empty() &&
                       !document->isEditDenied(moxel::Permission::kUsers));
    BtMoveToRoot->setEnabled(open && !selectedIds.empty() && document->users->mayMoveUsers());
    BtAdd->setEnabled(open);
    BtMenuAdd->setEnabled(open);
}

// Runs before a user is added, the moment when rights begin to matter. The answer does not stop
// the adding: after "Not now", or after the editor closes, BtAddClick goes on. It asks nothing
// when the built-in user has a password or the question was declined earlier.
void TFormUsers::AskAdministratorPassword() {
    if (passwordDeclined_ || !administratorIsOpen(*document))
        return;
    // Only who may change the built-in user can give it a password; for anyone else the window
    // says that it is open.
    const moxel::User admin = document->users->get(moxel::FixedId::kAdministrator);
    // The id is compared because the model may have returned no such user. Leaving here does not
    // set passwordDeclined_, so the next add makes these tests again.
    if (admin.id() != moxel::FixedId::kAdministrator || document->isSaveDenied(admin))
        return;
    const kit::Button answer = kit::MessageBox::show(
        this,
        {kit::Icon::Warning, QString(),
         translated(24021, QStringLiteral("The built-in user Administrator has no password, and "
                                          "the login window offers it to everyone: whoever opens "
                                          "this book can log in as Administrator, with every "
                                          "right, whatever rights the other users have.")),
         translated(24022, QStringLiteral("Give Administrator a password now? Without one, the "
                                          "rights of the other users protect nothing.")),
         {kit::Yes, kit::No}, kit::Yes},
        {{kit::Yes, translated(24023, QStringLiteral("Set a password"))},
         {kit::No, translated(24024, QStringLiteral("Not now"))}});
    if (answer == kit::Yes) {
        TFormEditUser editor(this);
        // Puts the cursor straight into the password field, the one thing this visit to the editor
        // is for.
        editor.FocusPassword = true;
        editor.Execute(document, moxel::FixedId::kAdministrator);
    }
    // Declined, or the editor closed without a password: not asked again while the window is
    // open, which goes on saying so.
    passwordDeclined_ = administratorIsOpen(*document);
    // Updates the warning at once from the value just computed, without waiting for a reload.
    LbOpenAdministrator->setVisible(passwordDeclined_);
}

void TFormUsers::BtAddClick() {
    if (!document)
        return;
    // Comes before the focused row is read: the question may open an editor whose changes reload
    // the tree, and a node taken earlier could then belong to the old one.
    AskAdministratorPassword();
    TFormEditUser editor(this);
    const moxel::Node* focused = TreeView->focusedRow();
    // The new user goes under the focused one: with user 7 focused, its parent is 7. With no
    // focus, or the built-in user focused, the parent stays 0 and the user is created at the root.
    if (focused && focused->kind == moxel::EntryType::kUser &&
        focused->id != moxel::FixedId::kAdministrator)
        editor.NewUserParentId = focused->id;
    editor.Execute(document, 0);
}

// Works on the focused row even when others are selected. Enter and double-click also lead here,
// past the disabled state of the menu item, so the conditions are tested again.
void TFormUsers::BtEditClick() {
    const moxel::Node* focused = TreeView->focusedRow();
    if (!document || !focused || focused->kind != moxel::EntryType::kUser)
        return;
    TFormEditUser editor(this);
    editor.Execute(document, focused->id);
}

void TFormUsers::BtDeleteClick() {
    const moxel::Node* focused = TreeView->focusedRow();
    if (!document || !focused || focused->kind != moxel::EntryType::kUser)
        return;
    // The id is copied because deleting changes the data and may replace the tree that the node
    // belongs to.
    const int64_t id = focused->id;
    // The Delete key comes here without regard to the button's state, so the logged-in user has to
    // be refused here as well.
    if (id == moxel::FixedId::kAdministrator || IsLoggedIn(id)) {
        kit::MessageBox::show(
            this, {kit::Icon::Error, QString(),
                   translated(24004, QStringLiteral("The user who is logged in, and the built-in "
                                                    "user, cannot be deleted.")),
                   QString()});
        return;
    }
    // The deletion happens inside the lambda, which refers to local variables and so has to be run
    // before this method returns.
    UserChanges::Run(
        this, *document, moxel::kActionDelete,
        [&] { return document->users->removeKeepingChildren(id); }, UserChanges::DeniedText());
}

// Serves both the drop and "Move to root". It first collects changed copies of the users that
// would really get another parent, then tests the right to move, and then writes all copies in one
// batch. Selecting a parent and its child moves both: with 5 above 8, moving the two to the root
// makes them siblings.
void TFormUsers::MoveUsers(const std::vector<kit::RowRef>& rows, const moxel::Node* target) {
    if (!document)
        return;
    // A drop beside the rows, or on a row that is not a user, gives 0, which means the root.
    const int64_t targetId =
        target && target->kind == moxel::EntryType::kUser ? target->id : int64_t{0};
    std::vector<moxel::User> moved;
    for (const kit::RowRef& ref : rows) {
        if (ref.kind != moxel::EntryType::kUser)
            continue;
        moxel::User user = document->users->get(ref.id);
        // Id 0 means the user is no longer found. The built-in user keeps its place and is passed
        // over without a message.
        if (user.id() == 0 || user.id() == moxel::FixedId::kAdministrator)
            continue;
        int64_t parent = targetId;
        // The user itself, or one of its descendants, as the new parent would close a loop.
        if (targetId != 0 && document->users->isAncestor(user.id(), targetId))
            parent = user.parentId();
        // Also catches the case above, where the old parent was put back, so that unchanged users
        // are not written.
        if (parent == user.parentId())
            continue;
        user.setParentId(parent);
        // Runs after the new parent is set and before the copy is collected, so the batch stores
        // the user in its normalized form.
        moxel::Users::normalizeRights(user);
        moved.push_back(std::move(user));
    }
    // Stands before the test of the right, so a drop that changes nothing ends quietly instead of
    // showing a refusal.
    if (moved.empty())
        return;
    if (!document->users->mayMoveUsers()) {
        kit::MessageBox::show(
            this, {kit::Icon::Error, QString(),
                   UserChanges::Reason(*document, UserChanges::MoveDeniedText()), QString()});
        return;
    }
    UserChanges::Run(
        this, *document, moxel::kActionEdit,
        [&] {
            // One batch for all the moved users, so they go to the storage in a single write and
            // not one by one.
            moxel::WriteBatch batch;
            for (const moxel::User& user : moved) batch.update(user);
            return document->storage->write(batch);
        },
        UserChanges::DeniedText());
}

// Passes the selected rows on with no target, which MoveUsers reads as parent 0. Users already at
// the root are skipped there.
void TFormUsers::BtMoveToRootClick() {
    std::vector<kit::RowRef> rows;
    for (const moxel::Node* row : TreeView->selectedRows()) rows.push_back({row->kind, row->id});
    MoveUsers(rows, nullptr);
}

void TFormUsers::ActionUndoExecute() {
    // The last argument chooses the direction: false undoes, true redoes.
    if (document)
        UserChanges::Undo(this, *document, false);
}

void TFormUsers::ActionRedoExecute() {
    if (document)
        UserChanges::Undo(this, *document, true);
}

// Gives the tree its keys: Delete, Insert and Enter. While a cell is being edited they are left
// alone, so that they act on the text in the editor and not on the user.
bool TFormUsers::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TreeView && event->type() == QEvent::KeyPress && !TreeView->isEditing()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete) {
            BtDeleteClick();
            // Returning true ends the handling of the key, so neither the tree nor the dialog acts
            // on it a second time.
            return true;
        }
        if (key == Qt::Key_Insert) {
            BtAddClick();
            return true;
        }
        // Enter edits the focused user; it never closes the window.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            BtEditClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
