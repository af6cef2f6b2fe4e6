#pragma once

// A budget (entry type 1081): a planned amount per month in one currency, for income or for
// expenses, over the transactions its filters select, optionally bounded by a begin and an end
// day. Stored attributes:
//
//   9      title:text
//   405    comment:text
//   6007   icon:i64
//   1084   currencyId:i64
//   403    amount:f64
//   26001  period := beginDay:i32 endDay:i32
//   1068   flags  := isExpense:u8 isFavourite:u8 carryRemainder:u8 hasBeginDay:u8 hasEndDay:u8
//                    spare:u8[3]
//   59     filters := FilterItem*
//   -1     periodAmounts := (periodKey:i32 amount:f64)*     (ascending key)
//
// The two 8-byte records read as zero bytes unless stored exactly 8 bytes long, whatever the
// defaults of a new budget: a budget stored without 1068 reads as an income budget without a
// begin day.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "base/FilterItem.h"
#include "store/Storage.h"

namespace moxel {

namespace BudgetField {
constexpr int32_t kComment = 405;
constexpr int32_t kCurrency = 1084;
constexpr int32_t kAmount = 403;
constexpr int32_t kPeriod = 26001;
constexpr int32_t kFlags = 1068;
constexpr int32_t kFilters = 59;
constexpr int32_t kPeriodAmounts = -1;
}  // namespace BudgetField

class Budget final : public Storage::Entry {
  public:
    // beginDay and endDay are today's local day.
    Budget() = default;
    // Holds the version; the store then reads the members from the composed content.
    explicit Budget(const Storage::BlockPtr& block) { addVersion(block); }

    void read(const Storage::Block& block) override;
    void write(Storage::Block& block) const override;
    EntryTypeCode typeCode() const override { return EntryType::kBudget; }
    // icon() and name() stay the base's (0 and empty): a budget does not offer them to the rows.

    std::string title;
    std::string comment;
    int64_t iconValue = 0;  // chosen in the image picker; 0 = none
    int64_t currencyId = 0;
    // Planned per month; a quarter plans 3 times this, a year 12 times.
    double amount = 0.0;
    int32_t beginDay = DayTime::today();  // meaningful only when hasBeginDay
    int32_t endDay = DayTime::today();    // meaningful only when hasEndDay
    uint8_t isExpense = 1;
    uint8_t isFavourite = 0;
    // The remainder of a period is added to the next period's planned amount.
    uint8_t carryRemainder = 0;
    uint8_t hasBeginDay = 1;
    uint8_t hasEndDay = 0;
    std::array<uint8_t, 3> flagsSpare{};  // bytes 5-7 of 1068, carried unchanged
    FilterList filters;
    // Planned amounts typed for single periods, by period key; they win over amount.
    std::map<int32_t, double> periodAmounts;

    // Working members of the budget page evaluation: copied with the budget, never stored.
    std::map<int32_t, std::set<int64_t>> filterExclusions;
    std::map<int32_t, std::set<int64_t>> filterInclusions;
    std::map<int64_t, int64_t> accountCurrencies;  // account id -> its currency id
    uint8_t leaveOutUncleared = 0;
};

}  // namespace moxel
