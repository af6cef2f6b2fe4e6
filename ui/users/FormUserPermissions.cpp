/*
 * Edits one user's rights as a table in which a row stands for a directory and a column for one
 * flag byte of its access row. Execute copies the given map into the table's rows and runs the
 * dialog modally; ticks, added rows and deleted rows change just those rows. When it returns true,
 * the caller reads them back with GetPermissions. The column tags tie the parts together: they
 * lead to the flag byte, decide which rights a directory offers and serve as text ids for the
 * captions.
 */
#include "ui/users/FormUserPermissions.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "kit/IniFile.h"
#include "kit/RunModal.h"
#include "kit/WindowGeometry.h"
#include "services/AppSettings.h"
#include "services/Localization.h"
#include "store/AccessRights.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/translation/TranslationButton.h"
#include "ui/users/RightsTable.h"

namespace {

const QString kContext = QStringLiteral("UserPermissions");

QString translated(uint32_t id, const QString& english) {
    return Localization::Translate(kContext, id, english);
}

// Text id of each directory's name.
struct DirectoryText {
    // Matched against the ids of moxel::permissionIds(). The text id is often a different number:
    // directory 45 takes its name from text 1117.
    int64_t id;
    uint32_t textId;
};
constexpr DirectoryText kDirectoryTexts[] = {
    {1, 18024},   {45, 1117},     {630, 630},     {1084, 1003}, {1083, 1083}, {409, 1005},
    {1099, 1099}, {406, 1007},    {2000, 1011},   {1223, 1060}, {415, 1102},  {1081, 1081},
    {59, 59},     {18000, 18000}, {19000, 19000}, {55, 55},     {1057, 1057},
};

// Tag of the name column. No right belongs to it, so the constructor pairs it with byte -1.
constexpr int kDirectoryColumn = 1119;
// Positions in a row's flag bytes; the table columns and the toggling rules below both index with
// them.
constexpr size_t kView = 0, kCreate = 1, kEdit = 2, kDelete = 3, kChangePermissions = 4;

// Turns a right's column tag into its position in the flag bytes, so kEditing gives 2. Any other
// tag gives -1, which equals none of the positions 0 to 4.
int flagByteOfColumn(int32_t tag) {
    using namespace moxel::RightColumn;
    switch (tag) {
        case kAccess:
            return int(kView);
        case kCreating:
            return int(kCreate);
        case kEditing:
            return int(kEdit);
        case kDeleting:
            return int(kDelete);
        case kPermissions:
            return int(kChangePermissions);
        default:
            return -1;
    }
}

// Asks whether one of the directory's column tags in the model leads to this flag byte. A
// directory that the model's column table does not list offers nothing.
bool offers(int64_t directory, int flagByte) {
    const auto& columns = moxel::permissionColumns();
    const auto found = columns.find(directory);
    if (found == columns.end())
        return false;
    return std::any_of(found->second.begin(), found->second.end(),
                       [flagByte](int32_t tag) { return flagByteOfColumn(tag) == flagByte; });
}

}  // namespace

// Both tables have to know the id: permissionIds() supplies the English name, kDirectoryTexts the
// text id. An id found in just one of them falls through to the empty string.
QString TFormUserPermissions::DirectoryName(int64_t id) {
    for (const auto& directory : moxel::permissionIds()) {
        if (directory.id != id)
            continue;
        for (const DirectoryText& t : kDirectoryTexts)
            if (t.id == id)
                return translated(t.textId, QString::fromUtf8(directory.name));
    }
    return {};
}

TFormUserPermissions::TFormUserPermissions(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormUserPermissions"));
    setMinimumSize(400, 300);
    kit::IniFile& ini = AppSettings::GetIniFile();
    // Without a stored value the name column starts at 150 and each right's column at 80. The key
    // carries the column's position, as in ColumnWidth_0, and must match the one written on resize
    // below.
    auto width = [&ini](int index) {
        return ini.readInt(QString::fromLatin1(kSection),
                           QStringLiteral("ColumnWidth_%1").arg(index), index == 0 ? 150 : 80);
    };
    using namespace moxel::RightColumn;
    TreeView = new TRightsTable(this, {{kDirectoryColumn, -1, width(0)},
                                       {kAccess, int(kView), width(1)},
                                       {kCreating, int(kCreate), width(2)},
                                       {kEditing, int(kEdit), width(3)},
                                       {kDeleting, int(kDelete), width(4)},
                                       {kPermissions, int(kChangePermissions), width(5)}});
    TreeView->offered = [](const TRightsTable::Row& row, int byte) { return offers(row.id, byte); };
    TreeView->nameOf = [](const TRightsTable::Row& row) { return DirectoryName(row.id); };
    // Keeps the rule that no other right stands without kView. Ticking kEdit on an empty row
    // 0,0,0,0,0 gives 1,0,1,0,0; unticking kView on that row gives 0,0,0,0,0 again.
    TreeView->toggled = [](TRightsTable::Row& row, int byte) {
        auto& flags = row.flags;
        const auto b = static_cast<size_t>(byte);
        const bool was = flags[b] != 0;
        flags[b] = was ? 0 : 1;
        // Has to come before the next test: with the other rights still set, that test would
        // switch kView straight back on and the box could not be unticked.
        if (b == kView && was)
            flags[kCreate] = flags[kEdit] = flags[kDelete] = flags[kChangePermissions] = 0;
        if (flags[kCreate] || flags[kEdit] || flags[kDelete] || flags[kChangePermissions])
            flags[kView] = 1;
    };
    // Widths are stored at every resize, so they are kept even when the dialog is cancelled.
    connect(TreeView->header(), &QHeaderView::sectionResized, this, [](int index, int, int size) {
        AppSettings::GetIniFile().writeInt(QString::fromLatin1(kSection),
                                           QStringLiteral("ColumnWidth_%1").arg(index), size);
    });
    connect(TreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TFormUserPermissions::TreeViewChange);

    // Stays empty here; ApplyTexts fills it, because its items carry translated names.
    DirectoriesMenu = new QMenu(this);
    DirectoriesMenu->setObjectName(QStringLiteral("DirectoriesMenu"));
    BtAdd = new QToolButton(this);
    BtAdd->setObjectName(QStringLiteral("BtAdd"));
    BtAdd->setAutoRaise(true);
    BtAdd->setIcon(TFormResources::Image(QStringLiteral("add")));
    connect(BtAdd, &QToolButton::clicked, this,
            [this] { DirectoriesMenu->popup(BtAdd->mapToGlobal(QPoint(0, BtAdd->height()))); });
    BtDelete = new QToolButton(this);
    BtDelete->setObjectName(QStringLiteral("BtDelete"));
    BtDelete->setAutoRaise(true);
    BtDelete->setIcon(TFormResources::Image(QStringLiteral("remove")));
    BtDelete->setEnabled(false);
    connect(BtDelete, &QToolButton::clicked, this, &TFormUserPermissions::BtDeleteClick);
    // The second callback reads the member when it is called: at this point the document is still
    // null, and Execute sets it later.
    BtTranslation = TranslationButton::New(
        this, kContext, [this] { ApplyTexts(); }, [this] { return document; });
    BtOk = FormParts::NewButton(this, QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    // Accepting writes nothing. The edited rows stay in the table until the caller fetches them.
    connect(BtOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(12, 12, 12, 12);
    bottom->addWidget(BtAdd);
    bottom->addWidget(BtDelete);
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TreeView, 1);
    layout->addLayout(bottom);

    kit::WindowGeometry::restore(*this, ini, QString::fromLatin1(kSection), {600, 350});
    FormParts::ApplyFontSize(*this);
}

TFormUserPermissions::~TFormUserPermissions() = default;

// Called by Execute and by the translation button, so it must be repeatable: each text is set anew
// and the menu is rebuilt.
void TFormUserPermissions::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    setWindowTitle(translated(25, QStringLiteral("Permissions")));
    BtOk->setText(translated(1, QStringLiteral("OK")));
    BtCancel->setText(translated(2, QStringLiteral("Cancel")));
    BtDelete->setToolTip(translated(6, QStringLiteral("Delete")));
    BtDelete->setAccessibleName(BtDelete->toolTip());
    BtAdd->setToolTip(translated(4, QStringLiteral("Add")));
    BtAdd->setAccessibleName(BtAdd->toolTip());
    using namespace moxel::RightColumn;
    const std::pair<int, const char*> captions[] = {
        {kDirectoryColumn, "Directory"}, {kAccess, "Access"},     {kCreating, "Creating"},
        {kEditing, "Editing"},           {kDeleting, "Deleting"}, {kPermissions, "Permissions"}};
    // The column's tag doubles as the text id of its caption.
    for (const auto& [tag, english] : captions)
        TreeView->columns().setCaption(tag, translated(tag, QLatin1String(english)));
    TreeView->keepCaptionsWhole();
    // Clearing deletes the actions the menu owns along with their connections, so a repeated call
    // leaves no doubled items.
    DirectoriesMenu->clear();
    for (const auto& directory : moxel::permissionIds()) {
        QAction* item = DirectoriesMenu->addAction(DirectoryName(directory.id));
        item->setData(QVariant::fromValue<qlonglong>(directory.id));
        const int64_t id = directory.id;
        connect(item, &QAction::triggered, this, [this, id] { BtAddDirectoryClick(id); });
        // Sets the entry for all directories apart from the single ones that follow it.
        if (directory.id == moxel::Permission::kAll)
            DirectoriesMenu->addSeparator();
    }
}

// Replaces whatever rows an earlier run left, so the caller's map is the whole starting state and
// is itself not changed.
bool TFormUserPermissions::Execute(const std::shared_ptr<TDocument>& doc,
                                   const moxel::EntryAccessMap& rights) {
    ApplyTexts();
    document = doc;
    TreeView->rows().clear();
    for (const auto& [id, flags] : rights) TreeView->rows().push_back({id, flags});
    TreeView->refresh();
    TreeViewChange();
    const int result = kit::runModal(*this);
    // A maximized or minimized window is not saved, which leaves the last normal size and place in
    // the settings.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, AppSettings::GetIniFile(), QString::fromLatin1(kSection));
    return result == QDialog::Accepted;
}

// A directory that already has a row is left as it is, which keeps one row per directory and the
// flags already ticked there.
void TFormUserPermissions::BtAddDirectoryClick(int64_t id) {
    for (const TRightsTable::Row& row : TreeView->rows())
        if (row.id == id)
            return;
    moxel::AccessRow all;
    // A new row starts with every flag byte at 1, so the user takes rights away rather than
    // granting them one by one.
    all.fill(1);
    TreeView->rows().push_back({id, all});
    TreeView->refresh();
}

void TFormUserPermissions::BtDeleteClick() {
    const TRightsTable::Row* focused = TreeView->focusedAccessRow();
    if (!focused)
        return;
    // The id is copied before the erase, so that the predicate does not read through the row
    // pointer while rows are being removed.
    const int64_t id = focused->id;
    std::erase_if(TreeView->rows(), [id](const TRightsTable::Row& row) { return row.id == id; });
    TreeView->refresh();
    TreeViewChange();
}

void TFormUserPermissions::TreeViewChange() {
    BtDelete->setEnabled(TreeView->focusedRow() != nullptr);
}

// A deleted row is missing from the result, whereas a row with all its boxes unticked stays in it
// with its flags at 0.
moxel::EntryAccessMap TFormUserPermissions::GetPermissions() const {
    moxel::EntryAccessMap result;
    for (const TRightsTable::Row& row : TreeView->rows()) result[row.id] = row.flags;
    return result;
}
