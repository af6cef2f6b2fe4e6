#pragma once

// The dialog "Permissions" of one entry: which users may see, edit and delete it. An entry
// editor's lock button hands it a copy of the entry's restrictions and, on OK, takes the edited
// map back for its own save; the dialog stores nothing itself.
//
// How an entry editor's lock button uses it:
//   if (TFormAccessRestrictions::CanChange(*document, entry)) ...   // enables the lock button
//   TFormAccessRestrictions dialog(this);
//   if (dialog.Execute(document, entry.access())) entry.setAccess(dialog.GetRestrictions());

#include <QDialog>
#include <memory>

#include "store/Storage.h"

class QPushButton;
class QToolButton;
class TDocument;
class TRightsTable;
class TUserSearchController;
namespace kit {
class ButtonedEdit;
}

class TFormAccessRestrictions : public QDialog {
    Q_OBJECT

  public:
    explicit TFormAccessRestrictions(QWidget* owner);
    ~TFormAccessRestrictions() override;

    bool Execute(const std::shared_ptr<TDocument>& document,
                 const moxel::EntryAccessMap& restrictions);
    // After Execute returned true: the rows as a map, without the built-in user, the create
    // right following the edit right.
    moxel::EntryAccessMap GetRestrictions() const;
    void ApplyTexts();
    void OnUserSelected(int64_t userId);

    // Whether the current user may change who has access to the entry: the change-permissions
    // right on its directory and, for a stored entry, in the entry's own restrictions. The lock
    // buttons of the entry editors are enabled by it; the store refuses a changed map otherwise.
    // `permissionId` 0: the entry's type code.
    static bool CanChange(const TDocument& document, const moxel::Storage::Entry& entry,
                          int64_t permissionId = 0);

    static constexpr const char* kSection = "PermissionsWindow";

    kit::ButtonedEdit* EdUser;
    QToolButton* BtDelete;
    QToolButton* BtTranslation;
    QPushButton* BtOk;
    QPushButton* BtCancel;
    TRightsTable* TreeView;

  private:
    void BtDeleteClick();
    void TreeViewChange();
    void Toggle(moxel::AccessRow& flags, int flagByte);

    std::shared_ptr<TDocument> document;
    std::unique_ptr<TUserSearchController> picker;
};
