#pragma once

// A date field typed as a person writes a date. A date-time edit takes the keyboard one section
// at a time: Tab walks its sections, and a digit that cannot yet make a whole day or month is
// dropped or taken alone ("31" becomes 3 once the month has no 31st, a month name takes no
// digits at all). Installed on a field, this makes it one Tab stop and takes a short numeric
// date whole: the digits and separators typed are kept as typed and read together when the
// field is left (Tab, Return, another key, a click, the focus going elsewhere); a text that
// names no date leaves the date as it was. However the field was entered (Tab, a click wherever
// it put the caret, a key that opened an in-place editor), what is typed first is a whole date;
// in a field that shows a time, a time ("14:05") typed whole, alone or after the date, is its
// time of day. Digits typed where the person moved to a time section within the field (the
// arrows, a second click) stay the edit's own. Main thread only.

#include <QDate>
#include <QObject>
#include <QString>
#include <QTime>

class QDateTimeEdit;
class QLineEdit;
class QLocale;

namespace kit {

class DateTyping : public QObject {
    Q_OBJECT

  public:
    // Lasts as long as the field.
    static void install(QDateTimeEdit& field);
    // Takes what was typed into `field` now (a view that reads the field on its own keys).
    static void commit(QDateTimeEdit& field);

    // The date `typed` names in `locale`'s short numeric order (day and month, or month and day,
    // then year; or year-month-day with a four-digit year first), with the parts `base` gives
    // where the text leaves them out; a null date where it names none. Two-digit years fall in
    // the century around `base`.
    static QDate parse(QStringView typed, const QLocale& locale, QDate base);
    // The time of day `typed` names: hours and minutes, and seconds, after colons ("9:30",
    // "14:05:30"); a null time where it names none.
    static QTime parseTime(QStringView typed);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit DateTyping(QDateTimeEdit& field);
    bool takesDigits() const;
    bool showsTime() const;
    void type(const QString& text);
    void finish();
    void cancel();

    QDateTimeEdit& field_;
    QLineEdit* line_;
    bool typing_ = false;
    // Entered and not moved in since: what is typed first is a whole date wherever the caret is.
    bool entered_ = false;
    bool enteringClick_ = false;  // the focus came with a click whose press is still to come
    QString typed_;
    QString shown_;  // the field's text when typing began
};

}  // namespace kit
