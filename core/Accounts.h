#pragma once

// The collection of Account entries (type 409), registered under collection id 1005. It keeps
// each account's opening balance as an ordinary transaction, guards the account tree against
// cycles, and tells which accounts the current user sees.
//
// Callers open the undo action; nothing here opens one. Adding and changing an account with its
// opening-balance transaction succeeds whole or leaves the store as it was.
//
// Parent chains come from files and can loop; every walk up a chain stops at an id met before.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Account.h"
#include "Node.h"
#include "Storage.h"

namespace moxel {

class Currencies;
class Transaction;

class Accounts : public Storage::Interface {
  public:
    // The currencies give the exchange rates between accounts; never empty.
    Accounts(std::shared_ptr<Storage> storage, std::shared_ptr<Currencies> currencies);

    // An Account, whatever type the Block names.
    Storage::EntryPtr createEntry(const Storage::BlockPtr& block) override;
    std::vector<EntryTypeCode> entryTypes() const override { return {EntryType::kAccount}; }
    // A change of an account or of a user empties the visibility caches.
    void onChanged(EntryTypeCode type, int64_t id) override;

    // The new id, 0 when refused. With an opening balance, the account is stored naming a new
    // opening-balance transaction, or neither is stored; the argument is not changed.
    int64_t add(const Account& account);
    // False when refused or when the new parent is the account itself or lies below it. The
    // opening-balance transaction follows the opening balance: removed for 0, else changed or
    // added (a new id is set in the argument). Both are stored, or neither is changed.
    bool update(Account& account);
    // The candidate is the account itself or one of its ancestors.
    bool isAncestor(int64_t candidateId, int64_t id) const;
    // Removes the account only: its opening transaction and sub-accounts stay.
    bool remove(int64_t id);

    // The live account held by the store, removed ones included; empty when none.
    std::shared_ptr<Account> FindAccount(int64_t id) const;
    // A copy with the opening balance filled in; the default account (id 0) when none.
    Account GetAccount(int64_t id) const;
    // The account's side of the transaction: money in positive, money out negative; 0.0 for a
    // removed or missing transaction.
    double openingBalance(int64_t accountId, int64_t transactionId) const;
    int64_t currencyOf(int64_t id) const;
    // The factor that turns an amount in a's currency into b's, at today's rate.
    double exchangeRate(int64_t a, int64_t b) const;
    // The current user's default account when it names an account (a removed one too), else the
    // first listed account, else 0.
    int64_t defaultAccountId() const;
    // The live accounts the current user may view, not removed, ascending id.
    std::vector<std::shared_ptr<Account>> list() const;
    // Names from the top-level ancestor down to the account, joined by the separator.
    std::string path(int64_t id, std::string_view separator) const;

    // Visibility: an account is visible when the current user shows closed accounts or neither it
    // nor an ancestor is closed. REQUIRES (all but isClosed): the store has a current user.
    bool isClosed(const std::shared_ptr<Account>& account) const;
    std::set<int64_t> VisibleIds() const;
    std::vector<std::shared_ptr<Account>> listVisible() const;
    // A new row per visible account. Sets the computed balances of every listed account, hidden
    // ones included, to 0.0 for the row build to fill.
    std::map<int64_t, Node::Ptr> VisibleById() const;
    // The account and those of its descendants that qualify: each one's own closed mark decides,
    // a chain through a removed account or around a loop does not count. Cached per state of
    // the user's closed-accounts view. Empty for 0 and for an account the user may not view.
    std::set<int64_t> AccessibleAccounts(int64_t id);
    // Whether the current user may not view the stored account; an id without one is not hidden.
    bool isHidden(int64_t id) const;

    std::map<int64_t, std::set<int64_t>> showClosedCache;
    std::map<int64_t, std::set<int64_t>> hideClosedCache;

  private:
    bool showsClosedAccounts() const;
    void dropCaches();

    std::shared_ptr<Currencies> currencies_;
    // The user the caches were filled for; held so that its address cannot be taken by another.
    Storage::UserPtr cacheUser_;
};

// The collection registered under id 1005; empty when none is, or it is of another class.
std::shared_ptr<Accounts> GetAccountsInterface(const Storage& store);

}  // namespace moxel
