#pragma once

// What the register reads of its rows, as pure functions: which kind of row it is, what it holds,
// how rows sort, what a selection totals and which colour a cell's text takes. The frame, its
// commands and its dialogs share them; the tests check them by tables.

#include <QColor>
#include <QDate>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "kit/TreeTypes.h"
#include "rows/Node.h"
#include "transactions/Split.h"
#include "transactions/Transaction.h"

namespace moxel {
class Categories;
}

namespace RegisterRows {

bool IsTransaction(const moxel::Node& row);
bool IsSplit(const moxel::Node& row);
bool IsClassifier(const moxel::Node& row);
// The row's transaction or split entry; empty for rows of other kinds.
std::shared_ptr<moxel::Transaction> TransactionOf(const moxel::Node& row);
std::shared_ptr<moxel::Split> SplitOf(const moxel::Node& row);
// The same without a share of the entry, for walks over many rows.
const moxel::Transaction* TransactionEntry(const moxel::Node& row);
// A split row's status as its members make it (the row's header carries the merged one).
uint8_t SplitStatus(const moxel::Node& row);
// A scheduled occurrence: a transaction row that exists only in the list.
bool IsOccurrence(const moxel::Node& row);
// The template of an occurrence, else the row's own id.
int64_t StoredIdOf(const moxel::Node& row);

// A date-time value of the date columns as a calendar date (the day it falls on).
QDate DateOf(double dateTime);
// The row's number cell, 0 when it has none.
double NumberCell(const moxel::Node& row, int tag);

// The kind of a classifier (4 category, 5 tag, 6 family member, 7 payee, 11 project): the root
// of its tree; 0 when it has none.
int64_t ClassifierKind(moxel::Categories& categories, int64_t id);

// The sort of the register: by the sort column's cells, the balance and total columns by date;
// rows that compare equal to every row (groups, date groups under other columns) keep their place.
kit::RowOrder RegisterRowOrder();
// The number cell that decides RegisterRowOrder between two rows that both have one.
kit::RowNumber RegisterRowNumber();
int CompareRowTexts(std::string_view a, std::string_view b);

// The totals of a selection. A row counts once: a split member or a transaction under a
// selected group adds nothing when the split or group above it counted already.
struct SelectionTotals {
    double amount = 0, quantity = 0;
};
SelectionTotals CountSelection(const std::vector<moxel::Node*>& rows);

// Whether the cell shows a figure converted without a recorded rate, which it marks: the
// balance, and a group's or split's amounts (a transaction's are in its own currency).
bool ConvertedWithoutRate(const moxel::Node& row, int tag);
// The currencies (their Currencies::missingRateBit) that such a cell's figure took without a
// rate; 0 for a cell that is not marked.
uint32_t CurrenciesWithoutRate(const moxel::Node& row, int tag);

// The text colour of a cell, as a role of the theme.
enum class CellColor { kText, kFaint, kPositive, kNegative };
CellColor ColorOf(const moxel::Node& row, int tag);
// The image drawn before a description, empty for none.
const char* DescriptionImage(const moxel::Node& row);

}  // namespace RegisterRows
