#pragma once

// Generated rows for the gallery: names, dates and amounts, the same on every run.

#include <memory>
#include <string>

#include "kit/TreeTypes.h"
#include "rows/Node.h"

namespace gallery {

enum Tag { kName = 9, kDate = 400, kAmount = 403, kComment = 405 };

// `count` rows under a root; the first is a group with `groupSize` children of its own.
std::shared_ptr<moxel::Node> makeRows(int count, int groupSize);
// The cells a view shows for the row's values.
void fillTexts(moxel::Node& row);
// Shows the rows whose name holds `text` (any case), every level; empty shows all.
void filterRows(moxel::Node& root, const std::string& text);
// Amounts and dates by value, names and comments by their bytes, ties by id.
int compareRows(const moxel::Node& a, const moxel::Node& b, int tag);
// The same order as sort keys, read once per row.
kit::RowOrder::Key rowKey(const moxel::Node& row, int tag);

}  // namespace gallery
