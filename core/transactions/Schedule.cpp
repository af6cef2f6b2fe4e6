/*
 * Sets a new rule's defaults and decodes a stored entry's period, rule bytes and exclusions into
 * the fields from which occurrences are listed.
 */
#include "transactions/Schedule.h"

#include <tuple>

#include "format/Bytes.h"

namespace moxel {

namespace {
constexpr size_t kOldRuleSize = 10;
}  // namespace

Schedule::Schedule() : start(DayTime::today()), end(DayTime::today() + kDefaultLength) {}

Schedule::Schedule(const Storage::BlockPtr& block) : Schedule() {
    addVersion(block);
}

void Schedule::read(const Storage::Block& b) {
    Entry::read(b);
    std::tie(start, end) = getPair(b, ScheduleField::kPeriod);

    std::string rule = getField(b, ScheduleField::kOldRule);
    // Padding keeps the fixed offsets below in bounds; a rule of any other length reads as kind 0,
    // which never recurs, with dayNumber 0.
    if (rule.size() != kOldRuleSize)
        rule.assign(kOldRuleSize, '\0');
    kind = static_cast<uint8_t>(rule[0]);
    dayNumber = getU16(rule.data() + 2);
    weekParity = static_cast<uint8_t>(rule[4]);
    hasEnd = (rule[5] & 1) != 0;
    isVirtual = (rule[6] & 1) != 0;

    // Exclusions can only clear bits, so both masks start full on every read.
    weekdays = kAllWeekdays;
    months = kAllMonths;
    for (char c : getField(b, ScheduleField::kOldExclusions)) {
        const int value = static_cast<signed char>(c);
        if (value >= 0 && value <= 6) {
            weekdays = static_cast<uint8_t>(weekdays & ~(1u << value));
        } else if (value >= 10 && value <= 21) {
            // Value 12 clears bit 2, March, turning 0x0FFF into 0x0FFB.
            months = static_cast<uint16_t>(months & ~(1u << (value - 10)));
        }
    }
}

}  // namespace moxel
