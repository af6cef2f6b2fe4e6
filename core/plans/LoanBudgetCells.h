#pragma once

// The type-specific steps of the cell filling for loan (415), budget (1081) and currency (1084)
// rows: display texts of the row's entry for the visible column tags. The row model's fill runs
// the step of a row's type code; recursion, the visible-tag set, the favourite flag and the
// common cells are the fill's. A text cell already present under a tag stays as it is. A row
// whose entry is missing or of another class gets nothing.

#include <cstdint>
#include <set>

#include "rows/Node.h"
#include "store/Settings.h"
#include "store/Storage.h"

namespace moxel {

class Categories;
class Currencies;

namespace RowCells {

// What a type-specific step works with, handed on by the fill.
struct StepContext {
    const std::set<int32_t>& visibleTags;
    Currencies& currencies;
    const Categories& categories;
    const Settings::IFormatter& formatter;
};

// Name, comment, classifiers, dates and amounts in the loan's own currency (the principal signed
// by the loan's direction; the amount to pay and the paid amount as the loans page computed them
// on the row's copy of the loan), and the progress from the row's number cell 420.
void FillLoanCells(Node& row, const StepContext& context);
// Name and comment.
void FillBudgetCells(Node& row, const StepContext& context);
// Name, code and symbol.
void FillCurrencyCells(Node& row, const StepContext& context);

}  // namespace RowCells
}  // namespace moxel
