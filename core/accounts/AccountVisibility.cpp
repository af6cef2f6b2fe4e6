// Which accounts the current user sees: the rights decide what Accounts::list holds, the closed
// marks what the lists show of it.

#include <functional>

#include "accounts/Accounts.h"
#include "store/ChainAnswers.h"
#include "store/User.h"

namespace moxel {

// A current user that is no User (the blank user before a login) shows what is open.
bool Accounts::showsClosedAccounts() const {
    auto user = std::dynamic_pointer_cast<const User>(storage_->actingUser());
    return user && user->showClosedAccounts;
}

bool Accounts::isClosed(const std::shared_ptr<Account>& account) const {
    std::set<int64_t> visited;
    for (auto current = account; current; current = FindAccount(current->parentId())) {
        if (current->flags.closed)
            return true;
        if (!visited.insert(current->id()).second)
            return false;
    }
    return false;
}

std::set<int64_t> Accounts::VisibleIds() const {
    std::set<int64_t> ids;
    for (const auto& account : listVisible()) ids.insert(account->id());
    return ids;
}

namespace {

// isClosed for every account of a list, each chain climbed once however deep the tree.
class ClosedMarks {
  public:
    explicit ClosedMarks(const Accounts& accounts)
        : answers_([&accounts](int64_t id) {
              auto account = accounts.FindAccount(id);
              if (!account)
                  return ChainStep::answer(false);
              if (account->flags.closed)
                  return ChainStep::answer(true);
              return ChainStep::climbTo(account->parentId());
          }) {}

    bool closed(const Account& account) { return answers_.of(account.id()); }

  private:
    ChainAnswers<std::function<ChainStep(int64_t)>> answers_;
};

}  // namespace

std::vector<std::shared_ptr<Account>> Accounts::listVisible() const {
    const bool showClosed = showsClosedAccounts();
    ClosedMarks marks(*this);
    std::vector<std::shared_ptr<Account>> visible;
    for (auto& account : list()) {
        if (showClosed || !marks.closed(*account))
            visible.push_back(std::move(account));
    }
    return visible;
}

std::map<int64_t, Node::Ptr> Accounts::VisibleById() const {
    const bool showClosed = showsClosedAccounts();
    ClosedMarks marks(*this);
    std::map<int64_t, Node::Ptr> rows;
    for (const auto& account : list()) {
        if (showClosed || !marks.closed(*account)) {
            rows.emplace(account->id(), std::make_shared<Node>(account));
        }
    }
    return rows;
}

bool Accounts::isHidden(int64_t id) const {
    return storage_->isEntryDenied(storage_->actingUser(), FindAccount(id), kAccessView,
                                   Storage::OwnRows::kCounted);
}

std::set<int64_t> Accounts::AccessibleAccounts(int64_t id) {
    if (id == 0)
        return {};
    const bool showClosed = showsClosedAccounts();
    {
        std::lock_guard<std::mutex> guard(cacheMutex_);
        // The lists behind the caches depend on who is logged in.
        if (storage_->currentUser() != cacheUser_) {
            showClosedCache.clear();
            hideClosedCache.clear();
            cacheUser_ = storage_->currentUser();
        }
        const auto& cache = showClosed ? showClosedCache : hideClosedCache;
        if (auto it = cache.find(id); it != cache.end())
            return it->second;
    }
    // Worked out without the mutex: two readers may both work it out; both get the same.
    auto remember = [&](const std::set<int64_t>& answer) {
        std::lock_guard<std::mutex> guard(cacheMutex_);
        (showClosed ? showClosedCache : hideClosedCache).emplace(id, answer);
    };

    // A selection of an account the user may not view stands for nothing, itself included: a
    // filter on it must match nothing rather than show the account's transactions.
    std::set<int64_t> result;
    if (isHidden(id)) {
        remember(result);
        return result;
    }
    result.insert(id);
    // Whether climbing from an account, through accounts that are not removed, meets one whose
    // parent is `id`; each chain is climbed once.
    ChainAnswers below([this, id](int64_t at) {
        const auto current = FindAccount(at);
        if (!current)
            return ChainStep::answer(false);
        if (current->parentId() == id)
            return ChainStep::answer(true);
        const auto parent = FindAccount(current->parentId());
        if (!parent || parent->status() == Status::kRemoved)
            return ChainStep::answer(false);
        return ChainStep::climbTo(parent->id());
    });
    for (const auto& account : list()) {
        if ((showClosed || !account->flags.closed) && below.of(account->id()))
            result.insert(account->id());
    }
    remember(result);
    return result;
}

}  // namespace moxel
