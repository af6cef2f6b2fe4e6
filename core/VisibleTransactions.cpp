#include "VisibleTransactions.h"

#include "Transactions.h"

namespace moxel {

std::vector<std::shared_ptr<Transaction>> GetVisibleTransactions(
    const Storage& store, const std::list<std::shared_ptr<Transaction>>& future) {
    std::vector<std::shared_ptr<Transaction>> list = GetAllTransactions(store);
    // An occurrence counts only where the user may see the transaction it would become.
    Storage::BatchRights rights(store, store.actingUser(), kAccessView);
    for (const auto& t : future) {
        if (!rights.denied(t, false)) list.push_back(t);
    }
    return list;
}

}  // namespace moxel
