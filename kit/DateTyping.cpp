#include "kit/DateTyping.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <algorithm>
#include <array>

namespace kit {

namespace {

bool isSeparator(QChar c) {
    return c == u'.' || c == u'/' || c == u'-' || c == u' ';
}

// The order of day, month and year in the locale's short numeric date ("dmy", "mdy", "ymd").
std::array<char, 3> partOrder(const QLocale& locale) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    std::array<std::pair<qsizetype, char>, 3> at{{{format.indexOf(u'd'), 'd'},
                                                  {format.indexOf(u'M'), 'M'},
                                                  {format.indexOf(u'y'), 'y'}}};
    if (std::any_of(at.begin(), at.end(), [](const auto& part) { return part.first < 0; }))
        return {'d', 'M', 'y'};
    std::sort(at.begin(), at.end());
    return {at[0].second, at[1].second, at[2].second};
}

// A year typed with two digits: the one of that ending nearest `base`'s year.
int fullYear(const QString& digits, int baseYear) {
    const int value = digits.toInt();
    if (digits.size() != 2)
        return value;
    int year = baseYear / 100 * 100 + value;
    if (year > baseYear + 50)
        year -= 100;
    else if (year <= baseYear - 50)
        year += 100;
    return year;
}

}  // namespace

QDate DateTyping::parse(QStringView typed, const QLocale& locale, QDate base) {
    if (!base.isValid())
        base = QDate::currentDate();
    QStringList parts;
    QString digits;
    for (const QChar c : typed) {
        if (c.isDigit()) {
            digits += c;
        } else if (isSeparator(c) && !digits.isEmpty()) {
            parts << digits;
            digits.clear();
        } else {
            return {};
        }
    }
    if (!digits.isEmpty())
        parts << digits;
    const std::array<char, 3> order = partOrder(locale);
    // Digits without separators: two for each day and month, then the year.
    if (parts.size() == 1 && parts[0].size() > 2) {
        const QString all = parts[0];
        if (all.size() == 8 && order[0] == 'y')
            parts = {all.left(4), all.mid(4, 2), all.mid(6)};
        else if (all.size() == 4 || all.size() == 6 || all.size() == 8)
            parts = {all.left(2), all.mid(2, 2), all.mid(4)};
        else
            return {};
        if (parts.back().isEmpty())
            parts.removeLast();
    }
    if (parts.isEmpty() || parts.size() > 3)
        return {};
    int day = base.day(), month = base.month(), year = base.year();
    QString yearDigits;
    if (parts.size() == 1) {
        day = parts[0].toInt();
    } else if (parts.size() == 3 && parts[0].size() == 4) {
        yearDigits = parts[0];
        month = parts[1].toInt();
        day = parts[2].toInt();
    } else {
        qsizetype next = 0;
        for (const char part : order) {
            if (part == 'y' && parts.size() == 2)
                continue;
            const QString& value = parts[next++];
            if (part == 'd')
                day = value.toInt();
            else if (part == 'M')
                month = value.toInt();
            else
                yearDigits = value;
        }
    }
    if (!yearDigits.isEmpty()) {
        if (yearDigits.size() != 2 && yearDigits.size() != 4)
            return {};
        year = fullYear(yearDigits, base.year());
    }
    return QDate(year, month, day);  // null where no such day exists
}

DateTyping::DateTyping(QDateTimeEdit& field)
    : QObject(&field), field_(field), line_(field.findChild<QLineEdit*>()) {
    field.installEventFilter(this);
}

void DateTyping::install(QDateTimeEdit& field) {
    if (!field.findChild<DateTyping*>(QString(), Qt::FindDirectChildrenOnly))
        new DateTyping(field);
}

void DateTyping::commit(QDateTimeEdit& field) {
    if (auto* typing = field.findChild<DateTyping*>(QString(), Qt::FindDirectChildrenOnly))
        typing->finish();
}

// Digits start a date anywhere but in a time section (the field just entered has none chosen);
// a field that shows no date takes them as its own.
bool DateTyping::inDateSection() const {
    if (!(field_.displayedSections() & QDateTimeEdit::DateSections_Mask))
        return false;
    switch (field_.currentSection()) {
        case QDateTimeEdit::HourSection:
        case QDateTimeEdit::MinuteSection:
        case QDateTimeEdit::SecondSection:
        case QDateTimeEdit::MSecSection:
        case QDateTimeEdit::AmPmSection:
            return false;
        default:
            return true;
    }
}

// The edit hears nothing of the typed text: it would put its last date back over a text that is
// not yet one.
void DateTyping::type(const QString& text) {
    if (!typing_) {
        typing_ = true;
        shown_ = line_->text();
        typed_.clear();
    }
    typed_ += text;
    const QSignalBlocker quiet(line_);
    line_->setText(typed_);
    line_->setCursorPosition(int(typed_.size()));
}

void DateTyping::cancel() {
    if (!typing_)
        return;
    typing_ = false;
    const QSignalBlocker quiet(line_);
    line_->setText(shown_);
}

void DateTyping::finish() {
    if (!typing_)
        return;
    const QDate date = parse(typed_, field_.locale(), field_.date());
    cancel();
    if (date.isValid() && date >= field_.minimumDate() && date <= field_.maximumDate())
        field_.setDate(date);
    else if (!typed_.isEmpty())
        QApplication::beep();
}

bool DateTyping::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &field_)
        return false;
    switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool plain =
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
            const QString text = key->text();
            const bool digit = plain && text.size() == 1 && text.at(0).isDigit();
            const bool separator = plain && text.size() == 1 && isSeparator(text.at(0));
            if (typing_) {
                if (digit || separator) {
                    type(text);
                    return true;
                }
                if (key->key() == Qt::Key_Backspace && plain) {
                    typed_.chop(1);
                    const QSignalBlocker quiet(line_);
                    line_->setText(typed_);
                    return true;
                }
                if (key->key() == Qt::Key_Escape) {
                    cancel();
                    return true;
                }
                finish();
            } else if (digit && !field_.isReadOnly() && inDateSection()) {
                type(text);
                return true;
            }
            // Tab leaves the field from any section: the edit moves on only from its last.
            const bool back = key->key() == Qt::Key_Backtab ||
                              (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
            if (key->key() == Qt::Key_Tab || back)
                field_.setCurrentSectionIndex(back ? 0 : std::max(0, field_.sectionCount() - 1));
            return false;
        }
        case QEvent::FocusOut:
            // The window losing the keyboard a moment is no leaving: the date goes on.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason)
                finish();
            return false;
        case QEvent::MouseButtonPress:
            finish();
            return false;
        default:
            return false;
    }
}

}  // namespace kit
