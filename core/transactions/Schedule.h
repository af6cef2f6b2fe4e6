#pragma once

// The recurrence rule of a scheduled transaction. In current files it lives inside its template
// (see TemplateTransaction.h for its 8-byte form there); files of version 519 and older kept it
// as an entry of its own, type 2040, which is read but never written with its rule:
//
//   26001 period     start:i32 end:i32                       [0 0]
//   1068  rule       kind:u8 -:u8 dayNumber:u16 weekParity:u8 hasEnd:u8(bit 0)
//                    isVirtual:u8(bit 0) -[3]                [zeros unless exactly 10 bytes]
//   -1    exclusions i8*: 0-6 drops that weekday (0 = Monday), 10-21 drops month value-10
//                    (10 = January); other values mean nothing

#include <cstdint>

#include "store/Storage.h"

namespace moxel {

enum ScheduleKind : uint8_t {
    kScheduleNone = 0,  // any value other than the three below recurs never
    kScheduleDaily = 2,
    kScheduleWeekly = 3,
    kScheduleMonthly = 4,
};

class Schedule : public Storage::Entry {
  public:
    static constexpr uint8_t kAllWeekdays = 0x7F;   // bit 0 Monday ... bit 6 Sunday
    static constexpr uint16_t kAllMonths = 0x0FFF;  // bit 0 January ... bit 11 December
    static constexpr int32_t kDefaultLength = 30;   // days from start to end of a new rule

    // No recurrence, every weekday and month, from today to today + 30.
    Schedule();
    explicit Schedule(const Storage::BlockPtr& block);

    void read(const Storage::Block& block) override;
    EntryTypeCode typeCode() const override { return EntryType::kSchedule; }

    uint8_t kind = kScheduleNone;
    uint16_t dayNumber = 1;  // daily: interval in days; monthly: day 1-31, 32 last, 33 last but one
    uint8_t weekParity = 0;  // weekly: 0 every week, 1 odd weeks, 2 even weeks
    bool hasEnd = false;
    bool isVirtual = false;  // occurrences up to today are never stored
    uint8_t weekdays = kAllWeekdays;
    uint16_t months = kAllMonths;
    int32_t start = 0;
    int32_t end = 0;
};

namespace ScheduleField {
constexpr int32_t kPeriod = 26001;
constexpr int32_t kOldRule = 1068;
constexpr int32_t kOldExclusions = -1;
}  // namespace ScheduleField

}  // namespace moxel
