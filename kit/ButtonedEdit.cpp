#include "kit/ButtonedEdit.h"

#include <QAction>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QTimer>

#include "kit/ImageList.h"

namespace kit {

ButtonedEdit::ButtonedEdit(QWidget* parent)
    : QLineEdit(parent), right_(new QAction(this)), left_(new QAction(this)) {
    right_->setObjectName(QStringLiteral("RightButton"));
    left_->setObjectName(QStringLiteral("LeftButton"));
    connect(right_, &QAction::triggered, this, &ButtonedEdit::rightButtonClicked);
    connect(left_, &QAction::triggered, this, &ButtonedEdit::leftButtonClicked);
}

QIcon ButtonedEdit::iconNamed(const QString& image) const {
    QIcon icon = images_ ? images_->icon(image) : QIcon();
    return icon.isNull() ? style()->standardIcon(QStyle::SP_ArrowDown) : icon;
}

void ButtonedEdit::setRightButton(const QString& image, bool visible) {
    right_->setIcon(iconNamed(image));
    right_->setData(image);
    removeAction(right_);
    if (visible)
        addAction(right_, QLineEdit::TrailingPosition);
}

void ButtonedEdit::setLeftButton(const QString& image, bool visible) {
    left_->setIcon(iconNamed(image));
    left_->setData(image);
    removeAction(left_);
    if (visible)
        addAction(left_, QLineEdit::LeadingPosition);
}

void ButtonedEdit::setPaintLeft(std::function<void(QPainter&, QRect)> paint) {
    paintLeft = std::move(paint);
    const int box = paintLeft ? height() : 0;
    setTextMargins(box, 0, 0, 0);
    update();
}

QRect ButtonedEdit::leftBox() const {
    const int side = std::max(0, height() - 4);
    return QRect(2, 2, side, side);
}

void ButtonedEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (selectAllOnEnter_ && event->reason() != Qt::PopupFocusReason)
        QTimer::singleShot(0, this, &QLineEdit::selectAll);  // after the click places the caret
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

bool ButtonedEdit::rightButtonVisible() const {
    return actions().contains(right_);
}

bool ButtonedEdit::leftButtonVisible() const {
    return actions().contains(left_);
}

void ButtonedEdit::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (!paintLeft)
        return;
    QPainter painter(this);
    paintLeft(painter, leftBox());
}

}  // namespace kit
