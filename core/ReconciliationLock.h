#pragma once

// The protection of reconciled data. A user whose rights on reconciliation withhold editing may
// neither change or remove a reconciled transaction nor store, move or remove one dated in a
// reconciled period of its accounts. Asked by the transactions and by the split groups, whose
// members are transactions.

#include <memory>

#include "Storage.h"
#include "Transaction.h"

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
    bool locks(const Transaction& transaction) const;

  private:
    // Whether the transaction's date is on or before the last reconciliation of either account.
    bool inReconciledPeriod(const Transaction& transaction) const;

    std::shared_ptr<const Storage> storage_;
    std::shared_ptr<const Accounts> accounts_;
};

}  // namespace moxel
