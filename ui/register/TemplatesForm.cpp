/*
 * Shows the templates in a modal dialog and runs the commands on them. Execute takes the document,
 * sets captions and columns, loads the rows and blocks until the dialog closes. Reload builds a
 * fresh row tree and fills its cells, ShowRows filters that tree by the search text and gives it
 * to the view, and UpdateButtons then records the focused row's id, which lets the next tree focus
 * the same row. Adding, editing, copying and deleting change the document and not the rows, so the
 * list catches up through the refresh object that Execute sets up.
 */
#include "ui/register/TemplatesForm.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "kit/ButtonedEdit.h"
#include "kit/NodeTreeView.h"
#include "kit/NotificationCenter.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/WaitCursor.h"
#include "kit/WindowGeometry.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/RowFilter.h"
#include "store/DBSettings.h"
#include "store/Settings.h"
#include "store/User.h"
#include "transactions/Scheduler.h"
#include "transactions/TemplateTransaction.h"
#include "transactions/Transactions.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/ViewRefresh.h"
#include "ui/register/RegisterChange.h"
#include "ui/register/RegisterRowRules.h"
#include "ui/register/TransactionsFrame.h"
#include "ui/transactions/EditTransactionForm.h"
#include "ui/translation/TranslationButton.h"
#include "ui/treeview/TreeViewHelper.h"

namespace {

const QString kContext = "Templates";
// Both the window geometry and the column state are kept under this section of the ini file.
const QString kSection = "TemplatesWindow";

// The cast gives null when there is no current user or it is of another type, so callers test the
// result before using it.
std::shared_ptr<moxel::User> currentUser(TDocument& document) {
    return std::dynamic_pointer_cast<moxel::User>(document.storage->currentUser());
}

}  // namespace

// No document exists yet when the widgets are built, so hooks that can run before Execute test for
// it. RootRow starts as an empty node because ShowRows dereferences it without a test.
TFormTemplates::TFormTemplates(QWidget* owner)
    : QDialog(owner), RootRow(std::make_shared<moxel::Node>(0, 0)) {
    setObjectName("TFormTemplates");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto tool = [this, top](const char* name, const char* icon) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setIcon(TFormResources::Image(icon));
        b->setAutoRaise(true);
        top->addWidget(b);
        return b;
    };
    BtAdd = tool("BtAdd", "plus");
    BtDelete = tool("BtDelete", "minus");
    BtDelete->setEnabled(false);
    // The document is passed as a function and not as a value, because it is still null here and
    // is set in Execute.
    BtTranslation = TranslationButton::New(
        this, kContext, [this] { ApplyTexts(); }, [this] { return document; });
    top->addWidget(BtTranslation);
    top->addStretch(1);
    EdSearch = new kit::ButtonedEdit(this);
    EdSearch->setObjectName("EdSearch");
    EdSearch->setFixedWidth(150);
    EdSearch->setLeftButton("search", true);
    EdSearch->setRightButton("clear", false);
    top->addWidget(EdSearch);
    layout->addLayout(top);
    TreeView = new kit::NodeTreeView(this);
    TreeView->setObjectName("TreeView");
    TreeView->setDefaultRowHeight(26);
    TreeView->setChangeDelay(100);
    TreeView->setEditDelay(300);
    TreeView->setHeaderMenu(true);
    // The tag identifies a column everywhere: it keys the row's textCells, selects the cell to
    // paint and, except for tag 9 and the two custom fields, serves as the translation id of the
    // caption. The last flag is the visibility before Execute restores the saved column state.
    const struct {
        int tag;
        const char* caption;
        bool right, visible;
    } columns[] = {{9, "Description", false, true},
                   {406, "Category", false, true},
                   {400, "Date", false, true},
                   {429, "Time", false, false},
                   {403, "Amount", true, true},
                   {402, "Quantity", true, false},
                   {404, "Price", true, false},
                   {409, "Account", false, false},
                   {419, "Payee", false, false},
                   {407, "Family member", false, false},
                   {98, "Favorites", false, false},
                   {405, "Comment", false, false},
                   {423, "Withdraw account", false, false},
                   {424, "Target account", false, false},
                   {421, "Withdraw amount", true, false},
                   {422, "Target amount", true, false},
                   {415, "Loan", false, false},
                   {2040, "Schedule", false, true},
                   {623, "Updated date", false, false}};
    for (const auto& c : columns)
        TreeView->columns().add({c.tag, c.caption,
                                 (c.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, 50,
                                 c.visible});
    // These columns start hidden and take their first captions from the register. Execute later
    // replaces the captions of 16007 and 16009 with the names held in the document's settings.
    for (int tag : {427, 408, 425, 426, 16007, 16009, 629, 625, 2059, 45})
        TreeView->columns().add(
            {tag, RegisterColumnCaption(tag),
             (tag == 425 || tag == 426 || tag == 625 ? Qt::AlignRight : Qt::AlignLeft) |
                 Qt::AlignVCenter,
             50, false});
    layout->addWidget(TreeView, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    BtCancel = new QPushButton("Close", this);
    BtCancel->setObjectName("BtCancel");
    bottom->addWidget(BtCancel);
    layout->addLayout(bottom);

    auto action = [this](const char* name, const char* caption, QKeySequence key,
                         void (TFormTemplates::*handler)()) {
        auto* a = new QAction(caption, this);
        a->setObjectName(name);
        a->setShortcut(key);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    ActionUndo = action("ActionUndo", "Undo", QKeySequence(Qt::CTRL | Qt::Key_Z),
                        &TFormTemplates::ActionUndoExecute);
    ActionRedo = action("ActionRedo", "Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                        &TFormTemplates::ActionRedoExecute);
    // Undo and redo belong to the dialog and keep the default window-wide shortcut context, so
    // they do not need the focus to be in the list.
    addAction(ActionUndo);
    addAction(ActionRedo);
    auto* menu = new QMenu(this);
    BtSetDefault =
        action("BtSetDefault", "Set default", {}, &TFormTemplates::BtSetDefaultTemplateClick);
    BtMenuAdd =
        action("BtMenuAdd", "Add", QKeySequence(Qt::Key_Insert), &TFormTemplates::BtAddClick);
    BtCopy =
        action("BtCopy", "Copy", QKeySequence(Qt::CTRL | Qt::Key_C), &TFormTemplates::BtCopyClick);
    BtEdit = action("BtEdit", "Edit", QKeySequence(Qt::Key_Return), &TFormTemplates::BtEditClick);
    BtMenuDelete = action("BtMenuDelete", "Delete", QKeySequence(Qt::ALT | Qt::Key_Delete),
                          &TFormTemplates::BtDeleteClick);
    menu->addAction(BtSetDefault);
    menu->addSeparator();
    for (QAction* a : {BtMenuAdd, BtCopy, BtEdit, BtMenuDelete}) {
        menu->addAction(a);
        // With the widget context a shortcut fires only when the list itself has the focus, so
        // Return, Insert or Ctrl+C in the search field does not reach these commands. That context
        // also requires the action to be added to the list, not just to the menu.
        a->setShortcutContext(Qt::WidgetShortcut);
        TreeView->addAction(a);
    }
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TreeView, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& p) { menu->popup(TreeView->viewport()->mapToGlobal(p)); });

    connect(BtAdd, &QToolButton::clicked, this, &TFormTemplates::BtAddClick);
    connect(BtDelete, &QToolButton::clicked, this, &TFormTemplates::BtDeleteClick);
    // The button does nothing while a cell is being edited, so the edit must be finished or
    // dropped first.
    connect(BtCancel, &QPushButton::clicked, this, [this] {
        if (!TreeView->isEditing())
            reject();
    });
    // Typing only filters the rows already loaded; the document is not read again.
    connect(EdSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        EdSearch->setRightButton("clear", !text.isEmpty());
        ShowRows();
    });
    // Emptying the text raises textChanged, which hides the clear button and filters again, so
    // nothing more is needed here.
    connect(EdSearch, &kit::ButtonedEdit::rightButtonClicked, this,
            [this] { EdSearch->setText(QString()); });
    connect(TreeView, &kit::NodeTreeView::selectionChangedDelayed, this,
            &TFormTemplates::UpdateButtons);
    connect(TreeView, &QAbstractItemView::doubleClicked, this, &TFormTemplates::BtEditClick);
    // Reload fills cells for visible columns only, so a column just shown has no text until the
    // rows are built again. The event asks for that.
    connect(TreeView, &kit::NodeTreeView::columnVisibilityChanged, this,
            [] { TNotificationCenter::Instance().SendEvent(1); });

    auto& h = TreeView->hooks();
    // Each reload makes new nodes, so focus and selection are carried over by id and not by
    // pointer. If row 42 was focused, the new row with id 42 gets the focus; 0 means that no row
    // had it.
    h.initRow = [this](moxel::Node& row) {
        kit::RowInit init;
        init.focused = init.selected = FocusedRowId != 0 && row.id == FocusedRowId;
        return init;
    };
    h.canEdit = [this](moxel::Node& row, int tag) {
        return TTreeViewHelper::CanEdit(document, row, tag);
    };
    // The helper is kept in a member so that it outlives this call while the view uses its link.
    // The next edit replaces it.
    h.createEditor = [this](moxel::Node& row, int column) -> std::unique_ptr<kit::EditLink> {
        EditHelper = std::make_shared<TTreeViewHelper>(document, *TreeView, row, column);
        return EditHelper->TakeLink();
    };
    // Looking up with find leaves the row unchanged, where the index operator would add an empty
    // cell for a missing tag.
    h.hint = [](moxel::Node& row, int tag) {
        auto it = row.textCells.find(tag);
        return it == row.textCells.end() ? QString() : QString::fromUtf8(it->second.text.view());
    };
    h.paintCell = [this](kit::CellPaint& c) {
        // The default template is marked before its name; the schedule column names the rule.
        QString text;
        // The rule is read from the template at paint time, not from the row's cells. Kind 3 gives
        // the word for "Weekly", and a kind other than 2, 3 or 4 leaves the cell blank.
        if (c.tag == 2040 && document) {
            switch (document->transactions->getTemplate(c.row.id).schedule.kind) {
                case 2:
                    text = Localization::TranslateId(17002, "Daily");
                    break;
                case 3:
                    text = Localization::TranslateId(17003, "Weekly");
                    break;
                case 4:
                    text = Localization::TranslateId(17004, "Monthly");
                    break;
                default:
                    break;
            }
        } else if (auto it = c.row.textCells.find(c.tag); it != c.row.textCells.end()) {
            text = QString::fromUtf8(it->second.text.view());
        }
        // The default is compared on each paint and the star is never stored in the row, so
        // changing the default needs a repaint and no reload.
        auto user = document ? currentUser(*document) : nullptr;
        if (c.tag == 9 && user && user->defaultTemplate == c.row.id)
            text = QString::fromUtf8("\u2605 ") + text;
        c.p.drawText(c.text, int(c.align), text);
    };
    kit::WindowGeometry::restore(*this, AppSettings::GetIniFile(), kSection, {700, 600});
    QFont f = font();
    f.setPointSize(AppSettings::GetFontSize(AppSettings::GetIniFile()));
    setFont(f);
}

TFormTemplates::~TFormTemplates() = default;

// Runs from Execute and again from the translation button. Column captions are not set here but in
// Execute.
void TFormTemplates::ApplyTexts() {
    auto tr = [](uint32_t id, const char* text) {
        return Localization::Translate(kContext, id, QString::fromUtf8(text));
    };
    setWindowTitle(tr(1060, "Scheduler"));
    BtAdd->setToolTip(tr(4, "Add"));
    BtDelete->setToolTip(tr(6, "Delete"));
    EdSearch->setPlaceholderText(tr(23013, "Search"));
    BtCancel->setText(tr(8, "Close"));
    BtSetDefault->setText(tr(3005, "Set default"));
    BtMenuAdd->setText(tr(4, "Add"));
    BtCopy->setText(tr(10, "Copy"));
    BtEdit->setText(tr(5, "Edit"));
    BtMenuDelete->setText(tr(6, "Delete"));
    // These buttons show only an icon, so the tooltip also serves as the name a screen reader
    // speaks.
    for (QToolButton* b : {BtAdd, BtDelete}) b->setAccessibleName(b->toolTip());
}

// The document must be set first, since the captions, the rows and the hooks all read it.
void TFormTemplates::Execute(std::shared_ptr<TDocument> doc) {
    document = std::move(doc);
    ApplyTexts();
    kit::ColumnSet& columns = TreeView->columns();
    auto settings = document->settings ? document->settings->getDBSettings() : nullptr;
    for (int logical = 0; logical < columns.count(); ++logical) {
        const int tag = columns.tagOf(logical);
        // The custom field captions come from the user's settings and are empty when there are
        // none. Other columns translate by tag with the present caption passed along: 406 looks up
        // id 406 with "Category", while 9 looks up id 401.
        if (tag == 16007 || tag == 16009)
            columns.setCaption(
                tag, settings ? QString::fromStdString(tag == 16007 ? settings->customField1Caption
                                                                    : settings->customField2Caption)
                              : QString());
        else
            columns.setCaption(tag, tag == 9
                                        ? Localization::Translate(kContext, 401, "Description")
                                        : Localization::Translate(kContext, uint32_t(tag),
                                                                  columns.at(logical).caption));
    }
    // The column state is restored before Reload, because it decides which columns are visible and
    // so which cells get filled.
    TreeView->columnState().restore(AppSettings::GetIniFile(), kSection, {9, true, 200, 100});
    TreeView->setRowOrder(RegisterRows::RegisterRowOrder());
    Reload();
    // While open the list follows every change, once per burst and after an open edit.
    auto* refresh = new TViewRefresh(this, [this] { Reload(); });
    // An open editor was created for a node of the present tree, so replacing the tree must wait
    // until the edit ends.
    refresh->WaitWhile([this] { return TreeView->isEditing(); });
    refresh->WaitForEdits(TreeView);
    refresh->TakeOver();
    kit::runModal(*this);
    // A maximized or minimized size is not saved, so the stored geometry stays that of the normal
    // window.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, AppSettings::GetIniFile(), kSection);
    // The event is sent after GiveBack, so that it goes to the usual receivers and not to this
    // closing dialog. They then pick up what changed while it was open.
    refresh->GiveBack();
    TNotificationCenter::Instance().SendEvent(1);
}

// Does nothing before Execute has set a document. The new tree replaces the old one whole, and the
// search text is applied again through ShowRows.
void TFormTemplates::Reload() {
    if (!document)
        return;
    kit::WaitCursor wait;
    RootRow = document->scheduler->buildTemplateRows();
    moxel::RowCells::Fill(
        *RootRow, TreeView->columns().visibleTags(), document->storage,
        {document->settings, document->currencies, document->accounts, document->categories}, 0);
    ShowRows();
}

// The filter works on RootRow itself, and the same tree is then handed to the view. UpdateButtons
// is called directly because the view's own selection signal comes with a delay.
void TFormTemplates::ShowRows() {
    Utils::FilterRowsByText(*RootRow, EdSearch->text(), moxel::EntryType::kTransaction,
                            moxel::Favourites::kAll);
    TreeView->setRoot(RootRow);
    UpdateButtons();
}

// With no focused row the id becomes 0, so the next rebuild focuses nothing. Add stays enabled, as
// it needs no row.
void TFormTemplates::UpdateButtons() {
    moxel::Node* f = TreeView->focusedRow();
    FocusedRowId = f ? f->id : 0;
    for (QAction* a : {BtSetDefault, BtCopy, BtEdit, BtMenuDelete}) a->setEnabled(f != nullptr);
    BtDelete->setEnabled(f != nullptr);
}

// An id of 0 starts a new template, and copy starts one from the given id. If the
// TransactionEditor hook is set it is used in place of the form below; both are put in template
// mode.
void TFormTemplates::OpenEditor(int64_t id, bool copy) {
    TFrameTransactions::EditorRequest request;
    request.id = id;
    request.copy = copy;
    request.templateMode = true;
    if (TFrameTransactions::TransactionEditor)
        return TFrameTransactions::TransactionEditor(this, document, request);
    TFormEditTransaction editor(this);
    editor.TemplateMode = true;
    editor.OpenEditor(document, id, copy);
}

void TFormTemplates::BtAddClick() {
    if (!TreeView->isEditing())
        OpenEditor(0, false);
}

// Return and double-click both arrive here, and the row is taken from the view's focus. Rows that
// are not transactions are ignored, as they are in BtCopyClick.
void TFormTemplates::BtEditClick() {
    moxel::Node* f = TreeView->focusedRow();
    if (!TreeView->isEditing() && f && f->kind == moxel::EntryType::kTransaction)
        OpenEditor(f->id, false);
}

void TFormTemplates::BtCopyClick() {
    moxel::Node* f = TreeView->focusedRow();
    if (!TreeView->isEditing() && f && f->kind == moxel::EntryType::kTransaction)
        OpenEditor(f->id, true);
}

// Removes every selected template inside one change. A refusal does not stop the loop: with three
// rows selected and one refused, two are removed and one is reported by its description.
void TFormTemplates::BtDeleteClick() {
    if (TreeView->isEditing() || !document)
        return;
    Refusals refusals;
    RegisterChange change(*document, moxel::kActionDelete);
    for (moxel::Node* row : TreeView->selectedRows())
        if (row->kind == moxel::EntryType::kTransaction &&
            !document->transactions->removeTemplate(row->id))
            refusals.Add(QString::fromUtf8(row->textCells.count(9) ? row->textCells[9].text.view()
                                                                   : std::string_view()),
                         Localization::TranslateId(49004, "The books refused the change."));
    // The commit comes before the message, so the change is not held open while the refusals are
    // on screen.
    change.Commit();
    if (!refusals.Empty())
        refusals.Show(this);
}

// Works as a switch: with 7 as the default, choosing row 7 sets it to 0, meaning none, and
// choosing row 9 sets it to 9.
void TFormTemplates::BtSetDefaultTemplateClick() {
    moxel::Node* f = TreeView->focusedRow();
    auto user = document ? currentUser(*document) : nullptr;
    if (!f || !user)
        return;
    user->defaultTemplate = user->defaultTemplate == f->id ? 0 : f->id;
    TreeView->viewport()->update();
}

void TFormTemplates::ActionUndoExecute() {
    // Nothing to undo: nothing to export or tell.
    if (document && document->storage->undo()) {
        document->ExportSyncData();
        TNotificationCenter::Instance().SendEvent(1);
    }
}

// Mirrors undo: the export and the event follow only when the storage reports that it redid
// something. The event comes last, and it is what makes the open list reload.
void TFormTemplates::ActionRedoExecute() {
    if (document && document->storage->redo()) {
        document->ExportSyncData();
        TNotificationCenter::Instance().SendEvent(1);
    }
}
