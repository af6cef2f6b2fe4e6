/*
 * Guards, rounds and stores transactions, and passes stored changes on to the account and
 * suggestion indexes. Writes work on copies: add and update ask the lock first, then round and
 * store, and update copies the result back only on success. makeGroup prepares and tests its
 * members before one batch writes them with their split. Reads go through find, which hands out
 * the live entry, and get, which copies it.
 */
#include "transactions/Transactions.h"

#include <cassert>
#include <set>

#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "base/DecimalRounding.h"
#include "store/EntryArena.h"
#include "store/WriteBatch.h"
#include "transactions/Splits.h"

namespace moxel {

Transactions::Transactions(std::shared_ptr<Storage> storage, Collaborators collaborators)
    : Interface(std::move(storage)),
      settings_(std::move(collaborators.settings)),
      currencies_(std::move(collaborators.currencies)),
      accounts_(std::move(collaborators.accounts)),
      categories_(std::move(collaborators.categories)),
      splits_(std::move(collaborators.splits)),
      scheduler_(std::move(collaborators.scheduler)),
      lock_(std::move(collaborators.lock)) {
    // The members are tested because the initialisers have already moved the arguments away. With
    // NDEBUG defined the test is compiled out.
    assert(settings_ && currencies_ && accounts_ && categories_ && splits_ && scheduler_ && lock_);
}

Storage::EntryPtr Transactions::createEntry(const Storage::BlockPtr& block) {
    switch (block->entryType()) {
        case EntryType::kTemplateTransaction:
            return EntryArena::make<TemplateTransaction>(block);
        case EntryType::kTransaction:
            return EntryArena::make<Transaction>(block);
        default:
            return std::make_shared<Storage::Entry>();
    }
}

void Transactions::onChanged(EntryTypeCode type, int64_t id) {
    if (type == EntryType::kTransaction)
        index_.refresh(*storage_, id);
    noteSuggestionChange(type, id);
}

void Transactions::roundAmounts(Transaction& transaction) const {
    // Each side is rounded by its own account, so a transfer between currencies may keep 2
    // decimals on one side and none on the other.
    transaction.sourceAmount = roundAmount(transaction.sourceAmount, transaction.sourceAccountId);
    transaction.destinationAmount =
        roundAmount(transaction.destinationAmount, transaction.destinationAccountId);
}

int64_t Transactions::add(const Transaction& transaction) {
    if (checkLocked(transaction))
        return 0;
    Transaction rounded = transaction;
    roundAmounts(rounded);
    return storage_->addEntry(rounded);
}

bool Transactions::update(Transaction& transaction) {
    if (checkLocked(transaction))
        return false;
    Transaction prepared = transaction;
    roundAmounts(prepared);
    // Editing reconciled data undoes the reconciliation.
    if (prepared.state.status == kStatusReconciled)
        prepared.state.status = kStatusCleared;

    bool stored = false;
    if (prepared.splitId() != 0) {
        stored = splits_->updateMember(prepared);
    } else {
        // Whole: a change whose access rows or tree place the user may not set stores nothing.
        WriteBatch batch;
        batch.update(prepared);
        stored = storage_->write(batch);
    }
    if (stored)
        transaction = prepared;
    return stored;
}

Transaction Transactions::get(int64_t id) const {
    Transaction copy;
    if (auto stored = find(id))
        copy = *stored;
    return copy;
}

std::shared_ptr<Transaction> Transactions::find(int64_t id) const {
    return std::dynamic_pointer_cast<Transaction>(storage_->getEntry(EntryType::kTransaction, id));
}

bool Transactions::remove(int64_t id) {
    // An unknown id skips the lock test, and the store's answer is returned.
    if (auto stored = find(id); stored && checkLocked(*stored))
        return false;
    return storage_->removeEntry(EntryType::kTransaction, id);
}

bool Transactions::markReconciled(int64_t id) {
    Transaction transaction = get(id);
    // A change of a removed transaction would bring it back.
    if (transaction.state.status == kStatusReconciled || transaction.status() == Status::kRemoved)
        return false;
    transaction.state.status = kStatusReconciled;
    // Stored directly, since update() would turn the status back to cleared. For an unknown id the
    // copy has id 0, which the store refuses.
    return storage_->updateEntry(transaction);
}

int64_t Transactions::makeGroup(const std::vector<int64_t>& ids, const std::string& description) {
    if (ids.empty())
        return 0;
    // A missing first transaction gives defaults here; the loop then meets the same id and returns
    // 0 before anything is stored.
    const Transaction first = get(ids.front());
    Split split;
    split.description = ids.size() == 1 ? first.description.str() : description;
    if (ids.size() == 1)
        split.comment = first.comment();
    split.accountId =
        first.sourceAccountId != 0 ? first.sourceAccountId : first.destinationAccountId;
    split.memberStatus = first.state.status;
    split.date = first.date;
    // The id is drawn before the split is stored because the members must carry it in the same
    // batch.
    const int64_t splitId = storage_->newId();

    // Everything is asked before anything is written.
    std::vector<Transaction> members;
    std::set<int64_t> listed;
    for (int64_t id : ids) {
        // A repeated id is taken once: 5, 7, 5 gives the members 5 and 7.
        if (!listed.insert(id).second)
            continue;
        Transaction member = get(id);
        if (member.id() == 0 || member.status() == Status::kRemoved)
            return 0;
        member.state.status = split.memberStatus;
        member.date.days = split.date.days;
        member.setSplitId(splitId);
        // Asked after status, day and split id are set, so the lock judges the member as it would
        // be stored, on its new day.
        if (checkLocked(member))
            return 0;
        members.push_back(std::move(member));
    }
    // With a single batch, no member can end up pointing to a split that was refused.
    WriteBatch batch;
    batch.add(split, splitId);
    for (const Transaction& member : members) batch.update(member);
    return storage_->write(batch) ? splitId : 0;
}

double Transactions::roundAmount(double amount, int64_t accountId) const {
    const int64_t currency = accounts_->currencyOf(accountId);
    if (currency == 0)
        return amount;
    // With 2 decimals 12.345 becomes 12.35 and -12.345 becomes -12.35.
    return roundHalfAwayFromZero(amount, currencies_->decimals(currency));
}

// True means refuse. add and update pass the caller's argument, remove the stored entry, makeGroup
// its altered copies.
bool Transactions::checkLocked(const Transaction& transaction) const {
    return lock_->locks(transaction);
}

bool Transactions::wouldBeLocked(const Transaction& transaction,
                                 const std::map<int64_t, DayTime>& reconciledDates) const {
    return lock_->locks(transaction, reconciledDates);
}

bool Transactions::reconciledProtected() const {
    return lock_->isProtected();
}

std::shared_ptr<Transactions> GetTransactionsInterface(const Storage& store) {
    return std::dynamic_pointer_cast<Transactions>(store.getInterface(CollectionId::kTransactions));
}

}  // namespace moxel
