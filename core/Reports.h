#pragma once

// The reports collection (collection id 1092). It owns no entry types and keeps no state; each
// report reads the model and returns a new tree of rows that the caller owns.

#include <cstdint>
#include <memory>

#include "DayTime.h"
#include "Storage.h"

namespace moxel {

class Reports : public Storage::Interface {
  public:
    explicit Reports(std::shared_ptr<Storage> storage) : Interface(std::move(storage)) {}

    // Period kinds; any other value counts as a day.
    static constexpr int kDay = 0;
    static constexpr int kWeek = 1;
    static constexpr int kMonth = 2;
    static constexpr int kQuarter = 3;
    static constexpr int kYear = 4;

    // The key of the period column that the date falls into; only its day counts. Day: the day
    // number; week: the day number of the week's first day divided by 7, rounded down; month:
    // year * 12 + month (0-11); quarter: year * 4 + quarter (0-3); year: the year. Keys of one
    // kind grow by 1 from one period to the next, also across 1970-01-01. The week reads the first
    // day of the week from the database settings on every call.
    // REQUIRES: the caller holds the store's read lock or runs on the thread that owns the model
    // (it takes no lock, so that reports holding it can call it).
    int periodKey(int periodKind, DayTime date) const;
    // The same with the first day of the week given (0 Monday to 6 Sunday; other values count
    // modulo 7), for callers that read the settings once for a whole run.
    static int periodKeyOf(int periodKind, int32_t days, int firstDayOfWeek);
    // The first day of the week stored in the database settings, 0 (Monday) when none are stored.
    // REQUIRES: as periodKey.
    int firstDayOfWeek() const;
};

}  // namespace moxel
