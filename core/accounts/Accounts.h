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
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "accounts/Account.h"
#include "accounts/Currencies.h"
#include "rows/Node.h"
#include "rows/ViewOptions.h"
#include "store/Storage.h"
#include "store/Wired.h"

namespace moxel {

class Currencies;
class Scheduler;
class Transaction;
class Transactions;

// Number cells of the accounts tree (column tags).
namespace AccountCell {
constexpr int32_t kPeriodBalanceAll = 5;  // every transaction up to the period end
constexpr int32_t kPeriodBalance = 6;     // those of them that count under the uncleared rule
constexpr int32_t kReconciledBalance = 618;
constexpr int32_t kCreditLimit = 661;  // a credit card's opening balance
constexpr int32_t kOpeningBalance = 6008;
constexpr int32_t kBalance = 23012;  // counting, dated up to today
}  // namespace AccountCell

// The four balances one account-row build works out for each account, kept by the build.
struct AccountBalances {
    double balance = 0.0;
    double reconciledBalance = 0.0;
    double periodBalanceAll = 0.0;
    double periodBalance = 0.0;
};
using BalanceTable = std::map<int64_t, AccountBalances>;

class Accounts : public Storage::Interface {
  public:
    // Whether the account rows carry their balances.
    enum class Balances { kLeftOut, kComputed };
    // Whether a reconciliation books the difference as an adjustment.
    enum class Adjustment { kNone, kBooked };

    // The currencies give the exchange rates between accounts; never empty.
    Accounts(std::shared_ptr<Storage> storage, std::shared_ptr<Currencies> currencies);
    // The collections built after the accounts that the balances and the reconciliation need;
    // the book wires them right after building them, before any row build. Held weakly (they
    // hold the accounts); a row build or reconciliation without them throws std::logic_error.
    void wire(const std::shared_ptr<Transactions>& transactions,
              const std::shared_ptr<Scheduler>& scheduler);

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
    // The ids of the opening-balance transactions of the live accounts the user may view. What
    // they bring is the books' worth at their start, equity: it counts in balances, never as
    // income or expense.
    // REQUIRES: the caller holds the store's read lock or runs on the thread that owns the model.
    std::unordered_set<int64_t> openingTransactionIds() const;
    int64_t currencyOf(int64_t id) const;
    // The factor that turns an amount in a's currency into b's, at today's rate.
    double exchangeRate(int64_t a, int64_t b) const;
    // The same at the rate of a day (the latest recorded on or before it): what a transaction of
    // that day converts at.
    double exchangeRateOn(int64_t a, int64_t b, int32_t day) const;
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
    // A new row per visible account. Writes nothing into the accounts: a row build keeps the
    // balances it computes in a table of its own.
    std::map<int64_t, Node::Ptr> VisibleById() const;
    // The account and those of its descendants that qualify: each one's own closed mark decides,
    // a chain through a removed account or around a loop does not count. Cached per state of
    // the user's closed-accounts view. Empty for 0 and for an account the user may not view.
    std::set<int64_t> AccessibleAccounts(int64_t id);
    // Whether the current user may not view the stored account; an id without one is not hidden.
    bool isHidden(int64_t id) const;

    // Account rows. BuildAccountRows takes the store's read lock for its whole run, stores and
    // writes nothing but its own rows, and may run on any thread; readAccountRows is the same
    // build for a caller that holds the lock already (the lock is not recursive), and the others
    // are its steps and expect the lock held. Rows of accounts the user sees share the live accounts as entries;
    // a row kept for an ancestor the user may not view carries a bare account with its id,
    // parent and currency only: no name, and no amount of its own.
    // The accounts tree under a root (kind 0) whose entry is an account in the user's default
    // currency; with balances, each row's cells hold its balances (AccountCell) and the converted
    // sums of its children's; with the overall row, a last row (kind -6) copies the root's cells.
    // Balances run to the later of endDay and today.
    std::shared_ptr<Node> BuildAccountRows(int32_t endDay, TotalRow withOverallRow,
                                           Balances withBalances);
    // REQUIRES: the caller holds the store's read lock.
    std::shared_ptr<Node> readAccountRows(int32_t endDay, TotalRow withOverallRow,
                                          Balances withBalances);
    // Links the rows by their accounts' parents, with rows made for ancestors the user may not
    // view; rows whose chain ends at no account, or at a removed one, are left out.
    std::shared_ptr<Node> buildTree(std::map<int64_t, Node::Ptr>& rows) const;
    // Sets each account row's cells from the table and adds every child's cells into its
    // parent's, converted into the parent's currency at today's rate; an off-balance child adds
    // nothing.
    void rollUp(const std::shared_ptr<Node>& root, const BalanceTable& balances) const;

    // Reconciliation. Main thread only.
    // Running balance, group and split sums and shares of the rows of a reconciliation list
    // (see Transactions::buildReconciliationRows), as numbers and texts in the currency; returns
    // the balance after the last checked row. An unchecked split row unchecks its members.
    double CalculateBalances(const std::shared_ptr<Node>& root, int64_t currencyId);
    // Moves the last-reconciliation date of the account and of its sub-accounts the user sees to
    // the day (never back, never past today), books the difference as a reconciled adjustment
    // when asked (not when it rounds to zero), marks the checked transactions of the tree
    // reconciled and the unchecked ones uncleared. Everything is checked first and stored in
    // one write: when any of it would be refused (rights, or the protection of reconciled data
    // against the dates as they are about to move), nothing is changed and the result is false.
    bool reconcile(int64_t accountId, int32_t day, const std::shared_ptr<Node>& root,
                   Adjustment adjust, double difference, const std::string& description);
    // The amount in the account's currency (0 for an unknown account), through the currency's
    // formatting.
    std::string formatAmount(double amount, int64_t accountId, Currencies::Symbol symbol) const;

    // Filled by readers on any thread holding the store's read lock, under cacheMutex_.
    std::map<int64_t, std::set<int64_t>> showClosedCache;
    std::map<int64_t, std::set<int64_t>> hideClosedCache;

  private:
    std::mutex cacheMutex_;
    bool showsClosedAccounts() const;
    void dropCaches();

    std::shared_ptr<Currencies> currencies_;
    LaterCollaborators later_;
    // The user the caches were filled for; held so that its address cannot be taken by another.
    Storage::UserPtr cacheUser_;
};

// The collection registered under id 1005; empty when none is, or it is of another class.
std::shared_ptr<Accounts> GetAccountsInterface(const Storage& store);

// Sorts the children of every row of the tree by their positions in the order (a row missing
// from it at 0), equal positions by id; stable.
void sortRowsByOrder(Node& row, const std::map<int64_t, int32_t>& order);

}  // namespace moxel
