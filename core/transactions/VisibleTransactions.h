#pragma once

// What the budget and loan evaluations count, and the right they count it by: the stored
// transactions the current user may view, then the scheduled occurrences among those given that
// the user could view once stored.

#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "store/Storage.h"
#include "transactions/Transaction.h"

namespace moxel {

// The current user's right to view transactions. A transaction without restrictions of its own
// is decided by its two accounts alone, so one answer serves every transaction of a pair.
class TransactionViewRights {
  public:
    explicit TransactionViewRights(const Storage& store)
        : user_(store.actingUser()),
          everything_(user_ && user_->id() < 1),
          rights_(store, user_, kAccessView) {}

    bool mayView(const std::shared_ptr<Transaction>& t) { return mayView(*t, t); }
    // The same for a transaction and a pointer that holds it, such as its store entry: a walk
    // of the store copies no pointer for a user who may view everything.
    template <class Holder>
    bool mayView(const Transaction& t, const Holder& holder) {
        // The built-in users are never refused.
        if (everything_)
            return true;
        if (!t.access().empty())
            return !rights_.denied(holder, Storage::OwnRows::kCounted);
        auto [it, fresh] = memo_.try_emplace({t.sourceAccountId, t.destinationAccountId}, true);
        if (fresh)
            it->second = !rights_.denied(holder, Storage::OwnRows::kCounted);
        return it->second;
    }
    // The same for every transaction of the two accounts without restrictions of its own.
    bool mayViewPair(int64_t sourceAccountId, int64_t destinationAccountId) {
        if (everything_)
            return true;
        auto [it, fresh] = memo_.try_emplace({sourceAccountId, destinationAccountId}, true);
        if (fresh) {
            // The walk remembers its answers by entry: each probe gets an id of its own, below
            // every stored id.
            auto probe = std::make_shared<Transaction>();
            probe->setId(-static_cast<int64_t>(memo_.size()));
            probe->sourceAccountId = sourceAccountId;
            probe->destinationAccountId = destinationAccountId;
            it->second = !rights_.denied(probe, Storage::OwnRows::kCounted);
        }
        return it->second;
    }

  private:
    Storage::UserPtr user_;
    bool everything_;
    Storage::BatchRights rights_;  // the account chains are climbed once for all transactions
    std::map<std::pair<int64_t, int64_t>, bool> memo_;
};

// Calls visit(transaction) for each stored transaction (ascending id) and then each occurrence
// of `future` (in its order) that wanted(transaction) accepts and the current user may view.
// Walks the store's own map: a pass over a large book costs no copies of what is not wanted.
// REQUIRES: the store's read lock is held, or the caller runs on the thread that owns the model.
template <class Wanted, class Visit>
void ForEachVisibleTransaction(const Storage& store,
                               const std::list<std::shared_ptr<Transaction>>& future,
                               Wanted&& wanted, Visit&& visit) {
    TransactionViewRights rights(store);
    if (auto byType = store.entries().find(EntryType::kTransaction);
        byType != store.entries().end()) {
        for (const auto& [id, entry] : byType->second) {
            if (entry->status() == Status::kRemoved)
                continue;
            auto* t = dynamic_cast<Transaction*>(entry.get());
            if (!t || !wanted(*t))
                continue;
            const std::shared_ptr<Transaction> shared(entry, t);
            if (rights.mayView(shared))
                visit(shared);
        }
    }
    for (const auto& t : future) {
        if (wanted(*t) && rights.mayView(t))
            visit(t);
    }
}

}  // namespace moxel
