#pragma once

// A register's rows narrowed to a search and totalled: the visible rows that hold the search text,
// then the totals and shares of every group over them. A long register's rows are narrowed on
// the worker that built them, before the window shows them: on a busy month this is hundreds of
// milliseconds the window thread would otherwise spend on every keystroke.

#include <QString>
#include <cstdint>
#include <memory>

namespace moxel {
class Node;
class Transactions;
}  // namespace moxel

// REQUIRES: the caller owns the rows (no view shows them while a worker narrows them); on a worker
// it holds the store's read lock, as for any row build there, and gives way as that build does,
// leaving the rows part-narrowed for the build to drop.
void NarrowRegisterRows(moxel::Transactions& transactions, const std::shared_ptr<moxel::Node>& rows,
                        const QString& searchText, int64_t currencyId, bool shareTexts);
