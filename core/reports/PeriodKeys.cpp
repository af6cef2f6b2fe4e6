/*
 * Picks the day a transaction is placed by and computes the period key of a day.
 */
#include "reports/PeriodKeys.h"

#include "reports/Reports.h"

namespace moxel {

PeriodKeys::PeriodKeys(const Storage& storage, int32_t intervalKind) : kind_(intervalKind) {
    firstDayOfWeek_ = Reports::firstDayOfWeekOf(storage);
    // The cache starts out holding day 0, so that day's key must be real; keyOf needs
    // firstDayOfWeek_ set first.
    lastKey_ = keyOf(lastDay_);
}

int32_t PeriodKeys::keyOf(int32_t day) const {
    return Reports::periodKeyOf(kind_, day, firstDayOfWeek_);
}

int32_t effectiveDay(const Transaction& t, Transactions::Placement placement) {
    // An alternative date on day 0 counts as unset.
    return placement == Transactions::Placement::kByAlternativeDate && t.alternativeDate().days != 0
               ? t.alternativeDate().days
               : t.date.days;
}

}  // namespace moxel
