/*
 * Shows an entry's access map as a grid with one row per user id and turns the grid back into a
 * map. Execute copies the given map into the table's rows and runs the dialog modally; clicks on
 * flag cells go through Toggle, the picker adds rows through OnUserSelected, and the delete button
 * removes the focused row. Those rows are the only working copy, so Cancel needs no undo: the
 * caller simply doesn't fetch GetRestrictions. The constructor leaves the document and the picker
 * null, so Execute must run before a user can be picked or looked up.
 */
#include "ui/users/FormAccessRestrictions.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "book/Users.h"
#include "kit/ButtonedEdit.h"
#include "kit/Drawing.h"
#include "kit/IniFile.h"
#include "kit/RunModal.h"
#include "kit/WindowGeometry.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/translation/TranslationButton.h"
#include "ui/users/RightsTable.h"
#include "ui/users/UserSearchController.h"
#include "ui/pickers/TypedNames.h"

namespace {

const QString kContext = QStringLiteral("Permissions");
// Row id 0 means everybody and has no user record behind it, so naming and painting handle it
// before they look up a user.
constexpr int64_t kEveryone = 0;

QString translated(uint32_t id, const QString& english) {
    return Localization::Translate(kContext, id, english);
}

// Column tags (also the captions' text ids) and the flag byte each shows.
constexpr int kUserColumn = 45;
constexpr int kVisibility = 30;
constexpr int kCreating = 639;
constexpr int kEditing = 27;
constexpr int kDeleting = 638;
constexpr int kPermissions = 25;

// Positions in a moxel::AccessRow, where 1 grants and 0 withholds. The row has further bytes,
// which are carried through this dialog unchanged.
constexpr size_t kView = 0, kCreate = 1, kEdit = 2, kDelete = 3, kChangePermissions = 4;

}  // namespace

TFormAccessRestrictions::TFormAccessRestrictions(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormAccessRestrictions"));
    setMinimumSize(530, 300);
    kit::IniFile& ini = AppSettings::GetIniFile();
    // Widths are keyed by the column's position, not by its tag, and the resize handler below
    // writes the same keys. Reordering the columns would therefore give them each other's saved
    // widths.
    auto width = [&ini](int index) {
        return ini.readInt(QString::fromLatin1(kSection),
                           QStringLiteral("ColumnWidth_%1").arg(index), index == 0 ? 150 : 80);
    };
    // The create and change-permissions columns are part of the table but never shown: the
    // create right follows the edit right.
    TreeView = new TRightsTable(this, {{kUserColumn, -1, width(0)},
                                       {kVisibility, int(kView), width(1)},
                                       {kCreating, int(kCreate), width(2), false},
                                       {kEditing, int(kEdit), width(3)},
                                       {kDeleting, int(kDelete), width(4)},
                                       {kPermissions, int(kChangePermissions), width(5), false}});
    // GetRestrictions drops the built-in administrator's row, so a change made in it would have no
    // effect on the result.
    TreeView->fixed = [](const TRightsTable::Row& row) {
        return row.id == moxel::FixedId::kAdministrator;
    };
    // The table is built before Execute sets the document, so the document is read at call time.
    // Until then a user row has an empty name.
    TreeView->nameOf = [this](const TRightsTable::Row& row) {
        if (row.id == kEveryone)
            return translated(18024, QStringLiteral("All"));
        return document ? QString::fromStdString(document->users->get(row.id).userName) : QString();
    };
    TreeView->paintName = [this](QPainter& p, QRect rect, const TRightsTable::Row& row) {
        if (row.id == kEveryone || !document) {
            Utils::DrawImageText(p, rect, TreeView->nameOf(row), kit::TextAlignment::kLeft, nullptr,
                                 QString());
            return;
        }
        const moxel::User user = document->users->get(row.id);
        Utils::DrawEntryCell(p, rect, 18, user.iconValue, QString::fromStdString(user.userName),
                             row.id, QString(), false);
    };
    // Toggle gets the row's flags by reference, so a click changes the table's own data at once.
    TreeView->toggled = [this](TRightsTable::Row& row, int byte) { Toggle(row.flags, byte); };
    // Widths are written while the column is being dragged, whichever button closes the dialog
    // later.
    connect(TreeView->header(), &QHeaderView::sectionResized, this, [](int index, int, int size) {
        AppSettings::GetIniFile().writeInt(QString::fromLatin1(kSection),
                                           QStringLiteral("ColumnWidth_%1").arg(index), size);
    });
    connect(TreeView, &kit::NodeTreeView::selectionChangedDelayed, this,
            &TFormAccessRestrictions::TreeViewChange);
    // TreeViewChange only reads the focused row, so it does no harm when both signals fire for one
    // move.
    connect(TreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TFormAccessRestrictions::TreeViewChange);

    EdUser = new kit::ButtonedEdit(this);
    EdUser->setObjectName(QStringLiteral("EdUser"));
    EdUser->setRightButton(QStringLiteral("drop-down"), true);
    EdUser->setMinimumWidth(200);
    BtDelete = new QToolButton(this);
    BtDelete->setObjectName(QStringLiteral("BtDelete"));
    BtDelete->setAutoRaise(true);
    BtDelete->setIcon(TFormResources::Image(QStringLiteral("remove")));
    BtDelete->setEnabled(false);
    connect(BtDelete, &QToolButton::clicked, this, &TFormAccessRestrictions::BtDeleteClick);
    BtTranslation = TranslationButton::New(this, kContext, [this] { ApplyTexts(); });
    BtOk = FormParts::NewButton(this, QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    // Enter presses the default button without moving the focus. Taking the focus here makes
    // EdUser finish its own focus-loss work before Confirm checks the picker; if Confirm returns
    // false the dialog stays open.
    connect(BtOk, &QPushButton::clicked, this, [this] {
        BtOk->setFocus();
        if (TypedNames::Confirm(this, {{picker.get(), QString()}}))
            accept();
    });
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(12, 12, 12, 12);
    bottom->addWidget(EdUser);
    bottom->addWidget(BtDelete);
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TreeView, 1);
    layout->addLayout(bottom);
    setTabOrder(EdUser, TreeView);

    kit::WindowGeometry::restore(*this, ini, QString::fromLatin1(kSection), {550, 350});
    FormParts::ApplyFontSize(*this);
}

TFormAccessRestrictions::~TFormAccessRestrictions() {
    // The picker goes before the edit it works on.
    picker.reset();
}

// Goes from general to specific: no storage refuses, then a denied right on the directory refuses.
// An entry with id 0 passes at that point, as it has no stored restrictions to ask about; a stored
// one is checked for the acting user.
bool TFormAccessRestrictions::CanChange(const TDocument& document,
                                        const moxel::Storage::Entry& entry, int64_t permissionId) {
    if (!document.storage)
        return false;
    if (document.isPermissionsDenied(permissionId ? permissionId : entry.typeCode()))
        return false;
    if (entry.id() == 0)
        return true;
    return !document.storage->entryAccessDenied(
        document.storage->actingUser(), entry, moxel::kAccessPermissions,
        moxel::Storage::OwnRows::kCounted, moxel::Storage::References::kIgnored);
}

void TFormAccessRestrictions::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    setWindowTitle(translated(25, QStringLiteral("Permissions")));
    BtOk->setText(translated(1, QStringLiteral("OK")));
    BtCancel->setText(translated(2, QStringLiteral("Cancel")));
    BtDelete->setToolTip(translated(6, QStringLiteral("Delete")));
    BtDelete->setAccessibleName(BtDelete->toolTip());
    EdUser->setAccessibleName(translated(45, QStringLiteral("User account")));
    EdUser->setPlaceholderText(translated(4, QStringLiteral("Add")));
    translated(18024, QString());
    const std::pair<int, const char*> captions[] = {
        {kUserColumn, "User account"}, {kVisibility, "Visibility"}, {kCreating, "Creating"},
        {kEditing, "Editing"},         {kDeleting, "Deleting"},     {kPermissions, "Permissions"}};
    for (const auto& [tag, english] : captions)
        TreeView->columns().setCaption(tag, translated(tag, QLatin1String(english)));
    TreeView->keepCaptionsWhole();
}

bool TFormAccessRestrictions::Execute(const std::shared_ptr<TDocument>& doc,
                                      const moxel::EntryAccessMap& restrictions) {
    ApplyTexts();
    // Set before the rows are refreshed, because the table's name callbacks look users up in it.
    document = doc;
    picker = std::make_unique<TUserSearchController>(EdUser, nullptr, document, 0);
    picker->ShowAllItem = true;
    picker->OnSelect = [this](int64_t id) { OnUserSelected(id); };
    EdUser->setLeftButton(QStringLiteral("add"), true);
    connect(EdUser, &kit::ButtonedEdit::leftButtonClicked, this, [this] { picker->DropDown(); });
    TreeView->rows().clear();
    for (const auto& [id, flags] : restrictions) TreeView->rows().push_back({id, flags});
    TreeView->refresh();
    // Called directly so that the delete button is right even if filling the table emitted no
    // signal.
    TreeViewChange();
    const int result = kit::runModal(*this);
    // A maximized or minimized size is not saved, so the last normal size stays the one to
    // restore. This happens after Cancel as well.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, AppSettings::GetIniFile(), QString::fromLatin1(kSection));
    return result == QDialog::Accepted;
}

void TFormAccessRestrictions::OnUserSelected(int64_t userId) {
    // The picker is emptied first, so it is ready for the next name even when the chosen user
    // turns out to be listed already.
    picker->SelectedUser.setId(0);
    picker->UpdateText();
    // Ids stay unique in the rows: a second row with the same id would overwrite the first in the
    // map GetRestrictions builds. The existing row keeps its flags.
    for (const TRightsTable::Row& row : TreeView->rows())
        if (row.id == userId)
            return;
    // A new row starts with every right granted, including the hidden ones, and the user then
    // takes rights away.
    moxel::AccessRow all;
    all.fill(1);
    TreeView->rows().push_back({userId, all});
    TreeView->refresh();
}

// Flips one right and keeps the change-permissions right consistent: granting it also grants
// create, edit and delete, and withdrawing another right withdraws it too. From 1,1,1,1,1 a click
// on delete gives 1,1,1,0,0; a second click gives 1,1,1,1,0, so the last right does not come back
// by itself.
void TFormAccessRestrictions::Toggle(moxel::AccessRow& flags, int flagByte) {
    const auto byte = static_cast<size_t>(flagByte);
    if (byte == kChangePermissions) {
        flags[byte] = flags[byte] ? 0 : 1;
        if (flags[byte])
            flags[kCreate] = flags[kEdit] = flags[kDelete] = 1;
        return;
    }
    const bool was = flags[byte] != 0;
    flags[byte] = was ? 0 : 1;
    if (was)
        flags[kChangePermissions] = 0;
}

void TFormAccessRestrictions::BtDeleteClick() {
    const TRightsTable::Row* focused = TreeView->focusedAccessRow();
    if (!focused)
        return;
    // The id is copied because the focused pointer refers to a row that the erase below destroys
    // or moves.
    const int64_t id = focused->id;
    auto& rows = TreeView->rows();
    std::erase_if(rows, [id](const TRightsTable::Row& row) { return row.id == id; });
    TreeView->refresh();
    TreeViewChange();
}

void TFormAccessRestrictions::TreeViewChange() {
    BtDelete->setEnabled(TreeView->focusedRow() != nullptr);
}

moxel::EntryAccessMap TFormAccessRestrictions::GetRestrictions() const {
    moxel::EntryAccessMap result;
    for (const TRightsTable::Row& row : TreeView->rows()) {
        if (row.id == moxel::FixedId::kAdministrator)
            continue;
        moxel::AccessRow flags = row.flags;
        // Toggling edit leaves the hidden create byte alone, so it can be out of date here. A new
        // row with edit switched off holds create 1 and edit 0, and leaves as 0 and 0.
        flags[kCreate] = flags[kEdit];
        result[row.id] = flags;
    }
    return result;
}
