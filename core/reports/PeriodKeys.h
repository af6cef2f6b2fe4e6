#pragma once

// What a walk over many transactions asks of each one to put it in a period: its period key and
// the day it is placed by. Shared by the reports and the budgets, so that both file a transaction
// in the same period.

#include <cstdint>

#include "store/Storage.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"

namespace moxel {

// The period keys of one evaluation (Reports::periodKey), with the week's first day read once.
class PeriodKeys {
  public:
    PeriodKeys(const Storage& storage, int32_t intervalKind);
    int32_t operator()(int32_t day) const {
        // Neighbouring transactions mostly share their day.
        if (day != lastDay_) {
            lastDay_ = day;
            lastKey_ = keyOf(day);
        }
        return lastKey_;
    }

  private:
    int32_t keyOf(int32_t day) const;

    int32_t kind_;
    int firstDayOfWeek_ = 0;
    mutable int32_t lastDay_ = 0;
    mutable int32_t lastKey_;
};

// The day a transaction is placed by: its alternative date when placed by it and set.
int32_t effectiveDay(const Transaction& t, Transactions::Placement placement);

}  // namespace moxel
