#pragma once

// The branches of RowCells::Fill for the rows of one entry class each, called by its frame
// (RowCellsFill.cpp) after it copied the row's favourite mark and before its common steps.

#include "CellWriter.h"
#include "Node.h"

namespace moxel {

class Split;
class Transaction;

namespace RowCells {

// Every text of a transaction row but the common ones: description, classifiers, dates, signed
// amounts in their accounts' currencies, accounts, tags, loan and users.
void fillTransactionRow(Node& row, const Transaction& transaction, CellWriter& cells);
// A split header row: the header's description, comment, date, time and account.
void fillSplitRow(Node& row, const Split& split, CellWriter& cells);

}  // namespace RowCells
}  // namespace moxel
