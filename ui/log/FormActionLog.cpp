/*
 * Shows the recorded versions of a document's entries in a modal dialog, as a tree that can be
 * grouped by day or user. Execute restores the saved filters and grouping, loads the rows and then
 * blocks until the dialog closes. Menu choices, a new period and data changes lead back to Reload,
 * which builds a fresh tree that FillTree hands to the view. Painting, hints and text sorting
 * share CellText, which makes a row's texts on demand. The constructor leaves most captions empty,
 * so ApplyTexts has to run before the dialog is shown.
 */
#include "ui/log/FormActionLog.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "base/DayTime.h"
#include "book/Users.h"
#include "kit/ColumnFit.h"
#include "kit/Drawing.h"
#include "kit/FreeLater.h"
#include "kit/IniFile.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/Theme.h"
#include "kit/WaitCursor.h"
#include "kit/WindowGeometry.h"
#include "plans/Budget.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/AccessRights.h"
#include "ui/common/EntryEditors.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/Rights.h"
#include "ui/common/ViewRefresh.h"
#include "ui/translation/TranslationButton.h"
#include "ui/treeview/TimeIntervalFrame.h"

namespace {

const QString kContext = QStringLiteral("ActionLog");

// Looks the text up within this dialog's own context, while general() below goes by the id alone.
// Both take an English wording, and some callers pass an empty one.
QString translated(uint32_t id, const QString& english) {
    return Localization::Translate(kContext, id, english);
}
QString general(uint32_t id, const QString& english) {
    return Localization::TranslateId(id, english);
}

namespace Column {
// These tags identify the view's columns and are also the keys into a row's numberCells and
// textCells. The date and status are read from the cells under these tags, so the values have to
// agree with what the rows carry.
constexpr int kDate = moxel::ActionLog::kDate;
constexpr int kUser = moxel::ActionLog::kUser;
constexpr int kAction = moxel::ActionLog::kAction;
constexpr int kStatus = moxel::ActionLog::kMark;
constexpr int kEntry = moxel::ActionLog::kEntryType;
constexpr int kDescription = 9;
constexpr int kComment = 405;
}  // namespace Column

struct ColumnDesign {
    int tag;
    const char* caption;
    int width;
    bool visible;
};
// The order matters: the constructor adds the columns in this order and then applies width i to
// header section i. The first one, the date, becomes logical column 0, where group rows show their
// text.
constexpr ColumnDesign kColumns[] = {
    {Column::kDate, "Date", 100, true},       {Column::kUser, "User account", 100, true},
    {Column::kAction, "Action", 100, true},   {Column::kStatus, "Status", 100, false},
    {Column::kEntry, "Entry", 100, true},     {Column::kDescription, "Description", 150, true},
    {Column::kComment, "Comment", 300, true},
};

// One item of the entry type or action menu. The name becomes the action's object name, by which
// ApplyTexts finds its caption again. The code is both the filter passed to the log query and the
// value written to the settings, so changing it changes what saved settings select.
struct EntryTypeItem {
    const char* name;
    int code;
    uint32_t textId;
    const char* english;
};
// Code 0 stands for no filter here. For the kinds after it, the code equals the text id of the
// kind's name, which CellText relies on when it captions the entry column.
constexpr EntryTypeItem kEntryTypes[] = {
    {"BtEntryTypeAll", 0, 18024, "All"},
    {"BtEntryTypeCurrency", 1084, 1084, "Currency"},
    {"BtEntryTypeAccount", 409, 409, "Account"},
    {"BtEntryTypeCategory", 406, 406, "Category"},
    {"BtEntryTypeTransaction", 2000, 2000, "Transaction"},
    {"BtEntryTypeTemplate", 1223, 1223, "Template"},
    {"BtEntryTypeLoan", 415, 415, "Loan"},
    {"BtEntryTypeBudget", 1081, 1081, "Budget"},
    {"BtEntryTypeFilters", 59, 59, "Filters"},
    {"BtEntryTypeUser", 45, 45, "User"},
};
// 0 is already the code for Add, so All has to be -1, and Execute uses -1 as the default when
// nothing is saved. The other codes are the ones CellText compares with a version's status.
constexpr EntryTypeItem kActions[] = {
    {"BtActionAll", -1, 18024, "All"},
    {"BtActionAdd", 0, 4, "Add"},
    {"BtActionEdit", 1, 5, "Edit"},
    {"BtActionDelete", 2, 6, "Delete"},
};

// The log filters nothing of its own: each row shows all its children. What the rows' filter gives
// with nothing to filter, without its tables of where each row was met first, which a tree built
// here, each row in it once, does not need: on a year of a large book they cost more than the
// rest of the listing.
// Returns the number of rows below the root.
size_t showEveryRow(moxel::Node& root) {
    size_t rows = 0;
    // An explicit stack replaces recursion, so the depth of the tree does not matter. The order of
    // visits does not matter either, as each row is handled on its own.
    std::vector<moxel::Node*> work{&root};
    while (!work.empty()) {
        moxel::Node* row = work.back();
        work.pop_back();
        row->visibleChildren.assign(row->children.begin(), row->children.end());
        // Counts children and so leaves the root out: a root with three day rows holding 10, 0 and
        // 5 versions gives 3 + 10 + 0 + 5 = 18.
        rows += row->children.size();
        // A plain leaf has nothing to set and is skipped. A row without children that still lists
        // visible ones is visited, so that the assignment above empties its list.
        for (const auto& child : row->children)
            if (!child->children.empty() || !child->visibleChildren.empty())
                work.push_back(child.get());
    }
    return rows;
}

// Rows from this many on are freed off the main thread.
constexpr size_t kRowsFreedAside = 20000;

// Gives the first version held by the row's entry, or null for a group row, a row without an
// entry, or an entry without versions. Callers must test for null. The block still belongs to the
// entry, so the pointer must not be kept beyond the row's life.
const moxel::Storage::Block* versionOf(const moxel::Node& row) {
    if (row.kind != moxel::ActionLog::kVersionRow || !row.entry || row.entry->versions().empty())
        return nullptr;
    return row.entry->versions().begin()->second.get();
}

// A missing cell reads as 0, the same as a stored zero, and any fraction is cut off. That suits
// codes such as the status but not the date, whose fraction holds the time.
int number(const moxel::Node& row, int tag) {
    const auto cell = row.numberCells.find(tag);
    return cell == row.numberCells.end() ? 0 : static_cast<int>(cell->second);
}

// Mark 2 is the voided state, the same code CellText captions and UpdateMenuState tests. Here it
// is read from the row's cell instead of the version.
bool isVoided(const moxel::Node& row) {
    return row.kind == moxel::ActionLog::kVersionRow && number(row, Column::kStatus) == 2;
}

// Where the entry kinds with an icon draw it.
bool hasIcon(int64_t type) {
    // By the codes in kEntryTypes these are account, category, loan, budget and user. Other kinds,
    // such as 2000 for a transaction, are painted as text alone.
    return type == 409 || type == 406 || type == 415 || type == 1081 || type == 45;
}

QString utf8(const std::string& text) {
    return QString::fromStdString(text);
}

// The name and the picture an entry is listed under. A budget keeps both in fields of its own
// (the common name and icon of an entry stay empty for it), and its page shows it by them.
QString nameOf(const moxel::Storage::Entry& entry) {
    // The cast gives null for an entry that is not a budget, which then falls back to the common
    // name.
    const auto* budget = dynamic_cast<const moxel::Budget*>(&entry);
    return utf8(budget ? budget->title : entry.name());
}

int64_t iconOf(const moxel::Storage::Entry& entry) {
    const auto* budget = dynamic_cast<const moxel::Budget*>(&entry);
    return budget ? budget->iconValue : entry.icon();
}

}  // namespace

TFormActionLog::TFormActionLog(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormActionLog"));
    setMinimumSize(700, 400);
    // An empty root stands in until the first Reload, because EnsureTextCells dereferences root
    // without a test.
    root = std::make_shared<moxel::Node>(0, 0);

    BtView = new QToolButton(this);
    BtView->setObjectName(QStringLiteral("BtView"));
    BtView->setIcon(TFormResources::Image(QStringLiteral("list")));
    BtView->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    BtView->setPopupMode(QToolButton::InstantPopup);
    BtGroup = new QToolButton(this);
    BtGroup->setObjectName(QStringLiteral("BtGroup"));
    BtGroup->setIcon(TFormResources::Image(QStringLiteral("categories-small")));
    BtGroup->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    BtGroup->setPopupMode(QToolButton::InstantPopup);

    MenuGroup = new QMenu(this);
    MenuGroup->setObjectName(QStringLiteral("MenuGroup"));
    groups = new QActionGroup(this);
    // The last argument is the grouping code that BtReloadDataClick reads back from the action and
    // Reload passes to the log query; 0 means no grouping.
    BtNone = AddRadio(MenuGroup, groups, "BtNone", 0);
    BtDate = AddRadio(MenuGroup, groups, "BtDate", 400);
    BtUserAccounts = AddRadio(MenuGroup, groups, "BtUserAccounts", 45);
    BtNone->setChecked(true);
    // Connected to triggered, which a user's choice emits but setChecked does not. Execute can
    // therefore restore the check marks without starting a reload or writing settings.
    for (QAction* item : groups->actions())
        connect(item, &QAction::triggered, this, &TFormActionLog::BtReloadDataClick);
    BtGroup->setMenu(MenuGroup);

    MenuView = new QMenu(this);
    MenuView->setObjectName(QStringLiteral("MenuView"));
    BtEntryType = MenuView->addMenu(QString());
    BtEntryType->setObjectName(QStringLiteral("BtEntryType"));
    // Entry types and actions have a group each, so that the exclusive choice in one menu leaves
    // the other alone.
    entryTypes = new QActionGroup(this);
    for (const EntryTypeItem& item : kEntryTypes) {
        QAction* action = AddRadio(BtEntryType, entryTypes, item.name, item.code);
        // The code is copied into the lambda, which runs long after the loop variable is gone. The
        // filter must be set before Reload, which reads it from the member.
        connect(action, &QAction::triggered, this, [this, code = item.code] {
            entryTypeFilter = code;
            AppSettings::GetIniFile().writeInt(QString::fromLatin1(kSection), u"EntryType", code);
            Reload();
        });
    }
    BtAction = MenuView->addMenu(QString());
    BtAction->setObjectName(QStringLiteral("BtAction"));
    actions = new QActionGroup(this);
    for (const EntryTypeItem& item : kActions) {
        QAction* action = AddRadio(BtAction, actions, item.name, item.code);
        connect(action, &QAction::triggered, this, [this, code = item.code] {
            actionFilter = code;
            AppSettings::GetIniFile().writeInt(QString::fromLatin1(kSection), u"Action", code);
            Reload();
        });
    }
    BtVoided = MenuView->addAction(QString());
    BtVoided->setObjectName(QStringLiteral("BtVoided"));
    BtVoided->setCheckable(true);
    // Voided is a toggle of its own outside the radio groups. It shares its handler with the
    // grouping items, and that handler saves both settings whichever of them was changed.
    connect(BtVoided, &QAction::triggered, this, &TFormActionLog::BtReloadDataClick);
    BtView->setMenu(MenuView);

    FrameTimeInterval1 = new TFrameTimeInterval(this);
    FrameTimeInterval1->setObjectName(QStringLiteral("FrameTimeInterval1"));
    // Reload reads the interval straight from the frame, so the callback has nothing to pass.
    FrameTimeInterval1->OnChange = [this] { Reload(); };

    TreeView = new kit::NodeTreeView(this);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setDefaultRowHeight(26);
    TreeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeView->setHeaderMenu(true);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    for (const ColumnDesign& c : kColumns)
        TreeView->columns().add(
            {c.tag, QLatin1String(c.caption), Qt::AlignLeft | Qt::AlignVCenter, 50, c.visible});
    for (size_t i = 0; i < std::size(kColumns); ++i)
        TreeView->header()->resizeSection(static_cast<int>(i), kColumns[i].width);
    // The comments take the room the dates, names and kinds leave; a long one is whole in its
    // hint.
    TreeView->header()->setStretchLastSection(true);
    auto& hooks = TreeView->hooks();
    // The tree is read-only: no cell opens an editor and no row can be dragged. A double click on
    // a row without children goes to BtEditClick instead.
    hooks.canEdit = [](moxel::Node&, int) { return false; };
    hooks.dragAllowed = [] { return false; };
    hooks.paintCell = [this](kit::CellPaint& cell) { PaintCell(cell); };
    hooks.hint = [this](moxel::Node& row, int tag) { return Hint(row, tag); };
    // Reload replaces the nodes, so the open state of user groups is looked up by user id in
    // expandedIds, which outlives them. Day rows are not remembered and are reported as not
    // expanded.
    hooks.initRow = [this](moxel::Node& row) {
        kit::RowInit init;
        init.expanded = row.kind == moxel::ActionLog::kUserRow && expandedIds.count(row.id);
        return init;
    };
    TreeView->setRowOrder(kit::RowOrder{
        [this](const moxel::Node& a, const moxel::Node& b, int tag) {
            // Description and comment have no text cells until EnsureTextCells makes them, so they
            // must be filled before two rows are compared by them.
            if (tag == Column::kDescription || tag == Column::kComment)
                EnsureTextCells(tag);
            return moxel::RowCells::Compare(a, b, tag, [](std::string_view x, std::string_view y) {
                // The cells hold UTF-8, which is converted so that the order follows the user's
                // locale and not the byte values.
                return QString::fromUtf8(x.data(), qsizetype(x.size()))
                    .localeAwareCompare(QString::fromUtf8(y.data(), qsizetype(y.size())));
            });
        },
        {},
        [this](const moxel::Node& row, int tag) -> kit::RowOrder::Key {
            // A number cell takes precedence over text. A row with neither, such as a group row
            // asked for its comment, gets zero and an empty text, which leaves the id to tell it
            // from others.
            if (const auto n = row.numberCells.find(tag); n != row.numberCells.end())
                return {n->second, {}, row.id};
            if (tag == Column::kDescription || tag == Column::kComment) {
                EnsureTextCells(tag);
                if (const auto t = row.textCells.find(tag); t != row.textCells.end())
                    return {0, t->second.text, row.id};
            }
            return {0, {}, row.id};
        }});
    connect(TreeView, &kit::NodeTreeView::rowExpanded, this, [this](moxel::Node* row) {
        if (row && row->kind == moxel::ActionLog::kUserRow)
            expandedIds.insert(row->id);
    });
    connect(TreeView, &kit::NodeTreeView::rowCollapsed, this, [this](moxel::Node* row) {
        if (row)
            expandedIds.erase(row->id);
    });
    connect(TreeView, &kit::NodeTreeView::selectionChangedDelayed, this,
            &TFormActionLog::UpdateMenuState);
    // The menu state depends on the focused row, which can move without a change of selection, so
    // both signals are needed.
    connect(TreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TFormActionLog::UpdateMenuState);
    connect(TreeView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        const moxel::Node* row = TreeView->nodes().row(index);
        // Rows with children are left to the view, so a double click on a filled group does not
        // try to open an entry.
        if (row && row->visibleChildren.empty())
            BtEditClick();
    });
    ContextMenu = new QMenu(this);
    ContextMenu->setObjectName(QStringLiteral("ContextMenu"));
    BtRevoke = ContextMenu->addAction(QString());
    BtRevoke->setObjectName(QStringLiteral("BtRevoke"));
    BtRestore = ContextMenu->addAction(QString());
    BtRestore->setObjectName(QStringLiteral("BtRestore"));
    connect(BtRevoke, &QAction::triggered, this, &TFormActionLog::BtRevokeClick);
    connect(BtRestore, &QAction::triggered, this, &TFormActionLog::BtRestoreClick);
    connect(TreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Brought up to date here because the selection signal is a delayed one and may not have
        // arrived when the menu opens.
        UpdateMenuState();
        // For a scroll area the requested position is in viewport coordinates, so it is mapped
        // from the viewport and not from the tree widget.
        ContextMenu->popup(TreeView->viewport()->mapToGlobal(at));
    });

    BtExport = new QToolButton(this);
    BtExport->setObjectName(QStringLiteral("BtExport"));
    BtExport->setAutoRaise(true);
    BtExport->setIcon(TFormResources::Image(QStringLiteral("share")));
    connect(BtExport, &QToolButton::clicked, this, &TFormActionLog::BtExportClick);
    // The button gets a function that returns the document, as the document is not set until
    // Execute.
    BtTranslation = TranslationButton::New(
        this, kContext, [this] { ApplyTexts(); }, [this] { return document; });
    BtClear = FormParts::NewButton(this, QStringLiteral("BtClear"));
    connect(BtClear, &QPushButton::clicked, this, &TFormActionLog::BtClearClick);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    // In a dialog, push buttons are auto-default unless told otherwise. Without these two calls
    // the Enter key could press Close or Clear.
    BtCancel->setAutoDefault(false);
    BtClear->setAutoDefault(false);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

    ActionUndo = new QAction(this);
    ActionUndo->setObjectName(QStringLiteral("ActionUndo"));
    ActionUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    ActionRedo = new QAction(this);
    ActionRedo->setObjectName(QStringLiteral("ActionRedo"));
    ActionRedo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    // Undo and redo sit in no menu or button here. Adding them to the dialog is what makes their
    // shortcuts work.
    addAction(ActionUndo);
    addAction(ActionRedo);
    connect(ActionUndo, &QAction::triggered, this, &TFormActionLog::ActionUndoExecute);
    connect(ActionRedo, &QAction::triggered, this, &TFormActionLog::ActionRedoExecute);

    auto* top = new QHBoxLayout;
    top->setObjectName(QStringLiteral("TopPanel"));
    top->setContentsMargins(12, 6, 40, 6);
    top->addWidget(BtView);
    top->addWidget(BtGroup);
    top->addStretch();
    top->addWidget(FrameTimeInterval1);
    auto* bottom = new QHBoxLayout;
    bottom->setObjectName(QStringLiteral("BottomPanel"));
    bottom->setContentsMargins(12, 12, 12, 12);
    bottom->addWidget(BtExport);
    bottom->addWidget(BtTranslation);
    bottom->addWidget(BtClear);
    bottom->addStretch();
    bottom->addWidget(BtCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(TreeView, 1);
    layout->addLayout(bottom);

    kit::WindowGeometry::restore(*this, AppSettings::GetIniFile(), QString::fromLatin1(kSection),
                                 {800, 500});
    FormParts::ApplyFontSize(*this);
}

TFormActionLog::~TFormActionLog() = default;

// Adds a checkable item without text; ApplyTexts supplies the caption later. The value is kept as
// the action's data, which Execute compares with the saved setting to decide which item to check.
QAction* TFormActionLog::AddRadio(QMenu* menu, QActionGroup* group, const char* name, int value) {
    QAction* item = menu->addAction(QString());
    item->setObjectName(QLatin1String(name));
    item->setCheckable(true);
    item->setData(value);
    group->addAction(item);
    return item;
}

// Sets the captions from the current translation. It runs at the start of Execute and again
// through the callback of the translation button, so it must stay repeatable.
void TFormActionLog::ApplyTexts() {
    baseCaption = translated(630, QStringLiteral("Action log"));
    BtTranslation->setToolTip(general(644, QStringLiteral("Translation")));
    BtCancel->setText(translated(8, QStringLiteral("Close")));
    BtExport->setToolTip(translated(1062, QStringLiteral("Export")));
    BtExport->setAccessibleName(BtExport->toolTip());
    BtClear->setText(translated(17, QStringLiteral("Clear")));
    BtGroup->setText(translated(23033, QStringLiteral("Group by")));
    BtNone->setText(translated(2030, QStringLiteral("None")));
    BtDate->setText(translated(400, QStringLiteral("Date")));
    BtUserAccounts->setText(translated(1117, QStringLiteral("User accounts")));
    BtView->setText(translated(12010, QStringLiteral("View")));
    BtVoided->setText(translated(635, QStringLiteral("Voided")));
    BtRevoke->setText(translated(634, QStringLiteral("Revoke")));
    BtRestore->setText(translated(636, QStringLiteral("Restore")));
    BtEntryType->setTitle(general(632, QStringLiteral("Entry")));
    BtAction->setTitle(general(631, QStringLiteral("Action")));
    // Actions are matched to the table by object name and not by position, so reordering the table
    // does no harm, but the names have to stay unique.
    for (QAction* item : entryTypes->actions())
        for (const EntryTypeItem& t : kEntryTypes)
            if (item->objectName() == QLatin1String(t.name))
                item->setText(general(t.textId, QLatin1String(t.english)));
    for (QAction* item : actions->actions())
        for (const EntryTypeItem& t : kActions)
            if (item->objectName() == QLatin1String(t.name))
                item->setText(general(t.textId, QLatin1String(t.english)));
    // A column's tag doubles as its text id, with the caption it already has passed as the
    // fallback wording. The description is the exception: its tag is 9 but its text is 401.
    for (const ColumnDesign& c : kColumns)
        TreeView->columns().setCaption(
            c.tag,
            c.tag == Column::kDescription
                ? translated(401, QStringLiteral("Description"))
                : translated(c.tag,
                             TreeView->columns().at(TreeView->columns().logicalOf(c.tag)).caption));
    for (uint32_t id : {4u, 637u, 633u, 651u, 652u, 653u, 84u, 18022u}) translated(id, QString());
    FrameTimeInterval1->ApplyTexts(kContext);
}

// Opens the log and returns when it is closed. The document must not be null. An entry of 0 shows
// the general log; any other id shows that entry's history, without the period and the two filter
// menus. A user other than 0 is passed to the query and hides Clear.
void TFormActionLog::Execute(const std::shared_ptr<TDocument>& doc, int64_t user, int64_t entry,
                             const QString& title) {
    // Comes first because the window title below is put together from baseCaption, which this call
    // sets.
    ApplyTexts();
    document = doc;
    userFilter = user;
    entryId = entry;
    setWindowTitle(title.isEmpty() ? baseCaption : baseCaption + QStringLiteral(" - ") + title);
    FrameTimeInterval1->Interval = document->interval;
    FrameTimeInterval1->SetDocument(document);
    FrameTimeInterval1->setVisible(entryId == 0);

    kit::IniFile& ini = AppSettings::GetIniFile();
    const QString section = QString::fromLatin1(kSection);
    TreeView->columnState().restore(ini, section, {Column::kDate, false, 100, 100});
    // The history of one entry and the general log remember their grouping under separate keys, so
    // a choice in one does not alter the other.
    groupBy = ini.readInt(section, entryId ? u"GroupBy1" : u"GroupBy0", 0);
    for (QAction* item : groups->actions()) item->setChecked(item->data().toInt() == groupBy);
    entryTypeFilter = ini.readInt(section, u"EntryType", 0);
    for (QAction* item : entryTypes->actions())
        item->setChecked(item->data().toInt() == entryTypeFilter);
    actionFilter = ini.readInt(section, u"Action", -1);
    for (QAction* item : actions->actions()) item->setChecked(item->data().toInt() == actionFilter);
    BtVoided->setChecked(ini.readInt(section, u"ShowVoided", 1) != 0);

    const bool mayEdit = !document->isEditDenied(moxel::Permission::kActionLog);
    BtRevoke->setVisible(mayEdit);
    BtRestore->setVisible(mayEdit);
    // Clear needs the delete right and a log not narrowed to one user, whereas revoke and restore
    // above depend on the edit right.
    BtClear->setVisible(userFilter == 0 &&
                        !document->storage->isDenied(document->storage->actingUser(),
                                                     moxel::Permission::kActionLog,
                                                     moxel::kAccessDelete));
    BtEntryType->menuAction()->setVisible(entryId == 0);
    BtAction->menuAction()->setVisible(entryId == 0);

    // Must follow the restoring of settings, since it reads the grouping, both filters and the
    // Voided check mark.
    Reload();
    // While open the log follows every change, once per burst.
    auto* refresh = new TViewRefresh(this, [this] { Reload(); });
    // Paired with GiveBack after the modal run, so a new exit between the two would also have to
    // call GiveBack.
    refresh->TakeOver();
    TreeView->setFocus();
    kit::runModal(*this);
    // The geometry is saved for a normal window alone; the size of a maximized one would otherwise
    // come back as the normal size next time.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, ini, section);
    refresh->GiveBack();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

// Queries the log anew and replaces the whole tree, so no pointer to a row may be kept across this
// call. It does nothing until Execute has set a document.
void TFormActionLog::Reload() {
    if (!document)
        return;
    kit::WaitCursor wait;
    const moxel::TimeInterval& period = FrameTimeInterval1->Interval;
    // Holds the old rows until FillTree has given the view the new root. Without it, the
    // assignment below could free rows the view still refers to.
    moxel::Node::Ptr previous = root;
    // For a single entry the type and action filters are passed as 0 and -1, meaning all. Their
    // menus are hidden then, and a filter saved from the general log would drop versions with
    // nothing on screen to show why.
    root = document->users->actionLog(period.startDay(), period.endDay(), groupBy,
                                      entryId ? 0 : entryTypeFilter, entryId ? -1 : actionFilter,
                                      BtVoided->isChecked() ? moxel::Storage::Revoked::kIncluded
                                                            : moxel::Storage::Revoked::kLeftOut,
                                      userFilter, entryId);
    // Has to come before FillTree, because the rows show what is in visibleChildren.
    const size_t rows = showEveryRow(*root);
    FillTree();
    // The rows shown until now, once the view has let go of them: a year of a large book is a
    // third of a million rows and entries, whose freeing the window need not wait for.
    if (previous && rootRows >= kRowsFreedAside)
        kit::freeLater(std::move(previous));
    // Set last, since the test above needs the size of the old tree. With 25000 old rows and 300
    // new ones, the old tree is freed aside, and 300 is what the next reload compares.
    rootRows = rows;
}

// The root is set before the columns are fitted, so that the widths come from the new rows. The
// menu state follows because the focused row may have changed.
void TFormActionLog::FillTree() {
    TreeView->setRoot(root);
    kit::fitColumnsToContents(*TreeView, Column::kDescription);
    UpdateMenuState();
}

void TFormActionLog::BtReloadDataClick() {
    // Without a checked item the grouping stays as it was. Choosing Date in the history of one
    // entry stores 400 under GroupBy1.
    if (const QAction* checked = groups->checkedAction())
        groupBy = checked->data().toInt();
    kit::IniFile& ini = AppSettings::GetIniFile();
    ini.writeInt(QString::fromLatin1(kSection), entryId ? u"GroupBy1" : u"GroupBy0", groupBy);
    ini.writeInt(QString::fromLatin1(kSection), u"ShowVoided", BtVoided->isChecked() ? 1 : 0);
    Reload();
}

// Gives version rows the text cell for this column if they lack it. Existing cells are left alone,
// so a repeated call makes no text twice. The cells go away with their rows at the next Reload.
void TFormActionLog::EnsureTextCells(int tag) {
    // Filled on the first sort by the column: most logs are never sorted by these texts.
    std::vector<moxel::Node*> work{root.get()};
    while (!work.empty()) {
        moxel::Node* row = work.back();
        work.pop_back();
        for (const auto& child : row->children) {
            if (child->kind == moxel::ActionLog::kVersionRow &&
                child->textCells.find(tag) == child->textCells.end()) {
                moxel::TextCell cell;
                cell.text = CellText(*child, tag).toStdString();
                child->textCells.insert_or_assign(tag, std::move(cell));
            }
            if (!child->children.empty())
                work.push_back(child.get());
        }
    }
}

// Makes the text of one cell for painting, hints and sorting alike, so what is sorted matches what
// is shown. The result is empty where a row has nothing to say in that column.
QString TFormActionLog::CellText(const moxel::Node& row, int tag) const {
    if (!document)
        return {};
    if (row.kind == moxel::ActionLog::kUserRow || row.kind == moxel::ActionLog::kDayRow) {
        // Logical column 0 is the date column, whatever place the user has dragged it to. Group
        // rows carry their text there and stay blank elsewhere.
        if (TreeView->columns().logicalOf(tag) != 0)
            return {};
        // A day row's id is a date-time's whole part; the formatter counts days from 1970.
        if (row.kind == moxel::ActionLog::kDayRow)
            return utf8(document->formatter->formatDate(
                moxel::DayTime::fromDateTime(static_cast<double>(row.id)).days));
        if (row.id == 0)
            return general(633, QStringLiteral("System"));
        const moxel::User user = document->users->get(row.id);
        // A user who can no longer be found comes back with id 0 and is shown as System, just like
        // the id 0 handled above.
        return user.id() ? utf8(user.userName) : general(633, QStringLiteral("System"));
    }
    const moxel::Storage::Block* version = versionOf(row);
    if (!version)
        return {};
    switch (tag) {
        case Column::kDescription: {
            // The name comes from the entry as it is now, not from the version, so older versions
            // show the current name after a rename. An entry that is no longer found gives an
            // empty text.
            const auto live = document->storage->getEntry(version->entryType(), row.id);
            return live ? nameOf(*live) : QString();
        }
        case Column::kUser: {
            const moxel::User user = document->users->get(version->userId());
            return user.id() ? utf8(user.userName) : general(633, QStringLiteral("System"));
        }
        case Column::kDate: {
            const auto cell = row.numberCells.find(Column::kDate);
            const double when = cell == row.numberCells.end() ? 0 : cell->second;
            return utf8(document->formatter->formatDateTime(moxel::DayTime::fromDateTime(when)));
        }
        case Column::kComment: {
            // Lists the fields the version holds, using each field id as a text id. Fields 405, 9,
            // 405 and -1 become 9 and 405, whose captions are joined by a comma; an id without a
            // caption is left out.
            std::vector<int32_t> ids;
            for (const auto& field : version->fields)
                if (field.first > 0)
                    ids.push_back(field.first);
            // Sorting gives a stable order and puts equal ids side by side, which std::unique
            // needs to drop the repeats.
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            QString text;
            for (const int32_t id : ids) {
                const QString caption = general(static_cast<uint32_t>(id), QString());
                if (caption.isEmpty())
                    continue;
                if (!text.isEmpty())
                    text += QStringLiteral(", ");
                text += caption;
            }
            return text;
        }
        case Column::kStatus:
            // Mark 2 is voided and 4 is restored; any other mark leaves the cell blank.
            if (version->mark() == 2)
                return general(635, QStringLiteral("Voided"));
            if (version->mark() == 4)
                return general(637, QStringLiteral("Restored"));
            return {};
        case Column::kAction:
            // Any status other than 0 and 2 counts as an edit.
            if (version->status() == 0)
                return general(4, QStringLiteral("Add"));
            if (version->status() == 2)
                return general(6, QStringLiteral("Delete"));
            return general(5, QStringLiteral("Edit"));
        case Column::kEntry:
            return general(static_cast<uint32_t>(version->entryType()), QString());
        default:
            return {};
    }
}

// Shows the full path where the cell has just the last name: for accounts, categories and users in
// the description, and for the author in the user column. Other cells, and an author who is not
// found, fall back to the cell's own text. Group rows get no hint.
QString TFormActionLog::Hint(const moxel::Node& row, int tag) const {
    const moxel::Storage::Block* version = versionOf(row);
    if (!version || !document)
        return {};
    if (tag == Column::kDescription) {
        const int64_t type = version->entryType();
        if ((type == 409 || type == 406 || type == 45) && document->storage->getEntry(type, row.id))
            return utf8(document->storage->pathName(type, row.id, " > "));
    }
    if (tag == Column::kUser && document->users->get(version->userId()).id())
        return utf8(document->users->pathName(version->userId(), " > "));
    return CellText(row, tag);
}

void TFormActionLog::PaintCell(kit::CellPaint& cell) {
    const moxel::Node& row = cell.row;
    const QColor faint = kit::toQColor(Utils::FaintTextColor(), palette());
    // Voided rows are drawn faint, but a selected one keeps the pen the view has set for the
    // selection.
    if (isVoided(row) && !cell.selected)
        cell.p.setPen(faint);
    const auto plain = [&](const QString& text, const QString& image = QString()) {
        Utils::DrawImageText(cell.p, cell.text, text, kit::TextAlignment::kLeft,
                             image.isEmpty() ? nullptr : Utils::GetEditLinkImages(), image);
    };
    // Draws a user with their icon. For an id that is not found, the name passed in is ignored and
    // System is drawn with a gear.
    const auto userCell = [&](int64_t userId, const QString& name) {
        const moxel::User user = document->users->get(userId);
        if (!user.id())
            return plain(general(633, QStringLiteral("System")), QStringLiteral("gear"));
        Utils::DrawEntryCell(cell.p, cell.text, 18, user.iconValue, name, userId, QString(),
                             cell.selected);
    };
    if (row.kind == moxel::ActionLog::kUserRow) {
        // A user group is drawn in the first logical column alone. Day rows do not enter this
        // branch: they reach the plain text at the end, where CellText leaves their other columns
        // empty.
        if (TreeView->columns().logicalOf(cell.tag) == 0)
            userCell(row.id, CellText(row, cell.tag));
        return;
    }
    const moxel::Storage::Block* version = versionOf(row);
    if (version && cell.tag == Column::kDescription) {
        // The live entry is fetched here because its icon is needed along with its name. If it is
        // gone, the cell stays blank.
        const auto live = document->storage->getEntry(version->entryType(), row.id);
        if (!live)
            return;
        if (hasIcon(version->entryType()))
            Utils::DrawEntryCell(cell.p, cell.text, 18, iconOf(*live), nameOf(*live), row.id,
                                 QString(), cell.selected);
        else
            plain(nameOf(*live));
        return;
    }
    if (version && cell.tag == Column::kUser)
        return userCell(version->userId(), CellText(row, cell.tag));
    plain(CellText(row, cell.tag));
}

// Goes by the focused row, even when several are selected. A voided version (mark 2) can be
// restored, any other version can be revoked, and a group row or no focus disables both.
void TFormActionLog::UpdateMenuState() {
    const moxel::Node* focused = TreeView->focusedRow();
    const moxel::Storage::Block* version = focused ? versionOf(*focused) : nullptr;
    BtRevoke->setEnabled(version && version->mark() != 2);
    BtRestore->setEnabled(version && version->mark() == 2);
    Rights::EnableExport(document.get(), {BtExport});
}
