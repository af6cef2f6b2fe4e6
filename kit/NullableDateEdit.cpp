/*
 * Keeps a null flag beside a date edit, whose date survives while the field is empty. The check
 * box, the clear button, a click on the empty field and setDate all go through setNull, which
 * flips the flag, brings the widgets in line and emits changed; a new date in the edit emits the
 * same signal.
 */
#include "kit/NullableDateEdit.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "kit/DateTyping.h"

namespace kit {

NullableDateEdit::NullableDateEdit(Mode mode, QWidget* parent)
    : QWidget(parent), mode_(mode), edit_(new QDateEdit(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    edit_->setCalendarPopup(true);
    DateTyping::install(*edit_);
    // The field starts on today and not null. This runs before the connections below, so building
    // the widget emits no changed.
    edit_->setDate(QDate::currentDate());
    if (mode_ == CheckBox) {
        check_ = new QCheckBox(this);
        check_->setChecked(true);
        layout->addWidget(check_);
        connect(check_, &QCheckBox::toggled, this, [this](bool on) { setNull(!on); });
    }
    layout->addWidget(edit_, 1);
    if (mode_ == ClearButton) {
        empty_ = new QLineEdit(this);
        empty_->setReadOnly(true);
        empty_->hide();
        layout->addWidget(empty_, 1);
        clear_ = new QToolButton(this);
        clear_->setText(QStringLiteral("×"));
        clear_->setObjectName(QStringLiteral("ClearButton"));
        layout->addWidget(clear_);
        connect(clear_, &QToolButton::clicked, this, [this] { setNull(true); });
        // Clicking the empty field brings the kept date back to edit it.
        empty_->installEventFilter(this);
    }
    connect(edit_, &QDateEdit::dateChanged, this, &NullableDateEdit::changed);
}

bool NullableDateEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == empty_ && event->type() == QEvent::MouseButtonPress) {
        // Shown first, focused after: the date edit is hidden while the field is empty.
        setNull(false);
        edit_->setFocus(Qt::MouseFocusReason);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QDate NullableDateEdit::date() const {
    return null_ ? QDate() : edit_->date();
}

// An invalid date empties the field but leaves the kept date as it was.
void NullableDateEdit::setDate(const QDate& date) {
    if (!date.isValid()) {
        setNull(true);
        return;
    }
    edit_->setDate(date);
    setNull(false);
}

void NullableDateEdit::setNull(bool null) {
    if (null_ == null)
        return;
    // Set before the widgets: setChecked emits toggled, which calls setNull again with the same
    // value, and the check above ends that call.
    null_ = null;
    if (check_) {
        check_->setChecked(!null);
        edit_->setEnabled(!null);
    }
    if (empty_) {
        edit_->setVisible(!null);
        empty_->setVisible(null);
        clear_->setEnabled(!null);
    }
    emit changed();
}

}  // namespace kit
