#pragma once

// What the budget and loan evaluations count: the stored transactions the current user may view
// and the scheduled occurrences among those given that the user could view once stored, in that
// order.

#include <list>
#include <memory>
#include <vector>

#include "Storage.h"
#include "Transaction.h"

namespace moxel {

// REQUIRES: the store's read lock is held, or the caller runs on the thread that owns the model.
std::vector<std::shared_ptr<Transaction>> GetVisibleTransactions(
    const Storage& store, const std::list<std::shared_ptr<Transaction>>& future);

}  // namespace moxel
