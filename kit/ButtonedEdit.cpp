#include "kit/ButtonedEdit.h"

#include <QAction>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

namespace kit {

ButtonedEdit::ButtonedEdit(QWidget* parent)
    : QLineEdit(parent), right_(new QAction(this)), left_(new QAction(this)) {
    right_->setObjectName("RightButton");
    left_->setObjectName("LeftButton");
    connect(right_, &QAction::triggered, this, &ButtonedEdit::rightButtonClicked);
    connect(left_, &QAction::triggered, this, &ButtonedEdit::leftButtonClicked);
}

void ButtonedEdit::setRightButton(const QString& image, bool visible) {
    if (!image.isEmpty() && iconOf)
        right_->setIcon(iconOf(image));
    removeAction(right_);
    if (visible)
        addAction(right_, QLineEdit::TrailingPosition);
}

void ButtonedEdit::setLeftButton(const QString& image, bool visible) {
    if (!image.isEmpty() && iconOf)
        left_->setIcon(iconOf(image));
    removeAction(left_);
    if (visible)
        addAction(left_, QLineEdit::LeadingPosition);
}

bool ButtonedEdit::rightButtonVisible() const {
    return actions().contains(right_);
}

bool ButtonedEdit::leftButtonVisible() const {
    return actions().contains(left_);
}

QRect ButtonedEdit::leftBox() const {
    // The leading action's button sits in the text margin Qt reserves for it.
    const int side = height();
    return QRect(0, 0, std::min(side, 24), side);
}

void ButtonedEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (event->reason() == Qt::PopupFocusReason)
        return;
    emit entered();
    // After Qt's own focus handling, which places the cursor on a mouse click.
    if (selectAll_)
        QTimer::singleShot(0, this, &QLineEdit::selectAll);
}

void ButtonedEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason)
        emit left();
}

void ButtonedEdit::keyReleaseEvent(QKeyEvent* event) {
    QLineEdit::keyReleaseEvent(event);
    if (!event->isAutoRepeat())
        emit keyReleased(event->key());
}

void ButtonedEdit::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (paintLeft && leftButtonVisible()) {
        QPainter painter(this);
        paintLeft(painter, leftBox());
    }
}

}  // namespace kit
