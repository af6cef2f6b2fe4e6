#pragma once

// The row trees the pickers load on their worker threads, built from the model's listings.
// Each builder only reads the store: REQUIRES the caller holds Storage::readLock() for the
// whole call. Rows keep shares of the live entries; nothing here writes to an entry.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "Node.h"
#include "kit/SearchController.h"

class TDocument;
namespace moxel {
class DataBase;
}

namespace PickerRows {

// The name a row shows: its entry's name, else its own caption.
QString DisplayName(const moxel::Node& row);
// Case-insensitive comparison in the user's locale; an empty name is less than any other.
// Safe on any thread.
int CompareNames(const QString& a, const QString& b);
// Sorts the children of every row of the tree with CompareNames, stably.
void SortChildren(moxel::Node& root);

// The accounts the current user sees, as a tree in the model's order (ascending id); an
// account whose parent is not listed is at the top.
std::shared_ptr<moxel::Node> Accounts(const moxel::DataBase& db);
// The categories of one directory (4, 5, 6, 7, 11), or of every directory for 0, as a tree in
// ascending id order.
std::shared_ptr<moxel::Node> Categories(const moxel::DataBase& db, int64_t directory);
// One row per loan the user sees that is not paid off, ascending id.
std::shared_ptr<moxel::Node> Loans(const moxel::DataBase& db);
// One row per saved filter set, ascending id.
std::shared_ptr<moxel::Node> FiltersSets(const moxel::DataBase& db);

// A picker's loader: `build` on the worker thread under the store's shared lock, with its own
// share of the document; an empty root without a document.
std::function<kit::SearchController::Loaded(int)> Loader(
    std::shared_ptr<TDocument> document,
    std::function<std::shared_ptr<moxel::Node>(const TDocument&)> build);

}  // namespace PickerRows
