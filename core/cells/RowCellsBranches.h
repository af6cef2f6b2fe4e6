#pragma once

// The branches of RowCells::Fill for the rows of one entry class each, called by its frame
// (RowCellsFill.cpp) after it copied the row's favourite mark and before its common steps.

#include "cells/CellWriter.h"
#include "rows/Node.h"

namespace moxel {

class Categories;
class Category;
class Split;
class Transaction;

namespace RowCells {

// The classifier with the id as Categories::get finds it, without a copy: stored first, then
// pending in an import; null when there is none or it is removed. `held` keeps a stored one
// alive.
const Category* FindClassifier(const Storage& storage, const Categories& categories, int64_t id,
                               std::shared_ptr<Category>& held);

// Every text of a transaction row but the common ones: description, classifiers, dates, signed
// amounts in their accounts' currencies, accounts, tags, loan and users.
void fillTransactionRow(Node& row, const Transaction& transaction, CellWriter& cells);
// A split header row: the header's description, comment, date, time and account.
void fillSplitRow(Node& row, const Split& split, CellWriter& cells);

}  // namespace RowCells
}  // namespace moxel
