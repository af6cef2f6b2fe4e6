/*
 * Shows the saved filters of a document as a tree that can be searched, edited in place and
 * changed through buttons, a context menu and shortcuts. Execute takes the document, restores the
 * columns and runs the dialog modally. Reload builds fresh rows and fills their cells, then
 * FillTree applies the search text and hands the rows to the tree; a change of the search text
 * runs FillTree alone. Edits and deletions go to the document, and the refresh set up in Execute
 * brings them back through Reload. As that replaces the nodes, the focused row is carried across
 * by its id in rememberedId.
 */
#include "ui/filters/FiltersForm.h"

#include <QAction>
#include <QCollator>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "kit/ButtonedEdit.h"
#include "kit/Drawing.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/Theme.h"
#include "kit/WaitCursor.h"
#include "kit/WindowGeometry.h"
#include "plans/Budgets.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/RowFilter.h"
#include "store/VersionHistory.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/UserChanges.h"
#include "ui/common/ViewRefresh.h"
#include "ui/filters/EditFiltersForm.h"
#include "ui/translation/TranslationButton.h"
#include "ui/treeview/TreeViewHelper.h"

namespace {

const QString kContext = QStringLiteral("Filters");
// Names the ini group of the window geometry and the column state, so a new name would lose what
// the user has saved.
const QString kSection = QStringLiteral("FiltersWindow");
// The column tags double as text ids: Execute translates a caption by its tag, so a new column
// needs a tag that is also the id of its caption.
constexpr int kNameTag = 9;
constexpr int kCommentTag = 405;
constexpr int kFavoritesTag = 98;
constexpr int kIconSize = 18;

QString txt(uint32_t id, const QString& english) {
    return Localization::Translate(kContext, id, english);
}

// Compares cell texts without regard to case. Each thread makes its collator at the first
// comparison and keeps it, as building one for every pair would slow the sorting. The sizes are
// passed along since a string_view need not end in a zero byte.
int compareTexts(std::string_view a, std::string_view b) {
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                            QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
}

QToolButton* newToolButton(QWidget* parent, const char* name, const char* image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setIcon(TFormResources::Image(QLatin1String(image)));
    button->setIconSize({kIconSize, kIconSize});
    return button;
}

}  // namespace

// Builds and connects the widgets; captions and rows wait for Execute. The empty root lets
// FillTree run before the first Reload.
TFormFilters::TFormFilters(QWidget* owner)
    : QDialog(owner), root(std::make_shared<moxel::Node>(0, 0)) {
    setObjectName(QStringLiteral("FormFilters"));
    setMinimumSize(450, 300);
    TreeView = new kit::NodeTreeView(this);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->columns().add({kNameTag, QStringLiteral("Name"), Qt::AlignLeft | Qt::AlignVCenter,
                             50});
    TreeView->columns().add(
        {kCommentTag, QStringLiteral("Comment"), Qt::AlignLeft | Qt::AlignVCenter, 50});
    TreeView->columns().add(
        {kFavoritesTag, QStringLiteral("Favorites"), Qt::AlignLeft | Qt::AlignVCenter, 50});
    TreeView->setDefaultRowHeight(26);
    TreeView->setChangeDelay(100);
    TreeView->setEditDelay(300);
    TreeView->setHeaderMenu(true);
    TreeView->setRootIsDecorated(false);
    TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);

    BtAdd = newToolButton(this, "BtAdd", "add");
    BtDelete = newToolButton(this, "BtDelete", "remove");
    BtDelete->setEnabled(false);
    BtTranslation = TranslationButton::New(this, kContext, [this] { ApplyTexts(); });
    EdSearch = new kit::ButtonedEdit(this);
    EdSearch->setObjectName(QStringLiteral("EdSearch"));
    EdSearch->setLeftButton(QStringLiteral("search"), true);
    EdSearch->setRightButton(QStringLiteral("clear"), false);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the search
    // field would then press Close.
    BtCancel->setAutoDefault(false);

    ContextMenu = new QMenu(this);
    ContextMenu->setObjectName(QStringLiteral("ContextMenu"));
    // The actions are added to the dialog as well as to the menu, so that their shortcuts work
    // while the menu is closed.
    auto item = [this](const char* name, const QKeySequence& key) {
        auto* action = ContextMenu->addAction(QString());
        action->setObjectName(QLatin1String(name));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        return action;
    };
    BtMenuAdd = item("BtMenuAdd", QKeySequence(Qt::Key_Insert));
    BtEdit = item("BtEdit", QKeySequence(Qt::Key_Return));
    BtMenuDelete = item("BtMenuDelete", QKeySequence(Qt::Key_Delete));
    BtEdit->setEnabled(false);
    BtMenuDelete->setEnabled(false);
    ActionUndo = new QAction(this);
    ActionUndo->setObjectName(QStringLiteral("ActionUndo"));
    ActionUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    ActionRedo = new QAction(this);
    ActionRedo->setObjectName(QStringLiteral("ActionRedo"));
    ActionRedo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    for (QAction* action : {ActionUndo, ActionRedo}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(10, 10, 10, 10);
    for (QWidget* button : {static_cast<QWidget*>(BtAdd), static_cast<QWidget*>(BtDelete),
                            static_cast<QWidget*>(BtTranslation)})
        bottom->addWidget(button);
    bottom->addSpacing(10);
    bottom->addWidget(EdSearch, 1);
    bottom->addSpacing(10);
    bottom->addWidget(BtCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(TreeView, 1);
    layout->addLayout(bottom);
    setTabOrder(TreeView, EdSearch);
    setTabOrder(EdSearch, BtCancel);

    auto& hooks = TreeView->hooks();
    // Gives focus and selection back to the remembered row after the nodes were replaced. Zero
    // means that nothing is remembered and matches no row.
    hooks.initRow = [this](moxel::Node& row) {
        kit::RowInit init{};
        if (rememberedId != 0 && row.id == rememberedId)
            init.focused = init.selected = true;
        return init;
    };
    // An entry cell is drawn with its icon, any other as plain text on the side its column is
    // aligned to. A row without a cell for the tag stays blank.
    hooks.paintCell = [](kit::CellPaint& cell) {
        cell.p.setBrush(Qt::NoBrush);
        if (cell.tag == kFavoritesTag) {
            // The mark alone: a favourite shows its star, others nothing.
            if (cell.row.kind == moxel::EntryType::kFilterSet && cell.row.favorite)
                TFormResources::Image(QStringLiteral("star-filled"))
                    .paint(&cell.p, Utils::IconRect(cell.text, kIconSize), Qt::AlignLeft);
            return;
        }
        const auto text = cell.row.textCells.find(cell.tag);
        if (text == cell.row.textCells.end())
            return;
        const moxel::TextCell& value = text->second;
        if (value.kind() == moxel::TextCell::kEntry)
            Utils::DrawEntryCell(cell.p, cell.text, kIconSize, value.icon(),
                                 QString::fromUtf8(value.text.view()), value.entryId(), QString(),
                                 cell.selected);
        else
            Utils::DrawImageText(cell.p, cell.text, QString::fromUtf8(value.text.view()),
                                 (cell.align & Qt::AlignRight) ? kit::TextAlignment::kRight
                                                               : kit::TextAlignment::kLeft,
                                 nullptr, QString());
    };
    hooks.hint = [](moxel::Node& row, int tag) {
        auto found = row.textCells.find(tag);
        return found == row.textCells.end() ? QString()
                                            : QString::fromUtf8(found->second.text.view());
    };
    hooks.canEdit = [this](moxel::Node& row, int tag) {
        return document && TTreeViewHelper::CanEdit(document, row, tag);
    };
    hooks.createEditor = [this](moxel::Node& row, int column) -> std::unique_ptr<kit::EditLink> {
        if (!document)
            return nullptr;
        // The link goes to the tree while the helper stays in editHelper, so it outlives this call
        // until the next edit replaces it.
        editHelper = std::make_shared<TTreeViewHelper>(document, *TreeView, row, column);
        return editHelper->TakeLink();
    };
    TreeView->setRowOrder(kit::RowOrder{[](const moxel::Node& a, const moxel::Node& b, int tag) {
                                            return moxel::RowCells::Compare(a, b, tag,
                                                                            compareTexts);
                                        },
                                        {},
                                        {}});

    connect(TreeView, &kit::NodeTreeView::selectionChangedDelayed, this,
            &TFormFilters::UpdateButtons);
    // Reload fills the cells of visible columns alone, so a column just shown would stay empty
    // without a refresh. The event reaches the one that Execute installs.
    connect(TreeView, &kit::NodeTreeView::columnVisibilityChanged, this,
            [] { TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged); });
    connect(TreeView, &QTreeView::doubleClicked, this, [this] {
        if (!TreeView->isEditing())
            BtEditClick();
    });
    connect(TreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        ContextMenu->popup(TreeView->viewport()->mapToGlobal(at));
    });
    connect(BtAdd, &QToolButton::clicked, this, &TFormFilters::BtAddClick);
    connect(BtMenuAdd, &QAction::triggered, this, &TFormFilters::BtAddClick);
    connect(BtEdit, &QAction::triggered, this, &TFormFilters::BtEditClick);
    connect(BtDelete, &QToolButton::clicked, this, &TFormFilters::BtDeleteClick);
    connect(BtMenuDelete, &QAction::triggered, this, &TFormFilters::BtDeleteClick);
    connect(ActionUndo, &QAction::triggered, this, &TFormFilters::ActionUndoExecute);
    connect(ActionRedo, &QAction::triggered, this, &TFormFilters::ActionRedoExecute);
    connect(EdSearch, &QLineEdit::textChanged, this, &TFormFilters::EdSearchChange);
    connect(EdSearch, &kit::ButtonedEdit::rightButtonClicked, this,
            &TFormFilters::EdSearchRightButtonClick);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

    kit::WindowGeometry::restore(*this, AppSettings::GetIniFile(), kSection, {450, 400});
    FormParts::ApplyFontSize(*this);
}

TFormFilters::~TFormFilters() = default;

// Runs at the start of Execute and again from the translation button. The tool buttons carry icons
// without text, so their tooltips serve as accessible names and have to be set before the loop
// copies them.
void TFormFilters::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    BtCancel->setText(txt(8, QStringLiteral("Close")));
    setWindowTitle(txt(59, QStringLiteral("Filters")));
    BtAdd->setToolTip(txt(4, QStringLiteral("Add")));
    BtDelete->setToolTip(txt(6, QStringLiteral("Delete")));
    EdSearch->setPlaceholderText(txt(23013, QStringLiteral("Search")));
    EdSearch->setAccessibleName(EdSearch->placeholderText());
    BtMenuAdd->setText(txt(4, QStringLiteral("Add")));
    BtEdit->setText(txt(5, QStringLiteral("Edit")));
    BtMenuDelete->setText(txt(6, QStringLiteral("Delete")));
    for (QToolButton* button : {BtAdd, BtDelete, BtTranslation})
        button->setAccessibleName(button->toolTip());
    // Listed for the translation editor from the start.
    txt(640, QString());
}

// Runs the window on `doc` until it is closed. The columns are restored before Reload, which asks
// for the visible tags to know which cells to fill.
void TFormFilters::Execute(std::shared_ptr<TDocument> doc) {
    ApplyTexts();
    document = std::move(doc);
    // The caption the column already has serves as the fallback text; the name column, tag 9, asks
    // for text 9.
    for (int logical = 0; logical < TreeView->columns().count(); ++logical) {
        const int tag = TreeView->columns().tagOf(logical);
        TreeView->columns().setCaption(
            tag, txt(static_cast<uint32_t>(tag), TreeView->columns().at(logical).caption));
    }
    TreeView->columnState().restore(AppSettings::GetIniFile(), kSection,
                                    {kNameTag, true, 200, 100});
    Reload();
    // While open the list follows every change, once per burst and after an open edit.
    auto* refresh = new TViewRefresh(this, [this] { Reload(); });
    // Rebuilding the rows during a cell edit would replace the node being edited, so the
    // conditions for waiting are set before TakeOver.
    refresh->WaitWhile([this] { return TreeView->isEditing(); });
    refresh->WaitForEdits(TreeView);
    refresh->TakeOver();
    TreeView->setFocus();
    kit::runModal(*this);
    // A maximised or minimised window is not saved, so the last normal size and place stay in the
    // ini file.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, AppSettings::GetIniFile(), kSection);
    // The other views are let back in first and then told of a change, so that they catch up on
    // what was done while this window listened alone.
    refresh->GiveBack();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

void TFormFilters::Reload() {
    if (!document)
        return;
    kit::WaitCursor wait;
    // The id must be taken before the root is replaced. With no focused row the earlier id stays.
    if (moxel::Node* focused = TreeView->focusedRow())
        rememberedId = focused->id;
    root = document->budgets->buildFilterRows(moxel::Favourites::kAll);
    moxel::RowCells::Fill(
        *root, TreeView->columns().visibleTags(), document->storage,
        {document->settings, document->currencies, document->accounts, document->categories}, 0);
    FillTree();
}

// Applies the search text to the rows already loaded, so typing does not build them anew.
// UpdateButtons is called directly because the tree reports a new selection with a delay.
void TFormFilters::FillTree() {
    if (!root)
        return;
    Utils::FilterRowsByText(*root, EdSearch->text(), moxel::EntryType::kFilterSet,
                            moxel::Favourites::kAll);
    TreeView->setRoot(root);
    UpdateButtons();
}

// Returns the focused row if it is a saved filter with an id, else null, on which editing and
// deleting do nothing.
moxel::Node* TFormFilters::focusedFilter() const {
    moxel::Node* row = TreeView->focusedRow();
    return row && row->kind == moxel::EntryType::kFilterSet && row->id != 0 ? row : nullptr;
}

// Runs on a delayed selection change and after FillTree. Without a focused row the remembered id
// is kept, so a search that hides the row does not forget it.
void TFormFilters::UpdateButtons() {
    moxel::Node* row = TreeView->focusedRow();
    if (row)
        rememberedId = row->id;
    BtDelete->setEnabled(row != nullptr);
    BtEdit->setEnabled(row != nullptr);
    BtMenuDelete->setEnabled(row != nullptr);
}

void TFormFilters::keyPressEvent(QKeyEvent* event) {
    // Escape, Tab and Enter belong to an open cell editor.
    if (TreeView->isEditing() &&
        (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Tab ||
         event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Passed on to QDialog, Escape would close the whole window.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Id 0 makes the editor start a new filter, and the empty list gives it no conditions. Nothing is
// reloaded here, as the refresh from Execute follows the change.
void TFormFilters::BtAddClick() {
    if (!document || TreeView->isEditing())
        return;
    TFormEditFilters editor(this);
    editor.Execute(*document, 0, {});
    if (editor.Entry().id() != 0)
        rememberedId = editor.Entry().id();
}

void TFormFilters::BtEditClick() {
    moxel::Node* row = focusedFilter();
    if (!document || !row || TreeView->isEditing())
        return;
    // The id is copied because a refresh while the editor is open may replace the nodes and leave
    // `row` dangling.
    const int64_t id = row->id;
    TFormEditFilters editor(this);
    editor.Execute(*document, id, {});
}

// Removes the focused filter as a user action through UserChanges::Run; the last argument is the
// text for a refused removal. The lambda holds the id and not the node, which a refresh may
// replace.
void TFormFilters::BtDeleteClick() {
    moxel::Node* row = focusedFilter();
    if (!document || !row || TreeView->isEditing())
        return;
    const int64_t id = row->id;
    // The change part carries the deletion to the other computers.
    UserChanges::Run(
        this, *document, moxel::kActionDelete,
        [&] { return document->budgets->removeFiltersSet(id); },
        txt(640, QStringLiteral(
                     "The entry or its parent (account, category, etc) can't be modified!")));
}

// Ignored during a cell edit, as it would change the data under the open editor. The last argument
// of UserChanges::Undo picks the direction: false here, true in ActionRedoExecute.
void TFormFilters::ActionUndoExecute() {
    if (!document || TreeView->isEditing())
        return;
    UserChanges::Undo(this, *document, false);
}

void TFormFilters::ActionRedoExecute() {
    if (!document || TreeView->isEditing())
        return;
    UserChanges::Undo(this, *document, true);
}

void TFormFilters::EdSearchChange() {
    EdSearch->setRightButton(QStringLiteral("clear"), !EdSearch->text().isEmpty());
    FillTree();
}

// Clearing emits textChanged, so EdSearchChange hides the button and refills the list without a
// further call.
void TFormFilters::EdSearchRightButtonClick() {
    EdSearch->clear();
}
