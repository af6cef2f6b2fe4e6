/*
 * Edits a date or a time of day in place through a QDateTimeEdit. The two static converters go by
 * way of DayTime, whose days count from 1970-01-01: 25569.5 becomes day 0 and 43200000 ms, noon of
 * that day. prepare fills the picker from value_, and end reads it back and calls onCommit_.
 */
#include "ui/treeview/DateTimeEditLink.h"

#include <QDateTimeEdit>
#include <QLocale>

#include "kit/DateTyping.h"
#include "kit/NodeTreeView.h"

namespace {
const QDate kDayZero(1970, 1, 1);
}  // namespace

QDateTime TDateTimeEditLink::toQDateTime(double value) {
    const moxel::DayTime day = moxel::DayTime::fromDateTime(value);
    return QDateTime(kDayZero.addDays(day.days), QTime::fromMSecsSinceStartOfDay(int(day.ms)));
}

double TDateTimeEditLink::fromQDateTime(const QDateTime& value) {
    const moxel::DayTime day{static_cast<int32_t>(kDayZero.daysTo(value.date())),
                             static_cast<uint32_t>(value.time().msecsSinceStartOfDay())};
    return moxel::DayTime::toDateTime(day);
}

TDateTimeEditLink::TDateTimeEditLink(double value, bool timeOfDay, Commit onCommit)
    : value_(value), timeOfDay_(timeOfDay), onCommit_(std::move(onCommit)) {}

QWidget* TDateTimeEditLink::prepare(kit::NodeTreeView& tree, moxel::Node&, int) {
    picker_ = new QDateTimeEdit(tree.viewport());
    kit::DateTyping::install(*picker_);
    picker_->setObjectName("DateTimeEditLink");
    picker_->setTimeSpec(Qt::LocalTime);
    picker_->setDateTime(toQDateTime(value_));
    // In time mode only the hours and minutes are shown, but the picker still holds the date from
    // value_, so the commit keeps it.
    if (timeOfDay_) {
        picker_->setDisplayFormat("HH:mm");
    } else {
        picker_->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
        picker_->setCalendarPopup(true);
    }
    return picker_;
}

bool TDateTimeEditLink::end() {
    kit::DateTyping::commit(*picker_);  // the tree takes Tab and Return before the field sees them
    value_ = fromQDateTime(picker_->dateTime());
    if (onCommit_)
        onCommit_(*row(), column(), value_);
    return true;
}

// Takes over half-typed text before comparing, so asking alone can change the picker. Comparing as
// DayTime keeps rounding in the double from counting as an edit.
bool TDateTimeEditLink::isModified() const {
    if (picker_)
        kit::DateTyping::commit(*picker_);
    return picker_ && !(moxel::DayTime::fromDateTime(value_) ==
                        moxel::DayTime::fromDateTime(fromQDateTime(picker_->dateTime())));
}
