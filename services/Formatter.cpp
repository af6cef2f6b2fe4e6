#include "Formatter.h"

#include <QDate>
#include <QTime>
#include <atomic>
#include <unordered_map>

#include "base/FloorDivision.h"

namespace Utils {

namespace {

std::string utf8(const QString& text) {
    return text.toStdString();
}

QDate dateOfDay(int64_t day) {
    return QDate(1970, 1, 1).addDays(day);
}

// A long list formats the same few days and minutes over and over, and the locale's date and
// time formatting costs far more than a look-up. Each thread keeps the texts of the formatter it
// used last, so that formatters shared between threads need no lock.
struct ThreadTexts {
    static constexpr size_t kMostKept = 1 << 16;

    uint64_t owner = 0;
    std::unordered_map<int64_t, std::string> days;
    std::unordered_map<uint32_t, std::string> minutes;

    static ThreadTexts& of(uint64_t owner) {
        thread_local ThreadTexts texts;
        if (texts.owner != owner) {
            texts.days.clear();
            texts.minutes.clear();
            texts.owner = owner;
        }
        return texts;
    }
    template <class Key, class Make>
    static const std::string& kept(std::unordered_map<Key, std::string>& texts, Key key,
                                   Make&& make) {
        if (texts.size() >= kMostKept)
            texts.clear();
        auto [at, added] = texts.try_emplace(key);
        if (added)
            at->second = make();
        return at->second;
    }
};

uint64_t nextFormatterId() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

// Whether the locale's short time shows nothing finer than minutes (no seconds or fractions), so
// that every time of one minute reads alike.
bool showsWholeMinutes(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    return !format.contains(QLatin1Char('s')) && !format.contains(QLatin1Char('z'));
}

}  // namespace

Formatter::Formatter(QLocale locale)
    : locale_(std::move(locale)),
      numbers_(locale_),
      wholeMinutes_(showsWholeMinutes(locale_)),
      id_(nextFormatterId()) {}

std::string Formatter::formatNumber(double value, int32_t leastDecimals,
                                    int32_t greatestDecimals) const {
    return numbers_.number(value, leastDecimals, greatestDecimals);
}

std::string Formatter::formatDate(int32_t day) const {
    return dateText(day);
}

std::string Formatter::formatTime(uint32_t msOfDay) const {
    return timeText(msOfDay % moxel::DayTime::kMsPerDay);
}

std::string Formatter::formatDateTime(moxel::DayTime value) const {
    // A time of day of a whole day or more belongs to the next day, as in the date-time value.
    const int64_t day = int64_t{value.days} + value.ms / moxel::DayTime::kMsPerDay;
    const uint32_t ms = value.ms % moxel::DayTime::kMsPerDay;
    std::string text = dateText(day);
    if (ms != 0) {
        text += ' ';
        text += timeText(ms);
    }
    return text;
}

std::string Formatter::formatUnixTime(int32_t seconds) const {
    const int64_t day = moxel::floorDiv(seconds, moxel::DayTime::kSecondsPerDay);
    const int64_t rest = moxel::floorMod(seconds, moxel::DayTime::kSecondsPerDay);
    return formatDateTime(
        moxel::DayTime(static_cast<int32_t>(day), static_cast<uint32_t>(rest * 1000)));
}

const std::string& Formatter::dateText(int64_t day) const {
    return ThreadTexts::kept(ThreadTexts::of(id_).days, day, [&] {
        return utf8(locale_.toString(dateOfDay(day), QLocale::ShortFormat));
    });
}

std::string Formatter::timeText(uint32_t msOfDay) const {
    auto make = [&] {
        return utf8(locale_.toString(QTime(0, 0).addMSecs(static_cast<int>(msOfDay)),
                                     QLocale::ShortFormat));
    };
    if (!wholeMinutes_)
        return make();
    return ThreadTexts::kept(ThreadTexts::of(id_).minutes, msOfDay / 60'000, make);
}

}  // namespace Utils
