#include "kit/DrawnMenu.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

Q_DECLARE_METATYPE(std::shared_ptr<moxel::Node>)

namespace kit {

namespace {
const char* const kRowProperty = "moxelRow";
const char* const kMarkProperty = "moxelMark";
}  // namespace

// Asks the menu's measure hook for its items' sizes.
class DrawnMenu::Style : public QProxyStyle {
  public:
    explicit Style(DrawnMenu& menu) : QProxyStyle(), menu_(menu) {}
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (type == CT_MenuItem && menu_.measure && widget == &menu_)
            if (auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option))
                for (QAction* action : menu_.actions())
                    if (!action->isSeparator() && action->text() == item->text && rowOf(action))
                        return menu_.measure(*action);
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

  private:
    DrawnMenu& menu_;
};

DrawnMenu::DrawnMenu(QWidget* parent) : QMenu(parent) {
    auto* style = new Style(*this);
    style->setParent(this);
    setStyle(style);
}

DrawnMenu::~DrawnMenu() = default;

QAction* DrawnMenu::addRow(std::shared_ptr<moxel::Node> row, int mark) {
    QAction* action = addAction(row ? QString::fromStdString(row->name) : QString());
    action->setProperty(kRowProperty, QVariant::fromValue(std::move(row)));
    action->setProperty(kMarkProperty, mark);
    return action;
}

std::shared_ptr<moxel::Node> DrawnMenu::rowOf(const QAction* action) {
    return action ? action->property(kRowProperty).value<std::shared_ptr<moxel::Node>>() : nullptr;
}

int DrawnMenu::markOf(const QAction* action) {
    return action ? action->property(kMarkProperty).toInt() : 0;
}

void DrawnMenu::popupUnder(QWidget* widget) {
    popup(widget->mapToGlobal(QPoint(0, widget->height())));
}

void DrawnMenu::paintEvent(QPaintEvent* event) {
    QMenu::paintEvent(event);
    if (!draw)
        return;
    QPainter painter(this);
    for (QAction* action : actions()) {
        if (action->isSeparator() || !rowOf(action))
            continue;
        const QRect rect = actionGeometry(action);
        if (!event->rect().intersects(rect))
            continue;
        painter.save();
        painter.fillRect(rect, palette().color(action == activeAction() ? QPalette::Highlight
                                                                        : QPalette::Window));
        draw(painter, *action, rect, action == activeAction());
        painter.restore();
    }
}

void DrawnMenu::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    if (typingTarget_ && !text.isEmpty() && text.at(0).isPrint() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // The menu holds the keyboard: hand the letter on to the edit it serves.
        QPointer<QLineEdit> target = typingTarget_;
        close();
        if (!target)
            return;
        target->setFocus(Qt::PopupFocusReason);
        QKeyEvent press(QEvent::KeyPress, event->key(), event->modifiers(), text);
        QApplication::sendEvent(target, &press);
        return;
    }
    QMenu::keyPressEvent(event);
}

}  // namespace kit
