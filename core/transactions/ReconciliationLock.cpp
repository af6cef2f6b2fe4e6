#include "transactions/ReconciliationLock.h"

#include <cassert>
#include <set>

#include "accounts/Accounts.h"
#include "store/AccessRights.h"

namespace moxel {

namespace {

constexpr size_t kEditByte = 2;  // of an access row

}  // namespace

ReconciliationLock::ReconciliationLock(std::shared_ptr<const Storage> storage,
                                       std::shared_ptr<const Accounts> accounts)
    : storage_(std::move(storage)), accounts_(std::move(accounts)) {
    assert(storage_ && accounts_);
}

bool ReconciliationLock::inReconciledPeriod(const Transaction& transaction,
                                            const std::map<int64_t, DayTime>& moved) const {
    for (int64_t accountId : {transaction.sourceAccountId, transaction.destinationAccountId}) {
        auto account = accounts_->FindAccount(accountId);
        if (!account)
            continue;
        auto stand = moved.find(accountId);
        const DayTime& reconciled = stand != moved.end() ? stand->second : account->lastReconciled;
        // Day 0 means never reconciled; read as a date it would lock everything up to 1970.
        if (reconciled.days == 0)
            continue;
        if (transaction.date <= reconciled)
            return true;
    }
    return false;
}

bool ReconciliationLock::locks(const Transaction& transaction,
                               const std::map<int64_t, DayTime>& moved) const {
    if (!isProtected())
        return false;
    if (auto stored = std::dynamic_pointer_cast<Transaction>(
            storage_->getEntry(EntryType::kTransaction, transaction.id()))) {
        if (stored->state.status == kStatusReconciled)
            return true;
        // Moving a transaction out of a reconciled period changes that period as much as moving
        // one into it.
        if (stored->status() != Status::kRemoved && inReconciledPeriod(*stored, moved))
            return true;
    }
    return inReconciledPeriod(transaction, moved);
}

bool ReconciliationLock::isProtected() const {
    Storage::UserPtr user = storage_->actingUser();
    if (!user || user->typeCode() != EntryType::kUser)
        return false;
    // Parent links come from files and can loop; a user met twice ends the walk.
    std::set<int64_t> visited{user->id()};
    for (;;) {
        auto row = user->access().find(Permission::kReconciliation);
        if (row != user->access().end())
            return row->second[kEditByte] == 0;
        if (user->parentId() == 0)
            return false;
        user = storage_->getEntry(EntryType::kUser, user->parentId());
        if (!user || !visited.insert(user->id()).second)
            return false;
    }
}

}  // namespace moxel
