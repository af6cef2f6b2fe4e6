#pragma once

// A date field typed as a person writes a date. A date-time edit takes the keyboard one section
// at a time: Tab walks its sections, and a digit that cannot yet make a whole day or month is
// dropped or taken alone ("31" becomes 3 once the month has no 31st, a month name takes no
// digits at all). Installed on a field, this makes it one Tab stop and takes a short numeric
// date whole: the digits and separators typed are kept as typed and read together when the
// field is left (Tab, Return, another key, the focus going elsewhere); a text that names no
// date leaves the date as it was. Digits typed in a time section stay the edit's own.
// Main thread only.

#include <QDate>
#include <QObject>
#include <QString>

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

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit DateTyping(QDateTimeEdit& field);
    bool inDateSection() const;
    void type(const QString& text);
    void finish();
    void cancel();

    QDateTimeEdit& field_;
    QLineEdit* line_;
    bool typing_ = false;
    QString typed_;
    QString shown_;  // the field's text when typing began
};

}  // namespace kit
