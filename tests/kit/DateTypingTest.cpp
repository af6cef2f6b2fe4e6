// A date field typed as a person writes a date: the short numeric forms read whole, one Tab stop
// whatever the field shows, a text that names no date leaving the date alone, the calendar still
// at hand.

#include <QApplication>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QLocale>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include "kit/DateTyping.h"

using kit::DateTyping;

namespace {

// Each key goes where the window system sends it: to the focus at the moment it is processed.
void typeKeys(const QString& text) {
    // toLatin1() gives 0 for a character outside Latin-1, so the typed texts must stay within it.
    for (const QChar c : text) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
}
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

}  // namespace

// Tests DateTyping on two levels: the static parsers by themselves, then the behaviour install()
// adds to a real QDateTimeEdit driven by keys and clicks.
class DateTypingTest : public QObject {
    Q_OBJECT

  private slots:
    // The base date supplies the parts that were not typed, and the locale gives the order of
    // those that were. An invalid QDate() as the expected value means the text must be refused.
    void shortFormsAreReadWhole_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QDate>("base");
        QTest::addColumn<QDate>("expected");
        const QDate base(2026, 11, 15);
        const QDate newYearsEve(2026, 12, 31);
        // The year comes from the base: 31.12 with a base in November 2026 is 31 December 2026.
        QTest::newRow("day.month") << "31.12" << "de_DE" << base << newYearsEve;
        QTest::newRow("day/month/yy") << "31/12/26" << "en_GB" << base << newYearsEve;
        QTest::newRow("month/day/yy") << "12/31/26" << "en_US" << base << newYearsEve;
        // A four-digit first part is the year even where the locale writes the month first.
        QTest::newRow("iso anywhere") << "2026-12-31" << "en_US" << base << newYearsEve;
        QTest::newRow("year first") << "26-12-31" << "sv_SE" << base << newYearsEve;
        // This row needs a base in December: a day alone takes its month from the base, and
        // November has no 31st.
        QTest::newRow("day alone") << "31" << "de_DE" << QDate(2026, 12, 5) << newYearsEve;
        QTest::newRow("two-digit day alone") << "30" << "de_DE" << base << QDate(2026, 11, 30);
        // Without separators the digits are cut by the locale's order: 3112 is 31 and 12, 311226
        // adds 26 as the year, and in Swedish order 20261231 is 2026, 12 and 31.
        QTest::newRow("digits only") << "3112" << "de_DE" << base << QDate(2026, 12, 31);
        QTest::newRow("six digits") << "311226" << "de_DE" << base << newYearsEve;
        QTest::newRow("eight digits, year first") << "20261231" << "sv_SE" << base << newYearsEve;
        QTest::newRow("a closing dot") << "31.12." << "de_DE" << base << newYearsEve;
        // A two-digit year does not always land in the same century: 99 is 1999, while 30 is 2030
        // and 26 is 2026.
        QTest::newRow("last century") << "31.12.99" << "de_DE" << base << QDate(1999, 12, 31);
        QTest::newRow("next years") << "1.1.30" << "de_DE" << base << QDate(2030, 1, 1);
        // 30 February is refused, neither cut back to the 28th nor carried over into March.
        QTest::newRow("no such day") << "30" << "de_DE" << QDate(2026, 2, 10) << QDate();
        QTest::newRow("no such month") << "31.13" << "de_DE" << base << QDate();
        QTest::newRow("nothing") << "" << "de_DE" << base << QDate();
        // An empty part between two separators is refused, although a single separator at the end
        // is accepted above.
        QTest::newRow("two separators") << "31..12" << "de_DE" << base << QDate();
        QTest::newRow("letters") << "31 Dec" << "en_GB" << base << QDate();
        QTest::newRow("three-digit year") << "31.12.202" << "de_DE" << base << QDate();
        QTest::newRow("four parts") << "1.2.3.4" << "de_DE" << base << QDate();
    }
    void shortFormsAreReadWhole() {
        QFETCH(QString, typed);
        QFETCH(QString, locale);
        QFETCH(QDate, base);
        QFETCH(QDate, expected);
        QCOMPARE(DateTyping::parse(typed, QLocale(locale), base), expected);
    }

    void timesAreReadWhole() {
        // A time needs two or three parts joined by colons, each in range. Midnight, 0:00, is a
        // valid time and differs from the invalid QTime() that marks a refusal, as for 24:00 or a
        // lone 9.
        const std::pair<const char*, QTime> cases[] = {
            {"9:30", QTime(9, 30)},      {"14:05", QTime(14, 5)}, {"14:05:30", QTime(14, 5, 30)},
            {"0:00", QTime(0, 0)},       {"24:00", QTime()},      {"9:60", QTime()},
            {"9", QTime()},              {"9:3:0:1", QTime()},    {"9::30", QTime()},
            {"123:00", QTime()},         {"9:3a", QTime()}};
        for (const auto& [typed, expected] : cases)
            QCOMPARE(DateTyping::parseTime(QString(typed)), expected);
    }

    // Whatever sections the field shows, it is one Tab stop and takes a date typed whole, keeps
    // the time of day, and leaves the date alone for a text that names none.
    void aFieldIsOneTabStopAndTakesTypedDates_data() {
        // The formats cover month and day names, a two-digit year, and a time shown beside the
        // date.
        QTest::addColumn<QString>("format");
        QTest::newRow("long date") << "dddd, d MMMM yyyy";
        QTest::newRow("short date") << "dd/MM/yy";
        QTest::newRow("date and time") << "d MMMM yyyy HH:mm:ss";
    }
    void aFieldIsOneTabStopAndTakesTypedDates() {
        QFETCH(QString, format);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* before = new QLineEdit(&window);
        auto* field = new QDateTimeEdit(&window);
        auto* after = new QLineEdit(&window);
        for (QWidget* w : {static_cast<QWidget*>(before), static_cast<QWidget*>(field),
                           static_cast<QWidget*>(after)})
            layout->addWidget(w);
        // The C locale fixes the names of months and days, so the shown text does not depend on
        // the machine's settings.
        field->setLocale(QLocale::c());
        field->setDisplayFormat(format);
        field->setCalendarPopup(true);
        // The first two formats do not show the time, yet it must survive each date typed, down to
        // its seconds.
        const QTime time(10, 20, 30);
        field->setDateTime(QDateTime(QDate(2026, 11, 15), time));
        DateTyping::install(*field);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        before->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), before);

        // By itself QDateTimeEdit uses Tab to step through its sections. Here one press must enter
        // the field and the next leave it, in both directions.
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), field);
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), after);
        press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), field);
        press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), before);

        struct Step {
            const char* typed;
            Qt::Key leave;
            QDate expected;
        };
        // The steps build on one another, so their order matters: "30" takes November from the
        // starting date, and 99/99 must leave the 2 January set just before it. The 5 would name 5
        // January 2027, but Escape drops it.
        for (const Step& step : {Step{"30", Qt::Key_Tab, QDate(2026, 11, 30)},
                                 Step{"31/12/26", Qt::Key_Tab, QDate(2026, 12, 31)},
                                 Step{"2027-01-02", Qt::Key_Return, QDate(2027, 1, 2)},
                                 Step{"99/99", Qt::Key_Tab, QDate(2027, 1, 2)},
                                 Step{"5", Qt::Key_Escape, QDate(2027, 1, 2)}}) {
            // Return and Escape leave the focus in the field, so each step starts again from the
            // neighbour before it.
            before->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), before);
            press(Qt::Key_Tab);
            typeKeys(step.typed);
            press(step.leave);
            QCOMPARE(field->date(), step.expected);
            QCOMPARE(field->time(), time);
            QCOMPARE(QApplication::focusWidget(),
                     step.leave == Qt::Key_Tab ? static_cast<QWidget*>(after) : field);
            // After each step the field shows its value in the display format again, with nothing
            // left of the typed text, even when that was refused or dropped.
            QCOMPARE(field->text(), QLocale::c().toString(field->dateTime(), format));
        }
    }

    // A field entered by a click takes a whole date typed into it, wherever the click put the
    // caret (on the time, past the text); a time typed whole there is its time of day. Once in
    // the field, a click or the arrows on the time leave its digits to the time's section.
    void aFieldEnteredByAClickTakesAWholeDate_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("at");  // where the click lands, as a share of the field's width
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDateTime>("expected");
        // Must equal the value the test slot gives its field, since the expected results keep the
        // parts of it that were not typed.
        const QDateTime start(QDate(2026, 11, 15), QTime(10, 20, 30));
        const QDateTime typedDate(QDate(2026, 10, 25), start.time());
        // Three formats at four places give twelve rows with the same typed date. 25 cannot be a
        // month, so a reading with day and month swapped cannot pass. The seconds, or the whole
        // time, are hidden in two of the formats and must still be kept.
        for (const char* format : {"dd/MM/yyyy HH:mm:ss", "d MMMM yyyy HH:mm", "dd/MM/yy"})
            for (const double at : {0.05, 0.5, 0.8, 0.98}) {
                const QByteArray name = QByteArray(format) + " at " + QByteArray::number(at);
                QTest::newRow(name) << format << at << "25/10/2026" << typedDate;
            }
        // A typed time replaces the whole time of day: 14:05 ends with zero seconds, not the 30
        // the field had, while the date stays.
        QTest::newRow("a time typed whole")
            << "dd/MM/yyyy HH:mm:ss" << 0.8 << "14:05" << QDateTime(start.date(), QTime(14, 5));
        QTest::newRow("a date and a time")
            << "dd/MM/yyyy HH:mm" << 0.8 << "25/10/2026 9:30"
            << QDateTime(typedDate.date(), QTime(9, 30));
    }
    void aFieldEnteredByAClickTakesAWholeDate() {
        QFETCH(QString, format);
        QFETCH(double, at);
        QFETCH(QString, typed);
        QFETCH(QDateTime, expected);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* before = new QLineEdit(&window);
        auto* field = new QDateTimeEdit(&window);
        auto* after = new QLineEdit(&window);
        for (QWidget* w : {static_cast<QWidget*>(before), static_cast<QWidget*>(field),
                           static_cast<QWidget*>(after)})
            layout->addWidget(w);
        field->setLocale(QLocale::c());
        field->setDisplayFormat(format);
        field->setCalendarPopup(true);
        field->setDateTime(QDateTime(QDate(2026, 11, 15), QTime(10, 20, 30)));
        DateTyping::install(*field);
        // A set width keeps the shares of the field's width at about the same places in the text
        // from run to run.
        window.resize(400, 120);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        before->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), before);

        // The click goes to the line edit inside the field, so that even at 0.98 of its width it
        // does not land on the button that opens the calendar.
        auto* line = field->findChild<QLineEdit*>();
        QVERIFY(line);
        const QPoint point(int(line->width() * at), line->height() / 2);
        QTest::mouseClick(line, Qt::LeftButton, {}, point);
        // The inner line edit passes its focus on to the field, so the field is the one to compare
        // with.
        QCOMPARE(QApplication::focusWidget(), field);
        typeKeys(typed);
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), after);
        QCOMPARE(field->dateTime(), expected);
    }

    // Digits typed where the person moved to the time within the field stay the time's own.
    void theTimeReachedWithinTheFieldTakesItsDigits() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new QDateTimeEdit(&window);
        layout->addWidget(field);
        field->setLocale(QLocale::c());
        field->setDisplayFormat("dd/MM/yyyy HH:mm");
        field->setDateTime(QDateTime(QDate(2026, 11, 15), QTime(10, 20)));
        DateTyping::install(*field);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), field);
        press(Qt::Key_End);                         // from the day to the minutes
        press(Qt::Key_Left, Qt::ControlModifier);  // and back to the hours, selected
        // Makes sure the keys really reached the hours; otherwise the digits below would test
        // another section.
        QCOMPARE(field->currentSection(), QDateTimeEdit::HourSection);
        typeKeys("09");
        press(Qt::Key_Return);
        // Only the hour changes, from 10:20 to 9:20. Taken as a day alone, "09" would have given 9
        // November at 10:20 instead.
        QCOMPARE(field->dateTime(), QDateTime(QDate(2026, 11, 15), QTime(9, 20)));
    }

    // The calendar still opens from the field's button and sets the day clicked in it.
    void theCalendarStillPicksADay() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new QDateTimeEdit(&window);
        layout->addWidget(field);
        field->setCalendarPopup(true);
        field->setDate(QDate(2026, 11, 15));
        DateTyping::install(*field);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Five pixels in from the right edge is where the button of the calendar lies.
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 5, field->height() / 2));
        QTRY_VERIFY(field->calendarWidget() && field->calendarWidget()->isVisible());
        // QCalendarWidget shows its days in an inner table view, which is found here by its base
        // type.
        auto* days = field->calendarWidget()->findChild<QTableView*>();
        QVERIFY(days);
        QModelIndex sixteenth;  // row 0 holds the weekdays' names
        // The first four weeks are enough: with Monday first, 1 November 2026 closes the first
        // week and the 16th opens the fourth. Days of the neighbouring months shown at the edges
        // never include a 16, and week numbers in November are in the forties, so the match is the
        // right day.
        for (int r = 1; r < 5 && !sixteenth.isValid(); ++r)
            for (int c = 0; c < days->model()->columnCount(); ++c)
                if (days->model()->index(r, c).data().toString() == "16")
                    sixteenth = days->model()->index(r, c);
        QVERIFY(sixteenth.isValid());
        // visualRect() is in the viewport's coordinates, so the click must go to the viewport and
        // not to the table itself.
        QTest::mouseClick(days->viewport(), Qt::LeftButton, {},
                          days->visualRect(sixteenth).center());
        // Waits for the date, then checks that picking a day also closed the calendar.
        QTRY_COMPARE(field->date(), QDate(2026, 11, 16));
        QVERIFY(!field->calendarWidget()->isVisible());
    }
};

// Widgets need a full QApplication, which this main creates.
QTEST_MAIN(DateTypingTest)
#include "DateTypingTest.moc"
