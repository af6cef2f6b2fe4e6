#pragma once

// The user picker: an edit box that chooses one user of the open book from the tree of the
// users the current user sees, or by typing part of a name. The tree is loaded once, on a worker
// thread under the store's shared lock. Main thread only.

#include <QAbstractButton>
#include <QPointer>

#include "store/User.h"
#include "ui/pickers/EditPicker.h"

class TUserSearchController : public TEditPicker {
  public:
    // `clearControl` (may be null): its click clears the choice; shown only while there is one.
    TUserSearchController(kit::ButtonedEdit* edit, QAbstractButton* clearControl,
                          std::shared_ptr<TDocument> document, int64_t userId);

    void UpdateText() override;
    void ClearChoice() override { OnClearClick(); }

    // The chosen user, a copy; id 0 = none. Owners may set its id, then call UpdateText.
    moxel::User SelectedUser;
    // The tree menu starts with "All", which chooses id 0. Set before the first load.
    bool ShowAllItem = false;

  protected:
    int64_t ChosenId() const override { return SelectedUser.id(); }
    int64_t ChosenIcon() const override { return SelectedUser.iconValue; }
    QString ChosenName() const override { return QString::fromStdString(SelectedUser.userName); }
    void picked(const std::shared_ptr<moxel::Node>& row) override;
    void FillTreeMenu() override;

  private:
    void OnAllClick();
    void OnClearClick();

    QPointer<QAbstractButton> ClearControl;
};
