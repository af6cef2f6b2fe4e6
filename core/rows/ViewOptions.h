#pragma once

// Choices that the list views pass down to the row builders and row operations, named so that a
// call says what it asks for. One enum per meaning, shared by every function that takes it.

namespace moxel {

// The direction of a sort.
enum class SortOrder { kAscending, kDescending };

// Every row, or only those of favourite entries (and the rows that lead to them).
enum class Favourites { kAll, kOnly };

// Only the rows that carry something for the view, or all of them as well ("Show all" of the
// reports and of the budget page).
enum class RowsShown { kRelevant, kAll };

// Income and expenses under one group row, or under an income and an expenses group each.
enum class IncomeAndExpenses { kCombined, kSplit };

// Whether a total row ends the tree.
enum class TotalRow { kLeftOut, kAppended };

// Whether a transaction with amortization months counts on its own day or spread over them.
enum class Amortization { kIgnored, kSpread };

}  // namespace moxel
