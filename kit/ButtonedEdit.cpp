#include "kit/ButtonedEdit.h"

#include <QAction>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

#include "kit/Drawing.h"
#include "kit/ImageList.h"

namespace kit {

ButtonedEdit::ButtonedEdit(QWidget* parent)
    : QLineEdit(parent), right_(new QAction(this)), left_(new QAction(this)) {
    right_->setObjectName(QStringLiteral("RightButton"));
    left_->setObjectName(QStringLiteral("LeftButton"));
    connect(right_, &QAction::triggered, this, &ButtonedEdit::rightButtonClicked);
    connect(left_, &QAction::triggered, this, &ButtonedEdit::leftButtonClicked);
}

namespace {

QIcon iconNamed(const QString& image) {
    const ImageList* images = Utils::GetNamedImages();
    return images && !image.isEmpty() ? images->icon(image) : QIcon();
}

}  // namespace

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
    // Coming back to the window or from a pop-up is no entering of the field: the caret stays.
    const Qt::FocusReason reason = event->reason();
    if (!selectAllOnEnter_ || reason == Qt::PopupFocusReason ||
        reason == Qt::ActiveWindowFocusReason)
        return;
    // A click places the caret when its button comes up: select then. Anything else selects
    // now, so that keys typed at once replace the text rather than being selected by a late
    // select-all and replaced themselves.
    if (reason == Qt::MouseFocusReason)
        selectOnRelease_ = true;
    else
        selectAll();
}

void ButtonedEdit::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    // A drag that selected part of the text keeps that part.
    if (selectOnRelease_ && !hasSelectedText())
        selectAll();
    selectOnRelease_ = false;
}

void ButtonedEdit::keyPressEvent(QKeyEvent* event) {
    selectOnRelease_ = false;
    QLineEdit::keyPressEvent(event);
}

void ButtonedEdit::focusOutEvent(QFocusEvent* event) {
    selectOnRelease_ = false;
    QLineEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        emit left();
}

void ButtonedEdit::keyReleaseEvent(QKeyEvent* event) {
    QLineEdit::keyReleaseEvent(event);
    // A read-only edit offers nothing to choose: no pop-up drops down from it.
    if (!event->isAutoRepeat() && !isReadOnly())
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
