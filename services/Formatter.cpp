#include "Formatter.h"

#include <QDate>
#include <QTime>

#include "FloorDivision.h"
#include "NumberText.h"

namespace Utils {

namespace {

std::string utf8(const QString& text) {
    return text.toStdString();
}

QDate dateOfDay(int64_t day) {
    return QDate(1970, 1, 1).addDays(day);
}

}  // namespace

Formatter::Formatter(QLocale locale) : locale_(std::move(locale)) {}

std::string Formatter::formatNumber(double value, int32_t leastDecimals,
                                    int32_t greatestDecimals) const {
    return utf8(FormatNumberText(value, leastDecimals, greatestDecimals, locale_));
}

std::string Formatter::formatDate(int32_t day) const {
    return utf8(locale_.toString(dateOfDay(day), QLocale::ShortFormat));
}

std::string Formatter::formatTime(uint32_t msOfDay) const {
    const QTime time = QTime(0, 0).addMSecs(static_cast<int>(msOfDay % moxel::DayTime::kMsPerDay));
    return utf8(locale_.toString(time, QLocale::ShortFormat));
}

std::string Formatter::formatDateTime(moxel::DayTime value) const {
    // A time of day of a whole day or more belongs to the next day, as in the date-time value.
    const int64_t day = int64_t{value.days} + value.ms / moxel::DayTime::kMsPerDay;
    const uint32_t ms = value.ms % moxel::DayTime::kMsPerDay;
    QString text = locale_.toString(dateOfDay(day), QLocale::ShortFormat);
    if (ms != 0) {
        text += QLatin1Char(' ');
        text += locale_.toString(QTime(0, 0).addMSecs(static_cast<int>(ms)), QLocale::ShortFormat);
    }
    return utf8(text);
}

std::string Formatter::formatUnixTime(int32_t seconds) const {
    const int64_t day = moxel::floorDiv(seconds, moxel::DayTime::kSecondsPerDay);
    const int64_t rest = moxel::floorMod(seconds, moxel::DayTime::kSecondsPerDay);
    return formatDateTime(
        moxel::DayTime(static_cast<int32_t>(day), static_cast<uint32_t>(rest * 1000)));
}

}  // namespace Utils
