#include "kit/DrawnMenu.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <algorithm>

Q_DECLARE_METATYPE(std::shared_ptr<moxel::Node>)

namespace kit {

namespace {

const char* const kRowProperty = "moxelRow";
const char* const kMarkProperty = "moxelMark";

// Gives the owner's row height to every item that is no separator; Qt measures menu items
// through the style only.
class RowStyle : public QProxyStyle {
  public:
    explicit RowStyle(int* height) : height_(height) {}
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_MenuItem && *height_ > 0) {
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            if (item && item->menuItemType != QStyleOptionMenuItem::Separator)
                result.setHeight(*height_);
        }
        return result;
    }

  private:
    const int* height_;
};

// The keys a menu walks its rows with, opens a submenu, chooses or closes with.
bool isMenuKey(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            return true;
        default:
            return false;
    }
}

bool isModifier(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
            return true;
        default:
            return false;
    }
}

bool isCharacter(const QKeyEvent& key) {
    const QString text = key.text();
    return !text.isEmpty() && text.at(0).isPrint() &&
           !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

}  // namespace

DrawnMenu::DrawnMenu(QWidget* parent) : QMenu(parent) {
    auto* style = new RowStyle(&rowHeight_);
    style->setParent(this);
    setStyle(style);
}

QAction* DrawnMenu::addRow(std::shared_ptr<moxel::Node> row, int mark) {
    // The row's own caption, for the style's drawing when there is no owner's.
    auto* action = addAction(row ? QString::fromStdString(row->name) : QString());
    action->setProperty(kRowProperty, QVariant::fromValue(std::move(row)));
    action->setProperty(kMarkProperty, mark);
    return action;
}

DrawnMenu* DrawnMenu::addRowMenu(std::shared_ptr<moxel::Node> row) {
    auto* menu = new DrawnMenu(this);
    menu->setTitle(row ? QString::fromStdString(row->name) : QString());
    menu->draw = draw;
    menu->measure = measure;
    menu->typingTarget_ = typingTarget_;
    QAction* action = addMenu(menu);
    action->setProperty(kRowProperty, QVariant::fromValue(std::move(row)));
    action->setProperty(kMarkProperty, 1);
    return menu;
}

std::shared_ptr<moxel::Node> DrawnMenu::rowOf(const QAction* action) {
    if (!action)
        return nullptr;
    return action->property(kRowProperty).value<std::shared_ptr<moxel::Node>>();
}

int DrawnMenu::markOf(const QAction* action) {
    return action ? action->property(kMarkProperty).toInt() : 0;
}

void DrawnMenu::clearRows() {
    // The submenus are our children; clear() deletes only the actions QMenu owns.
    QList<QMenu*> submenus;
    for (QAction* item : actions())
        if (QMenu* sub = item->menu(); sub && sub->parent() == this)
            submenus.append(sub);
    clear();
    for (QMenu* sub : submenus) sub->deleteLater();
}

void DrawnMenu::setTypingTarget(QLineEdit* edit) {
    typingTarget_ = edit;
    for (QAction* item : actions())
        if (auto* sub = qobject_cast<DrawnMenu*>(item->menu()))
            sub->setTypingTarget(edit);
}

DrawnMenu* DrawnMenu::top() {
    DrawnMenu* menu = this;
    while (auto* up = qobject_cast<DrawnMenu*>(menu->parentWidget())) menu = up;
    return menu;
}

void DrawnMenu::fitRows() {
    int width = 0, height = 0;
    if (measure)
        for (const QAction* item : actions())
            if (rowOf(item)) {
                const QSize size = measure(*item);
                width = std::max(width, size.width());
                height = std::max(height, size.height());
            }
    rowHeight_ = height;
    setMinimumWidth(width);
    for (QAction* item : actions())
        if (auto* sub = qobject_cast<DrawnMenu*>(item->menu()))
            sub->fitRows();
}

void DrawnMenu::popupUnder(QWidget* widget) {
    popupAt(widget->mapToGlobal(QPoint(0, widget->height())));
}

void DrawnMenu::popupAt(const QPoint& global) {
    if (mayPopUp && !mayPopUp())
        return;
    fitRows();
    popup(global);
}

// Gives `key` to the typing target as its own, the menus closed.
void DrawnMenu::passOn(const QKeyEvent& key) {
    QPointer<QLineEdit> target = typingTarget_;
    top()->close();
    close();
    if (!target)
        return;
    target->setFocus(Qt::PopupFocusReason);
    if (isCharacter(key)) {
        target->insert(key.text());
        return;
    }
    QKeyEvent again(QEvent::KeyPress, key.key(), key.modifiers(), key.text());
    QCoreApplication::sendEvent(target, &again);
}

void DrawnMenu::keyPressEvent(QKeyEvent* event) {
    if (typingTarget_ && !isModifier(*event) && (isCharacter(*event) || !isMenuKey(*event))) {
        passOn(*event);
        return;
    }
    // Return on a list nobody moved into is meant for the field's window (its OK button): a
    // menu would take it to mark its first row.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (typingTarget_ && enter && plain && !activeAction()) {
        passOn(*event);
        return;
    }
    // A row chosen with Return in a cell's list: the cell takes the Return too.
    QPointer<QLineEdit> target = typingTarget_;
    const bool goesOn = target && enter && plain && target->property(kReturnGoesOn).toBool();
    QPointer<DrawnMenu> self = this;
    QMenu::keyPressEvent(event);
    // Chosen: the menus closed (a row with children opens its submenu instead).
    if (goesOn && self && target && target->isVisible() && !self->top()->isVisible()) {
        target->setFocus(Qt::PopupFocusReason);
        QKeyEvent again(QEvent::KeyPress, event->key(), event->modifiers(), event->text());
        QCoreApplication::sendEvent(target, &again);
    }
}

void DrawnMenu::paintEvent(QPaintEvent* event) {
    QMenu::paintEvent(event);
    if (!draw)
        return;
    QPainter painter(this);
    for (const QAction* item : actions()) {
        if (!rowOf(item))
            continue;
        QRect rect = actionGeometry(const_cast<QAction*>(item));
        if (!rect.intersects(event->rect()))
            continue;
        const bool selected = item == activeAction();
        // The submenu arrow stays visible at the right.
        if (item->menu())
            rect.setRight(rect.right() - rect.height() / 2);
        painter.fillRect(rect, palette().color(selected ? QPalette::Highlight : QPalette::Window));
        painter.save();
        draw(painter, *item, rect, selected);
        painter.restore();
    }
}

}  // namespace kit
