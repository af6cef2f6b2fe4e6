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

// The keys that move the caret or change a section within the field.
bool movesInTheField(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            return true;
        default:
            return false;
    }
}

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

QTime DateTyping::parseTime(QStringView typed) {
    const QStringList parts = typed.toString().split(u':');
    if (parts.size() < 2 || parts.size() > 3)
        return {};
    int values[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part.size() > 2 ||
            !std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); }))
            return {};
        values[i] = part.toInt();
    }
    return QTime(values[0], values[1], values[2]);  // null where no such time exists
}

DateTyping::DateTyping(QDateTimeEdit& field)
    : QObject(&field), field_(field), line_(field.findChild<QLineEdit*>()) {
    field.installEventFilter(this);
    // The clicks on the text reach the edit inside the field.
    line_->installEventFilter(this);
}

void DateTyping::install(QDateTimeEdit& field) {
    if (!field.findChild<DateTyping*>(QString(), Qt::FindDirectChildrenOnly))
        new DateTyping(field);
}

void DateTyping::commit(QDateTimeEdit& field) {
    if (auto* typing = field.findChild<DateTyping*>(QString(), Qt::FindDirectChildrenOnly))
        typing->finish();
}

bool DateTyping::showsTime() const {
    return field_.displayedSections() & QDateTimeEdit::TimeSections_Mask;
}

// Digits start a date in a field just entered, wherever its caret is, and in a date section of a
// field moved in; a time section moved to and a field that shows no date take them as their own.
bool DateTyping::takesDigits() const {
    if (!(field_.displayedSections() & QDateTimeEdit::DateSections_Mask) || field_.isReadOnly())
        return false;
    if (entered_)
        return true;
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

// A time typed after the date (or alone) is the last word, the one with the colons.
void DateTyping::finish() {
    if (!typing_)
        return;
    QString datePart = typed_.trimmed(), timePart;
    if (const qsizetype colon = datePart.indexOf(u':'); colon >= 0) {
        const qsizetype space = datePart.lastIndexOf(u' ', colon);
        timePart = datePart.mid(space + 1);
        datePart = space < 0 ? QString() : datePart.left(space).trimmed();
    }
    const QDate date = datePart.isEmpty() ? field_.date()
                                          : parse(datePart, field_.locale(), field_.date());
    const QTime time = timePart.isEmpty() ? field_.time() : parseTime(timePart);
    cancel();
    if (date.isValid() && time.isValid() && date >= field_.minimumDate() &&
        date <= field_.maximumDate()) {
        field_.setDate(date);
        if (!timePart.isEmpty())
            field_.setTime(time);
    } else if (!typed_.isEmpty()) {
        QApplication::beep();
    }
}

bool DateTyping::eventFilter(QObject* watched, QEvent* event) {
    if (watched == line_) {
        // A click in the field ends what was typed; one in a field that has the focus already
        // moves the caret where the person wants to type.
        if (event->type() == QEvent::MouseButtonPress) {
            finish();
            entered_ = entered_ && enteringClick_;
            enteringClick_ = false;
        }
        return false;
    }
    if (watched != &field_)
        return false;
    switch (event->type()) {
        case QEvent::FocusIn: {
            // The focus given back (a pop-up closed, the window active again) enters nothing.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
                entered_ = true;
                enteringClick_ = reason == Qt::MouseFocusReason;
            }
            return false;
        }
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool plain =
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
            const QString text = key->text();
            const QChar c = text.size() == 1 ? text.at(0) : QChar();
            const bool digit = plain && c.isDigit();
            const bool separator = plain && (isSeparator(c) || (c == u':' && showsTime()));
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
            } else if (digit && takesDigits()) {
                type(text);
                return true;
            }
            // Tab leaves the field from any section: the edit moves on only from its last.
            const bool back = key->key() == Qt::Key_Backtab ||
                              (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
            if (key->key() == Qt::Key_Tab || back)
                field_.setCurrentSectionIndex(back ? 0 : std::max(0, field_.sectionCount() - 1));
            else if (movesInTheField(*key))
                entered_ = false;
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
