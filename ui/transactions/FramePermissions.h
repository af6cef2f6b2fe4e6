#pragma once

// One user's row in a list of per-entry rights: the user's icon and name, the view, edit and
// delete rights as symbols that switch on a click, and a delete button. A right the acting user
// may not grant cannot be switched. Main thread only.

#include <QWidget>
#include <cstdint>
#include <functional>

#include "store/Storage.h"

class QLabel;
class QToolButton;

class TFramePermissions : public QWidget {
    Q_OBJECT

  public:
    // The bytes of the rights in an access row.
    enum Right { View = 0, Create = 1, Edit = 2, Delete = 3, Permissions = 4 };

    TFramePermissions(QWidget* owner, std::function<void(TFramePermissions*)> onDelete);

    void Setup(const QString& caption, int64_t userId, int64_t iconValue);
    // Switches one of view, edit and delete; turning one off also turns off changing permissions.
    void Toggle(Right right);
    void UpdateLabels();
    void BtDeleteClick();

    int64_t UserId = 0;
    int64_t IconValue = 0;
    // All eight set for a new row.
    moxel::AccessRow Rights{1, 1, 1, 1, 1, 1, 1, 1};
    // The rights the acting user may hand out; set by the owner (all by default).
    moxel::AccessRow Grantable{1, 1, 1, 1, 1, 1, 1, 1};

    QLabel* LbName;
    QLabel* LbViewing;
    QLabel* LbEditing;
    QLabel* LbDeleting;
    QToolButton* BtDelete;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    std::function<void(TFramePermissions*)> onDelete_;
};
