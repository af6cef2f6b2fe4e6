// Which accounts the current user sees: the rights decide what Accounts::List holds, the closed
// marks what the lists show of it.

#include "Accounts.h"
#include "User.h"

namespace moxel {

// A current user that is no User (the blank user before a login) shows what is open.
bool Accounts::showsClosedAccounts() const {
    auto user = std::dynamic_pointer_cast<const User>(storage_->actingUser());
    return user && user->showClosedAccounts;
}

bool Accounts::isClosed(const std::shared_ptr<Account>& account) const {
    std::set<int64_t> visited;
    for (auto current = account; current; current = FindAccount(current->parentId)) {
        if (current->flags.closed)
            return true;
        if (!visited.insert(current->id).second)
            return false;
    }
    return false;
}

std::set<int64_t> Accounts::VisibleIds() const {
    std::set<int64_t> ids;
    for (const auto& account : VisibleList()) ids.insert(account->id);
    return ids;
}

std::vector<std::shared_ptr<Account>> Accounts::VisibleList() const {
    const bool showClosed = showsClosedAccounts();
    std::vector<std::shared_ptr<Account>> visible;
    for (auto& account : List()) {
        if (showClosed || !isClosed(account))
            visible.push_back(std::move(account));
    }
    return visible;
}

std::map<int64_t, Node::Ptr> Accounts::VisibleById() const {
    const bool showClosed = showsClosedAccounts();
    std::map<int64_t, Node::Ptr> rows;
    for (const auto& account : List()) {
        account->balance = 0.0;
        account->reconciledBalance = 0.0;
        account->periodBalanceAll = 0.0;
        account->periodBalance = 0.0;
        if (showClosed || !isClosed(account)) {
            rows.emplace(account->id, std::make_shared<Node>(account));
        }
    }
    return rows;
}

bool Accounts::isHidden(int64_t id) const {
    return storage_->isEntryDenied(storage_->actingUser(), FindAccount(id), kAccessView, false);
}

std::set<int64_t> Accounts::AccessibleAccounts(int64_t id) {
    if (id == 0)
        return {};
    // The lists behind the caches depend on who is logged in.
    if (storage_->currentUser != cacheUser_) {
        dropCaches();
        cacheUser_ = storage_->currentUser;
    }
    const bool showClosed = showsClosedAccounts();
    auto& cache = showClosed ? showClosedCache : hideClosedCache;
    if (auto it = cache.find(id); it != cache.end())
        return it->second;

    // A selection of an account the user may not view stands for nothing, itself included: a
    // filter on it must match nothing rather than show the account's transactions.
    std::set<int64_t> result;
    if (isHidden(id)) {
        cache.emplace(id, result);
        return result;
    }
    result.insert(id);
    for (const auto& account : List()) {
        const bool qualifies = showClosed || !account->flags.closed;
        std::set<int64_t> visited{account->id};
        for (auto current = account; current;) {
            if (current->parentId == id) {
                if (qualifies)
                    result.insert(account->id);
                break;
            }
            current = FindAccount(current->parentId);
            if (!current || current->status == Status::kRemoved)
                break;
            if (!visited.insert(current->id).second)
                break;
        }
    }
    cache.emplace(id, result);
    return result;
}

}  // namespace moxel
