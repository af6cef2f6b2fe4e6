/*
 * Keeps one chosen user behind an edit box and reports each new choice to the owner. Picking a
 * row, "All" and clearing follow the same order: SelectedUser changes, UpdateText refreshes the
 * box, then OnSelect receives the id, so a handler finds the box already up to date. The tree's
 * rows come from the loader set in the constructor.
 */
#include "ui/users/UserSearchController.h"

#include "book/Users.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "ui/pickers/PickerRows.h"

TUserSearchController::TUserSearchController(kit::ButtonedEdit* edit, QAbstractButton* clearControl,
                                             std::shared_ptr<TDocument> document, int64_t userId)
    : TEditPicker(edit, std::move(document), moxel::EntryType::kUser), ClearControl(clearControl) {
    // The starting user is shown by UpdateText below without a call to OnSelect.
    if (Document && userId != 0)
        SelectedUser = Document->users->get(userId);
    if (ClearControl)
        connect(ClearControl, &QAbstractButton::clicked, this, [this] { OnClearClick(); });
    setLoader(
        PickerRows::Loader(Document, [](const TDocument& d) { return PickerRows::Users(d); }));
    UpdateText();
}

// The id alone decides: at 0 the text and tooltip are empty and the clear control is hidden,
// whatever userName still holds.
void TUserSearchController::UpdateText() {
    const int64_t id = SelectedUser.id();
    if (ClearControl)
        ClearControl->setVisible(id != 0);
    SetTextQuietly(id ? QString::fromStdString(SelectedUser.userName) : QString());
    Edit_->setToolTip(id && Document ? QString::fromStdString(Document->users->pathName(id, " > "))
                                     : QString());
    Edit_->update();
}

void TUserSearchController::FillTreeMenu() {
    // The menu is rebuilt whole on every load, so a second load never doubles it.
    treeMenu().clearRows();
    if (ShowAllItem) {
        QAction* all =
            treeMenu().addAction(Localization::TranslateId(18024, QStringLiteral("All")));
        all->setObjectName(QStringLiteral("AllItem"));
        connect(all, &QAction::triggered, this, [this] { OnAllClick(); });
        treeMenu().addSeparator();
    }
    addMenuItems(tree(), treeMenu(), moxel::EntryType::kUser);
}

void TUserSearchController::picked(const std::shared_ptr<moxel::Node>& row) {
    // A row whose entry is not a user leaves the earlier choice in place, and OnSelect then gets
    // that id again.
    if (const auto* user = dynamic_cast<const moxel::User*>(row->entry.get()))
        SelectedUser = *user;
    UpdateText();
    if (OnSelect)
        OnSelect(SelectedUser.id());
}

void TUserSearchController::OnAllClick() {
    SelectedUser.setId(0);
    SelectedUser.userName = Localization::TranslateId(18024, QStringLiteral("All")).toStdString();
    UpdateText();
    if (OnSelect)
        OnSelect(0);
}

void TUserSearchController::OnClearClick() {
    SelectedUser.setId(0);
    UpdateText();
    if (OnSelect)
        OnSelect(0);
}
