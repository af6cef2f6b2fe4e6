/*
 * Moves a category's own fields between memory and its stored block, the base Entry handling the
 * shared ones, and names the parent category it depends on; read and write must use the same tags
 * and types.
 */
#include "accounts/Category.h"

namespace moxel {

using Block = Storage::Block;
namespace F = CategoryField;

Category::Category(const Storage::BlockPtr& block) : Category() {
    addVersion(block);
}

void Category::read(const Block& b) {
    Entry::read(b);
    categoryName = getField(b, Field::kName);
    comment = getField(b, F::kComment);
    iconValue = getInt64(b, Field::kIcon);
    budgetAmount = getDouble(b, F::kBudgetAmount);
    // Byte 0 is the mode, taken unchecked against BudgetMode, and byte 1 the favorite; bytes 2 to
    // 7 are ignored here and written back as zeros.
    const auto flags = getRaw8(b, F::kFlags);
    budgetMode = flags[0];
    favorite = flags[1];
    periodBudgets = getIntMap(b, F::kPeriodBudgets);
}

void Category::write(Block& b) const {
    Entry::write(b);
    setField(b, Field::kName, categoryName);
    setField(b, F::kComment, comment);
    setInt64(b, Field::kIcon, iconValue);
    setDouble(b, F::kBudgetAmount, budgetAmount);
    setRaw8(b, F::kFlags, {budgetMode, favorite, 0, 0, 0, 0, 0, 0});
    setIntMap(b, F::kPeriodBudgets, periodBudgets);
}

std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>> Category::references(uint32_t) const {
    // Directory values are not entries: parent 4 gives no reference, parent 1001 gives one to
    // category 1001.
    if (parentId() <= CategoryDirectory::kLastReserved)
        return {};
    return {{{EntryType::kCategory, parentId()}}};
}

}  // namespace moxel
