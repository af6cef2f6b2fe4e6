/*
 * Builds the shortest caption that names a period of days exactly. The cases are tried in turn and
 * the first match returns; an interval that crosses a year, or fits no whole month, quarter or
 * year, falls through to the pair of short dates. Months count from 0 here, days from 1.
 */
#include "IntervalCaption.h"

#include <QDate>
#include <cstdlib>

#include "Localization.h"

namespace Utils {

namespace {

constexpr uint32_t kFirstMonthTextId = 100;
const char* const kMonthNames[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};

QString monthName(int month) {
    return Localization::TranslateId(kFirstMonthTextId + static_cast<uint32_t>(month),
                                     QString::fromLatin1(kMonthNames[month]));
}

QString shortDate(const moxel::DayTime& day, const QLocale& locale) {
    return locale.toString(QDate(1970, 1, 1).addDays(day.days), QLocale::ShortFormat);
}

}  // namespace

QString FormatInterval(moxel::DayTime begin, moxel::DayTime end, const QLocale& locale) {
    using moxel::DayTime;
    const int yb = DayTime::year(begin), mb = DayTime::month(begin), db = DayTime::day(begin);
    const int ye = DayTime::year(end), me = DayTime::month(end), de = DayTime::day(end);
    if (begin == end) {
        return monthName(mb) + u' ' + QString::number(db) + QStringLiteral(", ") +
               QString::number(yb);
    }
    if (yb == ye) {
        // One leap-year test serves both ends, because this branch has already established that
        // they share a year.
        const auto last = [&](int month) {
            return DayTime::daysInMonth[DayTime::isLeapYear(yb) ? 1 : 0][month];
        };
        if (db == 1 && mb == me && de == last(me)) {
            return monthName(mb) + u' ' + QString::number(yb);
        }
        // April 1 to June 30 gives mb = 3 and me = 5: 3 is divisible by 3, the distance is 2, and
        // 3 / 3 + 1 makes it Q2.
        if (mb % 3 == 0 && db == 1 && std::abs(me - mb) == 2 && de == last(me)) {
            return u'Q' + QString::number(mb / 3 + 1) + u' ' + QString::number(yb);
        }
        if (mb == 0 && db == 1 && me == 11 && de == last(11))
            return QString::number(yb);
    }
    return shortDate(begin, locale) + QStringLiteral(" - ") + shortDate(end, locale);
}

}  // namespace Utils
