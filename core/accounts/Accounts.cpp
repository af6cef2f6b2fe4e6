/*
 * Stores accounts together with the transactions that carry their opening balances, and reads
 * those balances back. add and update put the account and its transaction into one WriteBatch, so
 * a refused write stores neither; GetAccount goes the other way and derives the balance from the
 * transaction's side. FindAccount hands out the store's own object and GetAccount a copy. Changes
 * reported to onChanged empty the two visibility caches, which are shared between threads under
 * cacheMutex_.
 */
#include "accounts/Accounts.h"

#include <cassert>
#include <cmath>
#include <stdexcept>

#include "accounts/Currencies.h"
#include "store/User.h"
#include "store/WriteBatch.h"
#include "transactions/Transaction.h"

namespace moxel {

namespace {

// A value that is not a number counts as no opening balance.
double openingAmount(const Account& account) {
    return std::isnan(account.openingBalance) ? 0.0 : account.openingBalance;
}

// A positive balance flows into the account, a negative one out of it; there is no other side.
void setOpeningSides(Transaction& opening, const Account& account, int64_t accountId,
                     double amount) {
    opening.date = account.openingDate;
    // Both sides are written every time, so a balance that changes sign leaves nothing of its old
    // side behind. An amount of -250 gives source account accountId with 250 and destination 0
    // with 0.0.
    opening.destinationAccountId = amount > 0 ? accountId : 0;
    opening.destinationAmount = amount > 0 ? amount : 0.0;
    opening.sourceAccountId = amount < 0 ? accountId : 0;
    opening.sourceAmount = amount < 0 ? -amount : 0.0;
}

// What the transactions collection's get gives: a copy, removed ones too; defaults when none.
Transaction storedTransaction(const Storage& store, int64_t id) {
    Transaction copy;
    auto entry =
        std::dynamic_pointer_cast<Transaction>(store.getEntry(EntryType::kTransaction, id));
    // The cast is empty for a missing entry and for one of another type; either way the caller
    // gets a default transaction, which update recognises by its id 0.
    if (entry)
        copy = *entry;
    return copy;
}

}  // namespace

Accounts::Accounts(std::shared_ptr<Storage> storage, std::shared_ptr<Currencies> currencies)
    : Interface(std::move(storage)), currencies_(std::move(currencies)) {
    // exchangeRate and exchangeRateOn use currencies_ without asking whether it is set; they rely
    // on this condition.
    assert(currencies_);
}

void Accounts::wire(const std::shared_ptr<Transactions>& transactions,
                    const std::shared_ptr<Scheduler>& scheduler) {
    later_.wire(transactions, scheduler, "Accounts");
}

Storage::EntryPtr Accounts::createEntry(const Storage::BlockPtr& block) {
    return std::make_shared<Account>(block);
}

// The id is ignored and the caches go whole, because one account moved or closed can alter the
// cached sets of all its ancestors.
void Accounts::onChanged(EntryTypeCode type, int64_t) {
    // Visibility depends on the user's rights as much as on the accounts.
    if (type == EntryType::kAccount || type == EntryType::kUser)
        dropCaches();
}

// Takes cacheMutex_ itself, so it must not be called with that mutex held. cacheUser_ stays as it
// is; a change of login is noticed in AccessibleAccounts.
void Accounts::dropCaches() {
    std::lock_guard<std::mutex> guard(cacheMutex_);
    showClosedCache.clear();
    hideClosedCache.clear();
}

int64_t Accounts::add(const Account& account) {
    const double amount = openingAmount(account);
    // Zero and a value that is not a number both end here: the account is stored alone and no
    // transaction is made.
    if (amount == 0.0)
        return storage_->addEntry(account);

    // The transaction refers to the account, so its rights are asked with the account in place:
    // the batch checks both before it stores either.
    const int64_t id = storage_->newId();
    Account stored = account;
    // Both ids are drawn before the write, so that the account can name its transaction while
    // neither is stored yet.
    stored.openingTransactionId = storage_->newId();
    Transaction opening;
    opening.description = stored.openingText;
    setOpeningSides(opening, stored, id, amount);
    WriteBatch batch;
    batch.add(stored, id);
    batch.add(opening, stored.openingTransactionId);
    return storage_->write(batch) ? id : 0;
}

bool Accounts::update(Account& account) {
    // The climb starts at the new parent: moving account 5 under 8, whose parent is 5, meets 5 at
    // the second step and is refused. An account named as its own parent is met at the first.
    if (isAncestor(account.id(), account.parentId()))
        return false;

    // The argument may get a new transaction id before the write is known to succeed; this value
    // puts it back when the write is refused.
    const int64_t previousOpening = account.openingTransactionId;
    WriteBatch batch;
    Transaction opening;
    const double amount = openingAmount(account);
    if (amount == 0.0) {
        auto live = storage_->getEntry(EntryType::kTransaction, account.openingTransactionId);
        // The account keeps naming the removed transaction. When it later gets a balance again,
        // the other branch finds that transaction removed and replaces it.
        if (live && live->status() != Status::kRemoved)
            batch.remove(EntryType::kTransaction, live->id());
    } else {
        // Works on a copy, so the live transaction is untouched until the write. Only the date and
        // the two sides are set anew; a description already there is kept.
        opening = storedTransaction(*storage_, account.openingTransactionId);
        if (opening.id() != 0 && opening.status() == Status::kRemoved) {
            // A change of a removed entry brings it back only when some field differs; a balance
            // set back to what it was would stay removed. A new transaction always counts.
            Transaction fresh;
            fresh.description = opening.description;
            // The replacement has id 0, which leads to the adding branch below instead of the
            // updating one.
            opening = fresh;
        }
        setOpeningSides(opening, account, account.id(), amount);
        if (opening.description.empty())
            opening.description = account.openingText;
        if (opening.id() != 0) {
            batch.update(opening);
        } else {
            account.openingTransactionId = storage_->newId();
            batch.add(opening, account.openingTransactionId);
        }
    }
    // Queued after the branches above, because they may set openingTransactionId and the account
    // has to be stored with it.
    batch.update(account);
    if (storage_->write(batch))
        return true;
    account.openingTransactionId = previousOpening;
    return false;
}

bool Accounts::isAncestor(int64_t candidateId, int64_t id) const {
    std::set<int64_t> visited;
    for (;;) {
        // Compared before the lookup, so the candidate matches even when no account is stored
        // under its id.
        if (candidateId == id)
            return true;
        // In a loop 3, 4, 3 the second 3 cannot be inserted, and the climb ends without having met
        // the candidate.
        if (!visited.insert(id).second)
            return false;
        auto account = FindAccount(id);
        if (!account)
            return false;
        id = account->parentId();
    }
}

bool Accounts::remove(int64_t id) {
    return storage_->removeEntry(EntryType::kAccount, id);
}

std::shared_ptr<Account> Accounts::FindAccount(int64_t id) const {
    return std::dynamic_pointer_cast<Account>(storage_->getEntry(EntryType::kAccount, id));
}

Account Accounts::GetAccount(int64_t id) const {
    Account copy;
    if (auto live = FindAccount(id))
        copy = *live;
    // Replaces the balance copied from the live account: what the transaction holds is what counts
    // here.
    copy.openingBalance = openingBalance(copy.id(), copy.openingTransactionId);
    return copy;
}

double Accounts::openingBalance(int64_t accountId, int64_t transactionId) const {
    const Transaction opening = storedTransaction(*storage_, transactionId);
    if (opening.status() == Status::kRemoved)
        return 0.0;
    // The source side is asked first and gives the negative sign: 250 leaving the account reads as
    // -250. A transaction that names the account on neither side gives 0.0.
    if (opening.sourceAccountId == accountId)
        return -opening.sourceAmount;
    if (opening.destinationAccountId != accountId)
        return 0.0;
    return opening.destinationAmount;
}

std::unordered_set<int64_t> Accounts::openingTransactionIds() const {
    std::unordered_set<int64_t> ids;
    for (const auto& entry : storage_->listEntries(EntryType::kAccount, storage_->actingUser())) {
        const auto* account = dynamic_cast<const Account*>(entry.get());
        if (account && account->openingTransactionId != 0)
            ids.insert(account->openingTransactionId);
    }
    return ids;
}

int64_t Accounts::currencyOf(int64_t id) const {
    auto account = FindAccount(id);
    return account ? account->currencyId : 0;
}

double Accounts::exchangeRate(int64_t a, int64_t b) const {
    return currencies_->getRate(currencyOf(a), currencyOf(b), DayTime::today(),
                                Currencies::RateDate::kBySetting);
}

double Accounts::exchangeRateOn(int64_t a, int64_t b, int32_t day) const {
    return currencies_->getRate(currencyOf(a), currencyOf(b), day,
                                Currencies::RateDate::kExact);
}

int64_t Accounts::defaultAccountId() const {
    auto user = std::dynamic_pointer_cast<const User>(storage_->actingUser());
    // A blank user fails the cast and goes on to the listing, as does a default id that names no
    // account.
    if (user && FindAccount(user->defaultAccount))
        return user->defaultAccount;
    const auto listed = list();
    return listed.empty() ? 0 : listed.front()->id();
}

std::vector<std::shared_ptr<Account>> Accounts::list() const {
    std::vector<std::shared_ptr<Account>> result;
    for (const auto& entry : storage_->listEntries(EntryType::kAccount, storage_->actingUser())) {
        // Entries that are not accounts are passed over. The pointers share the store's entries,
        // so a change made through one is a change of the live account.
        if (auto account = std::dynamic_pointer_cast<Account>(entry)) {
            result.push_back(std::move(account));
        }
    }
    return result;
}

std::string Accounts::path(int64_t id, std::string_view separator) const {
    return storage_->pathName(EntryType::kAccount, id, separator);
}

std::shared_ptr<Accounts> GetAccountsInterface(const Storage& store) {
    return std::dynamic_pointer_cast<Accounts>(store.getInterface(CollectionId::kAccounts));
}

}  // namespace moxel
