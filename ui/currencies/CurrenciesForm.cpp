/*
 * Shows the currencies in a modal dialog with search, favourite ticks, in-place editing, undo and
 * a download. The constructor builds the widgets and the tree's hooks; Execute supplies the
 * document the hooks and handlers test for, fills the list and runs the dialog. Reload fetches
 * rows and cells from the model, and FillTree filters them and hands them to the tree. While the
 * dialog is open, TViewRefresh calls Reload after announced changes. rememberedId carries the
 * focused row across such a rebuild, because the rows themselves are replaced.
 */
#include "ui/currencies/CurrenciesForm.h"

#include <QAction>
#include <QCollator>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "accounts/Currencies.h"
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
#include "services/CloudThreads.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/RowFilter.h"
#include "store/User.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/ViewRefresh.h"
#include "ui/currencies/CurrencyScreens.h"
#include "ui/currencies/EditCurrencyForm.h"
#include "ui/translation/TranslationButton.h"
#include "ui/treeview/TreeViewHelper.h"

namespace {

const QString kContext = QStringLiteral("Currencies");
const QString kSection = QStringLiteral("CurrenciesWindow");
// A column's tag is also the id of its caption text, since Execute passes it to txt; changing a
// tag changes the caption that is looked up.
constexpr int kNameTag = 9;
constexpr int kCodeTag = 4006;
constexpr int kSymbolTag = 4001;
constexpr int kIconSize = 18;

QString txt(uint32_t id, const char* english) {
    return Localization::Translate(kContext, id, QString::fromUtf8(english));
}

// Orders texts by the locale's rules and without regard to case, so "eur" and "EUR" compare as
// equal. The collator is built once per thread and kept, as a sort calls this many times. The
// lengths are passed along because a string_view need not end in a zero byte.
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

// Null when the row carries no entry or one of another type, so callers test the result before
// they use it.
const moxel::Currency* currencyOf(const moxel::Node& row) {
    return dynamic_cast<const moxel::Currency*>(row.entry.get());
}

}  // namespace

// Starts with an empty root, because FillTree dereferences it and a change of the search text can
// call that before the first Reload.
TFormCurrencies::TFormCurrencies(QWidget* owner)
    : QDialog(owner), root(std::make_shared<moxel::Node>(0, 0)) {
    setObjectName(QStringLiteral("FormCurrencies"));
    setMinimumSize(500, 300);
    TreeView = new kit::NodeTreeView(this);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->columns().add(
        {kNameTag, QStringLiteral("Name"), Qt::AlignLeft | Qt::AlignVCenter, 100});
    TreeView->columns().add(
        {kCodeTag, QStringLiteral("Code"), Qt::AlignLeft | Qt::AlignVCenter, 50});
    TreeView->columns().add(
        {kSymbolTag, QStringLiteral("Symbol"), Qt::AlignLeft | Qt::AlignVCenter, 50});
    TreeView->setDefaultRowHeight(26);
    TreeView->setChangeDelay(100);
    TreeView->setEditDelay(300);
    TreeView->setHeaderMenu(true);
    TreeView->setRootIsDecorated(false);
    TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);

    BtAdd = newToolButton(this, "BtAdd", "add");
    BtDelete = newToolButton(this, "BtDelete", "remove");
    // Nothing is focused yet; UpdateButtons sets the real state once the list is filled.
    BtDelete->setEnabled(false);
    BtDownload = newToolButton(this, "BtDownload", "download");
    BtTranslation = TranslationButton::New(this);
    EdSearch = new kit::ButtonedEdit(this);
    EdSearch->setObjectName(QStringLiteral("EdSearch"));
    EdSearch->setLeftButton(QStringLiteral("search"), true);
    EdSearch->setRightButton(QStringLiteral("clear"), false);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    // Keeps Enter from pressing Close: QDialog makes push buttons auto-default, and Enter is meant
    // for editing the focused row.
    BtCancel->setAutoDefault(false);

    ContextMenu = new QMenu(this);
    ContextMenu->setObjectName(QStringLiteral("ContextMenu"));
    // Adds the action to the dialog as well as to the menu. The shortcut is bound to the widgets
    // that hold the action, so this lets it work while the menu is closed and the focus is in a
    // child such as the tree. An empty key gives an action without a shortcut.
    auto item = [this](QMenu* menu, const char* name, const QKeySequence& key) {
        auto* action = menu->addAction(QString());
        action->setObjectName(QLatin1String(name));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        return action;
    };
    BtSetDefault = item(ContextMenu, "BtSetDefault", {});
    ContextMenu->addSeparator();
    BtMenuAdd = item(ContextMenu, "BtMenuAdd", QKeySequence(Qt::Key_Insert));
    BtEdit = item(ContextMenu, "BtEdit", QKeySequence(Qt::Key_Return));
    BtMenuDelete = item(ContextMenu, "BtMenuDelete", QKeySequence(Qt::ALT | Qt::Key_Delete));
    BtEdit->setEnabled(false);
    BtMenuDelete->setEnabled(false);
    ActionUndo = new QAction(this);
    ActionUndo->setObjectName(QStringLiteral("ActionUndo"));
    ActionUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    ActionRedo = new QAction(this);
    ActionRedo->setObjectName(QStringLiteral("ActionRedo"));
    ActionRedo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    // These two are in no menu; adding them to the dialog is what makes their shortcuts work.
    for (QAction* action : {ActionUndo, ActionRedo}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(10, 10, 10, 10);
    for (QWidget* button :
         {static_cast<QWidget*>(BtAdd), static_cast<QWidget*>(BtDelete),
          static_cast<QWidget*>(BtDownload), static_cast<QWidget*>(BtTranslation)})
        bottom->addWidget(button);
    bottom->addSpacing(10);
    // The stretch of 1 gives the search field the width the buttons leave over.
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
    // Called for a row's starting state: its tick comes from the stored favourite option, and its
    // focus from rememberedId.
    hooks.initRow = [this](moxel::Node& row) {
        kit::RowInit init;
        if (const auto* currency = currencyOf(row))
            init.check = currency->options.favorite ? Qt::Checked : Qt::Unchecked;
        else if (row.kind == moxel::EntryType::kCurrency)
            init.check = Qt::Checked;  // the blank row of a new currency
        // The blank row has id 0, which is also the value for "nothing remembered", so 0 must not
        // match.
        if (rememberedId != 0 && row.id == rememberedId)
            init.focused = init.selected = true;
        return init;
    };
    // Draws the cell itself so that the chosen default currency can carry a home icon before its
    // name. The test for id 0 keeps the icon off the blank row.
    hooks.paintCell = [this](kit::CellPaint& cell) {
        QRect rect = cell.text.adjusted(0, 2, 0, -2);
        if (cell.tag == kNameTag && document && cell.row.id != 0 &&
            cell.row.id == document->currencies->chosenDefaultCurrency()) {
            const QRect icon = Utils::IconRect(rect, kIconSize);
            TFormResources::Image(QStringLiteral("home")).paint(&cell.p, icon);
            // An icon whose last pixel column is 17 moves the left edge of the text to 21.
            rect.setLeft(icon.right() + 4);
        }
        auto found = cell.row.textCells.find(cell.tag);
        if (found == cell.row.textCells.end())
            return;
        const QString text = QString::fromUtf8(found->second.text.view());
        const Qt::Alignment align =
            (cell.align & Qt::AlignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        // A text too long for the cell is cut with an ellipsis; the hint hook below gives it
        // whole.
        cell.p.drawText(rect, static_cast<int>(align),
                        cell.p.fontMetrics().elidedText(text, Qt::ElideRight, rect.width()));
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
        // The helper is kept in a member because it has to outlive this call: the tree receives
        // just the link taken from it. The next edit replaces it.
        editHelper = std::make_shared<TTreeViewHelper>(document, *TreeView, row, column);
        return editHelper->TakeLink();
    };
    // The tick is the currency's favourite mark, kept in the books.
    hooks.canCheck = [this](moxel::Node& row) {
        return row.kind == moxel::EntryType::kCurrency && row.id != 0 &&
               TTreeViewHelper::TakesChange(document, row);
    };
    hooks.checked = [this](moxel::Node& row, bool on) { TreeViewChecked(row, on); };
    // Rows are compared by the cells of the sorted column, with compareTexts deciding between
    // texts.
    TreeView->setRowOrder(kit::RowOrder{[](const moxel::Node& a, const moxel::Node& b, int tag) {
                                            return moxel::RowCells::Compare(a, b, tag,
                                                                            compareTexts);
                                        },
                                        {},
                                        {}});

    connect(TreeView, &kit::NodeTreeView::selectionChangedDelayed, this,
            &TFormCurrencies::UpdateButtons);
    // Reload fills the cells of visible columns alone, so a column just switched on has no texts
    // yet. The event leads back to Reload through TViewRefresh.
    connect(TreeView, &kit::NodeTreeView::columnVisibilityChanged, this,
            [] { TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged); });
    connect(TreeView, &QTreeView::doubleClicked, this, [this] {
        if (!TreeView->isEditing())
            BtEditClick();
    });
    connect(TreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        ContextMenu->popup(TreeView->viewport()->mapToGlobal(at));
    });
    connect(BtAdd, &QToolButton::clicked, this, &TFormCurrencies::BtAddClick);
    connect(BtMenuAdd, &QAction::triggered, this, &TFormCurrencies::BtAddClick);
    connect(BtEdit, &QAction::triggered, this, &TFormCurrencies::BtEditClick);
    connect(BtDelete, &QToolButton::clicked, this, &TFormCurrencies::BtDeleteClick);
    connect(BtMenuDelete, &QAction::triggered, this, &TFormCurrencies::BtDeleteClick);
    connect(BtSetDefault, &QAction::triggered, this, &TFormCurrencies::BtSetDefaultClick);
    connect(BtDownload, &QToolButton::clicked, this, &TFormCurrencies::BtDownloadClick);
    connect(ActionUndo, &QAction::triggered, this, &TFormCurrencies::ActionUndoExecute);
    connect(ActionRedo, &QAction::triggered, this, &TFormCurrencies::ActionRedoExecute);
    // Typing and clearing both arrive here, so the filter has a single way in.
    connect(EdSearch, &QLineEdit::textChanged, this, &TFormCurrencies::EdSearchChange);
    connect(EdSearch, &kit::ButtonedEdit::rightButtonClicked, this,
            &TFormCurrencies::EdSearchRightButtonClick);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

    kit::WindowGeometry::restore(*this, AppSettings::GetIniFile(), kSection, {450, 600});
    FormParts::ApplyFontSize(*this);
}

TFormCurrencies::~TFormCurrencies() = default;

// Run from Execute rather than the constructor, so the texts are looked up when the dialog is
// about to open.
void TFormCurrencies::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    BtCancel->setText(txt(8, "Close"));
    setWindowTitle(txt(1003, "Currencies"));
    BtAdd->setToolTip(txt(4, "Add"));
    BtDelete->setToolTip(txt(6, "Delete"));
    BtDownload->setAccessibleName(txt(27000, "Update currency rates"));
    EdSearch->setPlaceholderText(txt(23013, "Search"));
    EdSearch->setAccessibleName(EdSearch->placeholderText());
    BtMenuAdd->setText(txt(4, "Add"));
    BtEdit->setText(txt(5, "Edit"));
    BtMenuDelete->setText(txt(6, "Delete"));
    BtSetDefault->setText(txt(3005, "Set default"));
    // Copies the tooltips, so it must come after they are set. BtDownload is left out because it
    // was given its accessible name directly.
    for (QToolButton* button : {BtAdd, BtDelete, BtTranslation})
        button->setAccessibleName(button->toolTip());
    // Listed for the translation editor from the start.
    for (const auto& [id, english] :
         {std::pair<uint32_t, const char*>{27003, ""}, {9018, ""}, {43101, ""}})
        txt(id, english);
}

// Opens the dialog on the given books and returns when it is closed. The document is stored first,
// since Reload does nothing without it.
void TFormCurrencies::Execute(std::shared_ptr<TDocument> doc) {
    document = std::move(doc);
    ApplyTexts();
    for (int logical = 0; logical < TreeView->columns().count(); ++logical) {
        const int tag = TreeView->columns().tagOf(logical);
        // The English caption given in the constructor goes in as the text for the tag's id.
        TreeView->columns().setCaption(
            tag, txt(static_cast<uint32_t>(tag), TreeView->columns().at(logical).caption.toUtf8()));
    }
    // Must precede Reload: the saved state decides which columns are visible, and cells are filled
    // for those.
    TreeView->columnState().restore(AppSettings::GetIniFile(), kSection,
                                    {kNameTag, true, 200, 100});
    Reload();
    // While open the list follows every change, once per burst and after an open edit.
    auto* refresh = new TViewRefresh(this, [this] { Reload(); });
    refresh->WaitWhile([this] { return TreeView->isEditing(); });
    refresh->WaitForEdits(TreeView);
    // Comes after the first fill and after the waiting rules are set, so that an announced change
    // cannot rebuild the list under an open editor. GiveBack below ends it.
    refresh->TakeOver();
    TreeView->setFocus();
    kit::runModal(*this);
    // A maximised or minimised window is not saved, so the last normal size and place stay on
    // record.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, AppSettings::GetIniFile(), kSection);
    // Unsubscribes before the last event, which would otherwise rebuild the list of a closed
    // dialog. That event also tells other views of changes that sent none themselves, such as a
    // new default currency.
    refresh->GiveBack();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

// Rebuilds the list from the model. The rows are new afterwards, so a row pointer taken earlier
// should not be used past this call.
void TFormCurrencies::Reload() {
    if (!document)
        return;
    kit::WaitCursor wait;
    // Notes the focused id before the rows are replaced, for initRow to find again; with no
    // focused row the earlier id stays.
    if (moxel::Node* focused = TreeView->focusedRow())
        rememberedId = focused->id;
    root = document->currencies->sortedList(moxel::Currencies::Shown::kAll, 0);
    moxel::RowCells::Fill(
        *root, TreeView->columns().visibleTags(), document->storage,
        {document->settings, document->currencies, document->accounts, document->categories}, 0);
    FillTree();
}

// Applies the search to the rows already loaded, so typing fetches nothing from the model. The
// filter runs before the tree receives the root, and the buttons are updated last, when the focus
// has settled on the new rows.
void TFormCurrencies::FillTree() {
    // The search looks at the cells of the shown columns only: they are the only ones filled.
    Utils::FilterRowsByText(*root, EdSearch->text(), moxel::EntryType::kCurrency,
                            moxel::Favourites::kAll);
    TreeView->setRoot(root);
    // Names whole where the list has the room; a long one gives way first, whole in its hint.
    kit::fitColumnsToContents(*TreeView, kNameTag);
    UpdateButtons();
}

// Null without focus or on a row of another kind. The blank row passes with id 0, so callers that
// need a stored currency test the id as well.
moxel::Node* TFormCurrencies::focusedCurrency() const {
    moxel::Node* row = TreeView->focusedRow();
    return row && row->kind == moxel::EntryType::kCurrency ? row : nullptr;
}

// Brings the buttons and rememberedId into line with the focused row; without one the id falls
// back to 0.
void TFormCurrencies::UpdateButtons() {
    moxel::Node* row = TreeView->focusedRow();
    rememberedId = row ? row->id : 0;
    const moxel::Currency* currency = row ? currencyOf(*row) : nullptr;
    // Deleting needs a stored currency that is not marked notRemovable, the same condition
    // BtDeleteClick tests again.
    BtDelete->setEnabled(currency && currency->id() != 0 && !currency->options.notRemovable);
    BtMenuDelete->setEnabled(BtDelete->isEnabled());
    BtEdit->setEnabled(row != nullptr);
}

void TFormCurrencies::keyPressEvent(QKeyEvent* event) {
    // Escape and Enter belong to an open cell editor.
    if (TreeView->isEditing() &&
        (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
         event->key() == Qt::Key_Enter)) {
        // Left to QDialog, Escape would close the whole window and Enter could press its default
        // button.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Id 0 asks the editor for a new currency. A result other than 0 is the id to focus when the list
// is next built.
void TFormCurrencies::BtAddClick() {
    if (!document || TreeView->isEditing())
        return;
    TFormEditCurrency editor(this);
    if (const int64_t id = editor.Execute(document, 0))
        rememberedId = id;
}

void TFormCurrencies::BtEditClick() {
    moxel::Node* row = focusedCurrency();
    if (!document || !row || TreeView->isEditing())
        return;
    // Read before the editor opens: a change stored there can trigger Reload, after which the row
    // may be gone. The row is not touched again below.
    const bool blank = row->id == 0;
    TFormEditCurrency editor(this);
    const int64_t id = editor.Execute(document, row->id);
    if (blank && id != 0)
        rememberedId = id;  // the blank row was stored as a new currency
}

void TFormCurrencies::BtDeleteClick() {
    moxel::Node* row = focusedCurrency();
    if (!document || !row || TreeView->isEditing())
        return;
    const moxel::Currency* currency = currencyOf(*row);
    if (!currency || currency->id() == 0 || currency->options.notRemovable)
        return;
    // Copied so that the later steps need no row.
    const int64_t id = row->id;
    const QString uses = CurrencyScreens::CurrencyUses(*document, id, kContext);
    // A currency in use is not offered to the model at all; the text that lists its uses becomes
    // the detail of the warning.
    if (!uses.isEmpty()) {
        kit::MessageBox::show(this,
                              {kit::Icon::Warning,
                               QString(),
                               txt(43101, "The currency is still in use and cannot be deleted."),
                               uses,
                               {kit::Ok},
                               kit::Ok});
        return;
    }
    // The change object has to exist before remove() runs. finish() then takes the model's result,
    // and false from it means the deletion was refused.
    CurrencyScreens::Change change(*document, moxel::kActionDelete);
    if (!change.finish(document->currencies->remove(id)))
        kit::MessageBox::show(
            this, {kit::Icon::Error,
                   QString(),
                   Localization::TranslateId(
                       640, "The entry or its parent (account, category, etc) can't be modified!"),
                   QString(),
                   {kit::Ok},
                   kit::Ok});
}

// Stores a tick the user has just set or cleared. The blank row has no currency behind it and is
// passed over.
void TFormCurrencies::TreeViewChecked(moxel::Node& row, bool on) {
    if (!document || row.kind != moxel::EntryType::kCurrency || row.id == 0)
        return;
    // Works on a copy, so the favourite option reaches the books through update() alone. Id 0
    // means that the model did not find the currency.
    moxel::Currency currency = document->currencies->get(row.id);
    if (currency.id() == 0)
        return;
    currency.options.favorite = on;
    CurrencyScreens::Change change(*document, moxel::kActionEdit);
    if (!change.finish(document->currencies->update(currency))) {
        // Refused: the box shows what is stored again.
        Reload();
        kit::MessageBox::show(
            this, {kit::Icon::Error,
                   QString(),
                   Localization::TranslateId(
                       640, "The entry or its parent (account, category, etc) can't be modified!"),
                   QString(),
                   {kit::Ok},
                   kit::Ok});
    }
}

// Makes the focused currency the user's default, without an undoable action or an export.
void TFormCurrencies::BtSetDefaultClick() {
    moxel::Node* row = focusedCurrency();
    if (!document || !row || row->id == 0)
        return;
    auto user = std::dynamic_pointer_cast<moxel::User>(document->storage->currentUser());
    if (!user)
        return;
    // The user's view state: kept in memory and stored with the book.
    user->defaultCurrency = row->id;
    // No cell text has changed, just the row that carries the home icon, so a repaint is enough
    // and no event is sent here.
    TreeView->viewport()->update();
}

// Does nothing during an edit. When the store reports an undone step, it is exported first and
// then announced, and the announcement refreshes this list too.
void TFormCurrencies::ActionUndoExecute() {
    if (!document || TreeView->isEditing())
        return;
    if (document->storage->undo()) {
        document->ExportSyncData();
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    }
}

void TFormCurrencies::ActionRedoExecute() {
    if (!document || TreeView->isEditing())
        return;
    // As in undo, zero means no step was taken, so neither an export nor an event follows.
    if (document->storage->redo()) {
        document->ExportSyncData();
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    }
}

// The clear button is shown while there is text to clear; then the loaded rows are filtered again.
void TFormCurrencies::EdSearchChange() {
    EdSearch->setRightButton(QStringLiteral("clear"), !EdSearch->text().isEmpty());
    FillTree();
}

void TFormCurrencies::EdSearchRightButtonClick() {
    // Clearing emits textChanged, which runs EdSearchChange, so no separate refill is needed.
    EdSearch->clear();
}

void TFormCurrencies::BtDownloadClick() {
    // A second click is ignored until the running download has answered.
    if (!document || downloading_ || document->storage->isReadOnly())
        return;
    // Set before the start, so that an answer, however early, finds the flag set and its reset is
    // not overwritten.
    downloading_ = true;
    CurrencyScreens::StartCurrencies(
        this, document,
        [this](MoxelCloud::TDownloadCurrenciesThread& answer) { OnDownloadDone(answer); });
}

void TFormCurrencies::OnDownloadDone(MoxelCloud::TDownloadCurrenciesThread& answer) {
    // Reset ahead of the early returns below; otherwise one failed download would block the button
    // until the dialog is made anew.
    downloading_ = false;
    // Only into the books it was asked for.
    if (!document || answer.Document.lock() != document)
        return;
    // The connection result is judged before the HTTP status, which means something only once a
    // server has answered.
    if (answer.ResultCode != 0)
        return CurrencyScreens::ShowConnectionError(this, kContext, answer.ResultCode,
                                                     answer.Host);
    if (answer.HttpStatus != 200)
        return CurrencyScreens::ShowStatusError(this, kContext, answer.HttpStatus);
    // A status of 200 does not prove that the body is a currency list, so the content is checked
    // before anything is written.
    if (!CurrencyScreens::CurrencyListIsValid(answer.Response))
        return CurrencyScreens::ShowStatusError(this, kContext, answer.HttpStatus);
    // Asked again although the click tested it, because the state may have changed while the
    // download ran.
    if (document->storage->isReadOnly())
        return;
    // The whole answer is imported within one change, opened before importJson writes.
    CurrencyScreens::Change change(*document, moxel::kActionEdit);
    change.finish(document->currencies->importJson(answer.Response));
}
