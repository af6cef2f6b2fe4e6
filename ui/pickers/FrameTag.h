#pragma once

// One chip of the filter bar: a caption with an optional entry icon, a menu that switches it
// between including and excluding what it selects, and a delete button. It holds the
// conditions it stands for. Main thread only.

#include <QFrame>
#include <functional>

#include "base/FilterItem.h"

class QAction;
class QLabel;
class QMenu;
class QToolButton;

class TFrameTag : public QFrame {
  public:
    TFrameTag(QWidget* owner, std::function<void(TFrameTag*)> onChanged,
              std::function<void(TFrameTag*)> onDelete);

    // Shows the chip: caption, the icon of entry `iconId` (none for 0) and the Include/Exclude
    // menu when asked. The exclude flag and the list are set before.
    void Setup(const QString& caption, int64_t iconId, int64_t iconValue, bool showMenu);
    // Flips the exclude flag and byte 0 of every item, recolours, reports the change.
    void ToggleExclude();
    void BtDeleteClick();
    void ApplyTexts();
    void UpdateColors();

    moxel::FilterList FilterList;
    uint8_t Exclude = 0;
    int64_t IconId = 0;
    int64_t IconValue = 0;
    QString Caption() const;

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    std::function<void(TFrameTag*)> onChanged_;
    std::function<void(TFrameTag*)> onDelete_;
    QLabel* caption_;
    QToolButton* menuButton_;
    QToolButton* deleteButton_;
    QMenu* menu_;
    QAction* include_;
    QAction* exclude_;
};
