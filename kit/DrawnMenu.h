#pragma once

// A pop-up menu of rows drawn by their owner (the pickers' lists): each item keeps its row, a
// printable key typed into the open menu closes it and goes on into the picker's edit.

#include <QMenu>
#include <QPointer>
#include <functional>
#include <memory>

#include "Node.h"

class QLineEdit;

namespace kit {

class DrawnMenu : public QMenu {
    Q_OBJECT

  public:
    explicit DrawnMenu(QWidget* parent = nullptr);
    ~DrawnMenu() override;

    // An item for the row; `mark` says how it is drawn (the owner's choice).
    QAction* addRow(std::shared_ptr<moxel::Node> row, int mark);
    static std::shared_ptr<moxel::Node> rowOf(const QAction* action);
    static int markOf(const QAction* action);

    // Unset: the style draws and measures the items.
    std::function<void(QPainter&, const QAction&, QRect, bool selected)> draw;
    std::function<QSize(const QAction&)> measure;

    void setTypingTarget(QLineEdit* edit) { typingTarget_ = edit; }
    // Pops up below the widget's lower left corner and returns at once.
    void popupUnder(QWidget* widget);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    class Style;
    QPointer<QLineEdit> typingTarget_;
};

}  // namespace kit
