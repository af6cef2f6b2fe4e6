#include "Reports.h"

#include "DBSettings.h"
#include "FloorDivision.h"

namespace moxel {

int Reports::firstDayOfWeek() const {
    // Read straight from the entry: the settings collection's cache is not safe to fill from a
    // worker thread that only holds the read lock.
    auto settings = std::dynamic_pointer_cast<const DBSettings>(
        storage_->getEntry(EntryType::kDatabaseSettings, FixedId::kDatabaseSettings));
    return settings ? settings->firstDayOfWeek : 0;
}

int Reports::periodKey(int periodKind, DayTime date) const {
    return periodKeyOf(periodKind, date.days, periodKind == kWeek ? firstDayOfWeek() : 0);
}

int Reports::periodKeyOf(int periodKind, int32_t days, int firstDayOfWeek) {
    const DayTime date(days, 0);
    switch (periodKind) {
        case kWeek: {
            // Days back to the week's first day: always 0 to 6 steps, whatever was stored.
            const int64_t back =
                floorMod(int64_t{DayTime::weekday(date)} - floorMod(firstDayOfWeek, 7), 7);
            // Rounded down, so that the weeks on both sides of day 0 keep distinct keys.
            return static_cast<int>(floorDiv(int64_t{days} - back, 7));
        }
        case kMonth:
            return DayTime::year(date) * 12 + DayTime::month(date);
        case kQuarter:
            return DayTime::year(date) * 4 + DayTime::quarter(date);
        case kYear:
            return DayTime::year(date);
        default:
            return days;
    }
}

}  // namespace moxel
