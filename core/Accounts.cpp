/*
 * Keeps an account's opening balance as a transaction of its own and the two entries in step. When
 * both are involved, adding and changing follow one order: refusals come first, while nothing is
 * written, then the writes run under a ChangeRollback that undoes them together if one fails.
 * Reading goes the other way, taking the balance from the sides of the transaction the account
 * names. The lookups ask the store on each call; the visibility sets are cached and dropped when
 * an account or a user changes.
 */
#include "Accounts.h"

#include <cmath>

#include "ChangeRollback.h"
#include "Currencies.h"
#include "Transaction.h"
#include "User.h"
#include "WriteChecks.h"

namespace moxel {

namespace {

// A value that is not a number counts as no opening balance.
double openingAmount(const Account& account) {
    // NaN would pass the test against 0.0 yet be neither above nor below it, giving a transaction
    // with no side set.
    return std::isnan(account.openingBalance) ? 0.0 : account.openingBalance;
}

// A positive balance flows into the account, a negative one out of it; there is no other side.
void setOpeningSides(Transaction& opening, const Account& account, int64_t accountId,
                     double amount) {
    opening.date = account.openingDate;
    // An amount of -250 makes the account the source with 250 and clears the destination; 250 does
    // the reverse. All four fields are written, so a balance that changes sign leaves nothing of
    // the old side in a reused transaction.
    opening.destinationAccountId = amount > 0 ? accountId : 0;
    opening.destinationAmount = amount > 0 ? amount : 0.0;
    opening.sourceAccountId = amount < 0 ? accountId : 0;
    opening.sourceAmount = amount < 0 ? -amount : 0.0;
}

// What the transactions collection's get gives: a copy, removed ones too; defaults when none.
Transaction storedTransaction(const Storage& store, int64_t id) {
    // Callers edit this copy, so the stored transaction stays as it is until updateEntry is given
    // the result.
    Transaction copy;
    auto entry =
        std::dynamic_pointer_cast<Transaction>(store.getEntry(EntryType::kTransaction, id));
    if (entry)
        copy = *entry;
    return copy;
}

}  // namespace

Storage::EntryPtr Accounts::createEntry(const Storage::BlockPtr& block) {
    return std::make_shared<Account>(block);
}

// The id is not used: closing or moving one account can change the sets cached for its ancestors,
// so both caches go whole.
void Accounts::onChanged(EntryTypeCode type, int64_t) {
    // Visibility depends on the user's rights as much as on the accounts.
    if (type == EntryType::kAccount || type == EntryType::kUser)
        dropCaches();
}

void Accounts::dropCaches() {
    showClosedCache.clear();
    hideClosedCache.clear();
}

int64_t Accounts::add(Account& account) {
    const double amount = openingAmount(account);
    if (amount == 0.0)
        return storage_->addEntry(account);

    // The transaction refers to the account, so beside the right on transactions the store will
    // ask the account (once stored) to allow creating; it is asked here before anything is written.
    const Storage::UserPtr user = storage_->actingUser();
    if (!mayAddEntry(*storage_, account) ||
        storage_->isDenied(user, EntryType::kTransaction, kAccessCreate) ||
        storage_->entryAccessDenied(user, account, kAccessCreate, false, false)) {
        return 0;
    }

    // The id is reserved first, so that the account is stored once and already names its
    // transaction. The old value is kept for the failure path.
    const int64_t previousOpening = account.openingTransactionId;
    account.openingTransactionId = storage_->newId();
    ChangeRollback change(*storage_);
    const int64_t id = storage_->addEntry(account);
    if (id != 0) {
        // The account can be watched only now, since addEntry gives its id. If the transaction is
        // then refused, the rollback takes the account back as well.
        change.watchAdded(EntryType::kAccount, id);
        Transaction opening;
        opening.id = account.openingTransactionId;
        opening.description = account.openingText;
        setOpeningSides(opening, account, id, amount);
        // Not stored yet, so updateEntry adds it under its preset id.
        change.watch(EntryType::kTransaction, opening.id);
        if (storage_->updateEntry(opening))
            return id;
        change.rollback();
    }
    account.openingTransactionId = previousOpening;
    return 0;
}

bool Accounts::update(Account& account) {
    // The walk starts at the new parent. With 9 below 7 and 7 below 5, moving 5 under 9 compares
    // 9, 7 and 5, finds a match and is refused before the tree gets a loop.
    if (isAncestor(account.id, account.parentId))
        return false;
    if (!mayUpdateEntry(*storage_, account))
        return false;

    enum class Step { kNone, kRemove, kStore, kAdd };
    // The checks below choose one step and ask for its right; the switch after them carries it
    // out. A refusal up to there needs no rollback.
    Step step = Step::kNone;
    Transaction opening;
    const double amount = openingAmount(account);
    if (amount == 0.0) {
        auto live = storage_->getEntry(EntryType::kTransaction, account.openingTransactionId);
        // A transaction that is missing or already removed leaves nothing to do, and the step
        // stays kNone.
        if (live && live->status != Status::kRemoved) {
            if (!mayRemoveEntry(*storage_, EntryType::kTransaction, live->id))
                return false;
            step = Step::kRemove;
        }
    } else {
        opening = storedTransaction(*storage_, account.openingTransactionId);
        if (opening.id != 0 && opening.status == Status::kRemoved) {
            // A change of a removed entry brings it back only when some field differs; a balance
            // set back to what it was would stay removed. A new transaction always counts.
            Transaction fresh;
            fresh.description = opening.description;
            opening = fresh;
        }
        setOpeningSides(opening, account, account.id, amount);
        // A description already on the transaction is kept; the account's text fills only an empty
        // one.
        if (opening.description.empty())
            opening.description = account.openingText;
        // An id of 0 means that no transaction was found or that the fresh one above replaced a
        // removed one.
        step = opening.id != 0 ? Step::kStore : Step::kAdd;
        const bool allowed = step == Step::kStore ? mayUpdateEntry(*storage_, opening)
                                                  : mayAddEntry(*storage_, opening);
        if (!allowed)
            return false;
    }

    const int64_t previousOpening = account.openingTransactionId;
    ChangeRollback change(*storage_);
    // Entries that exist are watched before they change; an added one is watched afterwards, once
    // its id is known.
    change.watch(EntryType::kAccount, account.id);
    bool stored = true;
    switch (step) {
        case Step::kNone:
            break;
        case Step::kRemove:
            change.watch(EntryType::kTransaction, previousOpening);
            stored = storage_->removeEntry(EntryType::kTransaction, previousOpening);
            break;
        case Step::kStore:
            change.watch(EntryType::kTransaction, opening.id);
            stored = storage_->updateEntry(opening);
            break;
        case Step::kAdd:
            if (const int64_t id = storage_->addEntry(opening)) {
                change.watchAdded(EntryType::kTransaction, id);
                // Set before the account is stored, so that the account written below names the
                // new transaction.
                account.openingTransactionId = id;
            } else {
                stored = false;
            }
            break;
    }
    if (stored && storage_->updateEntry(account))
        return true;
    // The rollback covers the store alone. The argument may already carry the id set by kAdd, so
    // it is put back separately.
    change.rollback();
    account.openingTransactionId = previousOpening;
    return false;
}

bool Accounts::isAncestor(int64_t candidateId, int64_t id) const {
    std::set<int64_t> visited;
    for (;;) {
        // Comparing before the lookup makes an account count as its own ancestor, even one that is
        // not stored.
        if (candidateId == id)
            return true;
        if (!visited.insert(id).second)
            return false;
        auto account = FindAccount(id);
        if (!account)
            return false;
        id = account->parentId;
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
    // The balance is worked out afresh from the transaction, whatever the stored account's own
    // field holds.
    copy.openingBalance = openingBalance(copy.id, copy.openingTransactionId);
    return copy;
}

double Accounts::openingBalance(int64_t accountId, int64_t transactionId) const {
    const Transaction opening = storedTransaction(*storage_, transactionId);
    if (opening.status == Status::kRemoved)
        return 0.0;
    // A source side of 250 reads back as -250, the mirror of setOpeningSides. The source is tested
    // first, so a transaction with the account on both sides counts as money out.
    if (opening.sourceAccountId == accountId)
        return -opening.sourceAmount;
    if (opening.destinationAccountId != accountId)
        return 0.0;
    return opening.destinationAmount;
}

int64_t Accounts::currencyOf(int64_t id) const {
    auto account = FindAccount(id);
    return account ? account->currencyId : 0;
}

double Accounts::exchangeRate(int64_t a, int64_t b) const {
    auto currencies = GetCurrenciesInterface(*storage_);
    if (!currencies)
        return 1.0;
    // An account that does not exist enters the rate lookup with currency 0.
    return currencies->getRate(currencyOf(a), currencyOf(b), DayTime::today(), false);
}

int64_t Accounts::defaultAccountId() const {
    auto user = std::dynamic_pointer_cast<const User>(storage_->actingUser());
    // A default that names no stored account is passed over in favour of the first listed one.
    if (user && FindAccount(user->defaultAccount))
        return user->defaultAccount;
    const auto listed = List();
    return listed.empty() ? 0 : listed.front()->id;
}

std::vector<std::shared_ptr<Account>> Accounts::List() const {
    std::vector<std::shared_ptr<Account>> result;
    for (const auto& entry : storage_->listEntries(EntryType::kAccount, storage_->actingUser())) {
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
