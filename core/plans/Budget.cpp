/*
 * Moves a budget between its members and the attributes of a stored block. The two methods mirror
 * each other: a member handled in one needs the same key and type in the other, or it does not
 * survive a save and reload.
 */
#include "plans/Budget.h"

#include <tuple>

namespace moxel {

void Budget::read(const Storage::Block& block) {
    Entry::read(block);
    title = getField(block, Field::kName);
    comment = getField(block, BudgetField::kComment);
    iconValue = getInt64(block, Field::kIcon);
    currencyId = getInt64(block, BudgetField::kCurrency);
    amount = getDouble(block, BudgetField::kAmount);
    // Both days are read whatever the flags say; hasBeginDay and hasEndDay decide later whether
    // they bound anything.
    std::tie(beginDay, endDay) = getPair(block, BudgetField::kPeriod);
    const auto flags = getRaw8(block, BudgetField::kFlags);
    isExpense = flags[0];
    isFavourite = flags[1];
    carryRemainder = flags[2];
    hasBeginDay = flags[3];
    hasEndDay = flags[4];
    flagsSpare = {flags[5], flags[6], flags[7]};
    filters = getFilterList(block, BudgetField::kFilters);
    periodAmounts = getIntMap(block, BudgetField::kPeriodAmounts);
}

void Budget::write(Storage::Block& block) const {
    Entry::write(block);
    setField(block, Field::kName, title);
    setField(block, BudgetField::kComment, comment);
    setInt64(block, Field::kIcon, iconValue);
    setInt64(block, BudgetField::kCurrency, currencyId);
    setDouble(block, BudgetField::kAmount, amount);
    setPair(block, BudgetField::kPeriod, {beginDay, endDay});
    // The position of each byte is the stored format: with the first two swapped, a favourite
    // income budget would read back as an ordinary expense budget.
    setRaw8(block, BudgetField::kFlags,
            {isExpense, isFavourite, carryRemainder, hasBeginDay, hasEndDay, flagsSpare[0],
             flagsSpare[1], flagsSpare[2]});
    setFilterList(block, BudgetField::kFilters, filters);
    setIntMap(block, BudgetField::kPeriodAmounts, periodAmounts);
}

}  // namespace moxel
