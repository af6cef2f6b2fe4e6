#pragma once

#include <cstdint>
#include <unordered_set>

namespace moxel {

// A collection whose entries move money into the books or out of them through transactions of
// their own that are neither earned nor spent: what a loan borrows or lends is capital. The
// reports count such transactions in balances only, as they do the accounts' opening balances.
class OpeningTransactionSource {
  public:
    virtual ~OpeningTransactionSource() = default;
    // The ids of those transactions, for the entries the logged-in user may view.
    // REQUIRES: the caller holds the store's read lock or runs on the thread that owns the model.
    virtual std::unordered_set<int64_t> openingTransactionIds() const = 0;
};

}  // namespace moxel
