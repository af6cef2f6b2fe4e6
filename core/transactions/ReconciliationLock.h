#pragma once

// The protection of reconciled data. A user whose rights on reconciliation withhold editing may
// neither change or remove a reconciled transaction nor store, move or remove one dated in a
// reconciled period of its accounts. Asked by the transactions and by the split groups, whose
// members are transactions.

#include <cstdint>
#include <map>
#include <memory>

#include "store/Storage.h"
#include "transactions/Transaction.h"

namespace moxel {

class Accounts;

class ReconciliationLock {
  public:
    // REQUIRES: neither is empty.
    ReconciliationLock(std::shared_ptr<const Storage> storage,
                       std::shared_ptr<const Accounts> accounts);

    // Whether the current user's rights on reconciliation, from the user or the nearest parent
    // user that has a row for it, withhold editing.
    bool isProtected() const;
    // Whether storing the transaction is refused as a change of reconciled data: the stored copy
    // is reconciled, or the date of the values being written or of the stored copy (unless
    // removed) is on or before the last reconciliation of one of their accounts. Always false
    // when the current user is not protected.
    // `moved` gives last-reconciliation dates by account id that stand in for the stored ones,
    // to ask before the dates are stored whether a change would be refused after.
    bool locks(const Transaction& transaction,
               const std::map<int64_t, DayTime>& moved = {}) const;

  private:
    // Whether the transaction's date is on or before the last reconciliation of either account.
    bool inReconciledPeriod(const Transaction& transaction,
                            const std::map<int64_t, DayTime>& moved) const;

    std::shared_ptr<const Storage> storage_;
    std::shared_ptr<const Accounts> accounts_;
};

}  // namespace moxel
