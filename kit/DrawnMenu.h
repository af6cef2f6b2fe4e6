#pragma once

#include <QMenu>
#include <QPointer>
#include <functional>
#include <memory>

#include "rows/Node.h"

class QLineEdit;

namespace kit {

// A pop-up menu whose rows stand for moxel::Node rows and are drawn by their owner. Each row's
// action keeps a share of its row, so a row lives as long as its item. Submenus are DrawnMenus
// too and share the owner's drawing. Main thread only.
class DrawnMenu : public QMenu {
    Q_OBJECT

  public:
    explicit DrawnMenu(QWidget* parent = nullptr);

    // An item for `row`; `mark` 1 draws an entry with its icon, 0 a group row repeated at the
    // top of its own submenu (plain text).
    QAction* addRow(std::shared_ptr<moxel::Node> row, int mark);
    // A submenu for `row`, whose item picks nothing itself.
    DrawnMenu* addRowMenu(std::shared_ptr<moxel::Node> row);
    static std::shared_ptr<moxel::Node> rowOf(const QAction* action);
    static int markOf(const QAction* action);
    // Removes every item and submenu.
    void clearRows();

    std::function<void(QPainter&, const QAction&, QRect, bool selected)> draw;
    std::function<QSize(const QAction&)> measure;

    // A printable key typed into the open menu closes it (and the menus it opened from) and is
    // typed into the edit; so is every other key the menu does not walk or choose with (Insert,
    // F2, Alt+C: the keys of the list the edit is a cell of).
    void setTypingTarget(QLineEdit* edit);
    // Set to true on a typing target whose Return, after it chose a row of the list, goes on to
    // the edit as well: an in-place cell, where Return stores the cell and moves on.
    static constexpr const char* kReturnGoesOn = "moxelReturnGoesOn";
    // Pops up under the widget's bottom-left corner; never exec(), which would nest a loop.
    // Nothing pops up while `mayPopUp`, when set, says no.
    void popupUnder(QWidget* widget);
    void popupAt(const QPoint& global);
    std::function<bool()> mayPopUp;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    DrawnMenu* top();
    void passOn(const QKeyEvent& key);
    void fitRows();

    QPointer<QLineEdit> typingTarget_;
    int rowHeight_ = 0;
};

}  // namespace kit
