#pragma once

// The model's formatter as the user interface provides it: numbers, dates and times in the
// user's locale, taken once when the formatter is made. Times never show seconds: the short time
// format stands in wherever a long one would apply. Every result is UTF-8.

#include <QLocale>

#include "NumberText.h"
#include "store/Settings.h"

namespace Utils {

class Formatter : public moxel::Settings::IFormatter {
  public:
    explicit Formatter(QLocale locale = QLocale());

    std::string formatNumber(double value, int32_t leastDecimals,
                             int32_t greatestDecimals) const override;
    std::string formatDate(int32_t day) const override;
    std::string formatTime(uint32_t msOfDay) const override;
    // The short date, then a blank and the time unless it is midnight.
    std::string formatDateTime(moxel::DayTime value) const override;
    // As formatDateTime, the seconds counted from 1970-01-01 00:00 with no time zone applied.
    std::string formatUnixTime(int32_t seconds) const override;

    const QLocale& locale() const { return locale_; }

  private:
    // The texts of a day and of a time of day (below a day), kept per thread.
    const std::string& dateText(int64_t day) const;
    std::string timeText(uint32_t msOfDay) const;

    QLocale locale_;
    DecimalFormat numbers_;
    bool wholeMinutes_;  // the short time shows no seconds
    uint64_t id_;        // names this formatter's texts in a thread's cache
};

}  // namespace Utils
