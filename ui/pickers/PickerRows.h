#pragma once

// The row trees the pickers load on their worker threads, from the model's row builders. The
// loader takes the store's shared lock once for the whole load, so the builders called under
// it are the forms that expect the lock held: the lock is not recursive. Rows keep shares of
// the live entries; nothing here writes to an entry.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "accounts/Accounts.h"
#include "kit/SearchController.h"
#include "rows/Node.h"

class TDocument;
namespace moxel {
class DataBase;
}

namespace PickerRows {

// The name a row is shown and searched by (the model's display name). On a worker thread,
// REQUIRES the store's read lock held.
QString DisplayName(const moxel::Node& row);
// Case-insensitive comparison in the user's locale; an empty name is less than any other.
// Safe on any thread.
int CompareNames(const QString& a, const QString& b);
// Sorts the children of every row of the tree with CompareNames, stably.
void SortChildren(moxel::Node& root);

// Each REQUIRES the caller holds Storage::readLock() for the whole call. An entry the user may
// not view gets no row: the rows below it take its place.
// The accounts the current user sees, in the model's order; with balances, each row holds its
// balance in its account's currency (cell AccountCell::kBalance) counting the transactions up
// to the later of endDay and today, scheduled ones included.
std::shared_ptr<moxel::Node> Accounts(const moxel::DataBase& db, int32_t endDay,
                                      moxel::Accounts::Balances withBalances);
// The categories of one directory (4, 5, 6, 7, 11), or of every directory for 0, without
// amounts, every level sorted with CompareNames.
std::shared_ptr<moxel::Node> Categories(const moxel::DataBase& db, int64_t directory);

// The users the current user sees, as the tree of users (top id 0).
std::shared_ptr<moxel::Node> Users(const moxel::DataBase& db);

// A picker's loader: `build` on the worker thread under the store's shared lock, with its own
// share of the document; an empty root without a document.
std::function<kit::SearchController::Loaded(int)> Loader(
    std::shared_ptr<TDocument> document,
    std::function<std::shared_ptr<moxel::Node>(const TDocument&)> build);

// The description suggestions' loader: their list (under an empty root), answered under the
// store's shared lock and walked with no lock held. An empty root without a document.
std::function<kit::SearchController::Loaded(int)> SuggestionsLoader(
    std::shared_ptr<TDocument> document);

}  // namespace PickerRows
