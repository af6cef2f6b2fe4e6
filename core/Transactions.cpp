/*
 * Adds, changes, removes and groups stored transactions. Adding, updating, removing and grouping
 * first go through checkLocked, which refuses to touch reconciled data when the acting user's
 * access protects it. Updating and grouping write several entries, so they watch them with a
 * ChangeRollback and undo the earlier writes when a later one fails. Changes in the store come
 * back through onChanged, which keeps the account index in step for the queries.
 */
#include "Transactions.h"

#include <set>

#include "AccessRights.h"
#include "Accounts.h"
#include "ChangeRollback.h"
#include "Currencies.h"
#include "DecimalRounding.h"
#include "Splits.h"
#include "WriteChecks.h"

namespace moxel {

namespace {

constexpr size_t kEditByte = 2;  // of an access row

}  // namespace

Storage::EntryPtr Transactions::createEntry(const Storage::BlockPtr& block) {
    switch (block->entryType) {
        case EntryType::kTemplateTransaction:
            return std::make_shared<TemplateTransaction>(block);
        case EntryType::kTransaction:
            return std::make_shared<Transaction>(block);
        default:
            // A type not handled here yields a plain entry, not a null pointer.
            return std::make_shared<Storage::Entry>();
    }
}

void Transactions::onChanged(EntryTypeCode type, int64_t id) {
    switch (type) {
        case EntryType::kTransaction:
            index_.refresh(*storage_, id);
            break;
        case EntryType::kAccount:
        case EntryType::kUser:
            // The index is not refreshed for these, but the cached values below are still reset,
            // since such a change can alter what the user may view.
            break;
        default:
            return;
    }
    countCache = kCountUnknown;
    earliestDateCache = 0;
}

// Each side is rounded by the currency of its own account, so the two amounts of a transfer can
// end up with different numbers of decimals.
void Transactions::roundAmounts(Transaction& transaction) const {
    transaction.sourceAmount = roundAmount(transaction.sourceAmount, transaction.sourceAccountId);
    transaction.destinationAmount =
        roundAmount(transaction.destinationAmount, transaction.destinationAccountId);
}

// Returns 0 when the transaction is locked. The rounding is done on the caller's object, which
// then holds the amounts as they were passed to the store.
int64_t Transactions::add(Transaction& transaction) {
    if (checkLocked(transaction))
        return 0;
    roundAmounts(transaction);
    return storage_->addEntry(transaction);
}

bool Transactions::update(Transaction& transaction) {
    if (checkLocked(transaction))
        return false;
    // The work is done on a copy, so after a failure the caller's transaction still has its own
    // values; it receives the rounded ones only on success.
    Transaction prepared = transaction;
    roundAmounts(prepared);
    // Editing reconciled data undoes the reconciliation.
    if (prepared.state.status == kStatusReconciled)
        prepared.state.status = kStatusCleared;
    if (!mayUpdateEntry(*storage_, prepared))
        return false;

    ChangeRollback change(*storage_);
    change.watch(EntryType::kTransaction, prepared.id);
    // The split is reached only once the member is stored. If either step fails, the rollback puts
    // the member back, so the member and its group do not drift apart.
    if (!storage_->updateEntry(prepared) || !passToSplit(prepared)) {
        change.rollback();
        return false;
    }
    transaction = prepared;
    return true;
}

// Carries the member's day and status to the header of its group. True also means there was
// nothing to pass on; false comes only from a failed header update and makes update roll back.
bool Transactions::passToSplit(const Transaction& member) {
    if (member.splitId == 0)
        return true;
    auto splits = GetSplitsInterface(*storage_);
    if (!splits)
        return true;
    Split split = splits->get(member.splitId);
    // A member whose header is gone belongs to no group; storing the header would bring it back.
    if (split.id == 0 || split.status == Status::kRemoved)
        return true;
    split.date.days = member.date.days;
    split.memberStatus = member.state.status;
    return splits->update(split);
}

// The copy can be edited without touching the stored entry. An unknown id gives a default
// transaction, which makeGroup recognises by its id of 0.
Transaction Transactions::get(int64_t id) const {
    Transaction copy;
    if (auto stored = find(id))
        copy = *stored;
    return copy;
}

// Returns the store's own entry, or null when there is none, so callers here only read it or copy
// it.
std::shared_ptr<Transaction> Transactions::find(int64_t id) const {
    return std::dynamic_pointer_cast<Transaction>(storage_->getEntry(EntryType::kTransaction, id));
}

bool Transactions::remove(int64_t id) {
    if (auto stored = find(id); stored && checkLocked(*stored))
        return false;
    return storage_->removeEntry(EntryType::kTransaction, id);
}

// Returns false without writing when the transaction is reconciled already.
bool Transactions::markReconciled(int64_t id) {
    Transaction transaction = get(id);
    // A change of a removed transaction would bring it back.
    if (transaction.state.status == kStatusReconciled || transaction.status == Status::kRemoved)
        return false;
    transaction.state.status = kStatusReconciled;
    return storage_->updateEntry(transaction);
}

// The first id sets the day, status and account of the group, and all members take over that day
// and status. Returns the new split's id, or 0 when the list is empty or any step is refused.
int64_t Transactions::makeGroup(const std::vector<int64_t>& ids, const std::string& description) {
    auto splits = GetSplitsInterface(*storage_);
    if (ids.empty() || !splits)
        return 0;
    const Transaction first = get(ids.front());
    Split split;
    split.description = ids.size() == 1 ? first.description : description;
    if (ids.size() == 1)
        split.comment = first.comment;
    split.accountId =
        first.sourceAccountId != 0 ? first.sourceAccountId : first.destinationAccountId;
    split.memberStatus = first.state.status;
    split.date = first.date;

    // Everything is asked before anything is written.
    std::vector<Transaction> members;
    for (int64_t id : ids) {
        Transaction member = get(id);
        if (member.id == 0 || member.status == Status::kRemoved)
            return 0;
        member.state.status = split.memberStatus;
        // Only the day moves; each member keeps its time of day. It is set before the check so
        // that checkLocked judges the new day, and it looks up the stored day itself.
        member.date.days = split.date.days;
        if (checkLocked(member) || !mayUpdateEntry(*storage_, member))
            return 0;
        members.push_back(std::move(member));
    }
    if (!mayAddEntry(*storage_, split))
        return 0;

    ChangeRollback change(*storage_);
    const int64_t splitId = splits->add(split);
    if (splitId == 0)
        return 0;
    // The new header is watched too, so a member that fails to store does not leave a group
    // behind.
    change.watchAdded(EntryType::kSplit, splitId);
    for (auto& member : members) {
        member.splitId = splitId;
        change.watch(EntryType::kTransaction, member.id);
        if (!storage_->updateEntry(member)) {
            change.rollback();
            return 0;
        }
    }
    return splitId;
}

// Without a known currency the amount is returned as it is. With a currency but no currency
// collection, two decimals are assumed.
double Transactions::roundAmount(double amount, int64_t accountId) const {
    auto accounts = GetAccountsInterface(*storage_);
    const int64_t currency = accounts ? accounts->currencyOf(accountId) : 0;
    if (currency == 0)
        return amount;
    auto currencies = GetCurrenciesInterface(*storage_);
    return roundHalfAwayFromZero(amount, currencies ? currencies->decimals(currency) : 2);
}

// One reconciled account is enough, so a transfer is locked by either side. A transaction dated
// exactly at the last reconciliation counts as inside the period.
bool Transactions::inReconciledPeriod(const Transaction& transaction) const {
    auto accounts = GetAccountsInterface(*storage_);
    if (!accounts)
        return false;
    for (int64_t accountId : {transaction.sourceAccountId, transaction.destinationAccountId}) {
        auto account = accounts->FindAccount(accountId);
        if (!account)
            continue;
        const DayTime& reconciled = account->lastReconciled;
        // Day 0 means never reconciled; read as a date it would lock everything up to 1970.
        if (reconciled.days == 0)
            continue;
        if (transaction.date <= reconciled)
            return true;
    }
    return false;
}

// Judges the stored state and the new one. A transaction that is not stored yet is judged by its
// new date alone.
bool Transactions::checkLocked(const Transaction& transaction) const {
    if (!reconciledProtected())
        return false;
    if (auto stored = find(transaction.id)) {
        if (stored->state.status == kStatusReconciled)
            return true;
        // Moving a transaction out of a reconciled period changes that period as much as moving
        // one into it.
        if (stored->status != Status::kRemoved && inReconciledPeriod(*stored))
            return true;
    }
    return inReconciledPeriod(transaction);
}

// Looks for a reconciliation row on the acting user and then up the parents; the nearest row
// decides, and an edit byte of 0 there means protected. Without a user, or with no row on the way
// up, nothing is protected.
bool Transactions::reconciledProtected() const {
    Storage::UserPtr user = storage_->actingUser();
    if (!user || user->typeCode() != EntryType::kUser)
        return false;
    // Parent links come from files and can loop; a user met twice ends the walk.
    std::set<int64_t> visited{user->id};
    for (;;) {
        auto row = user->access.find(Permission::kReconciliation);
        if (row != user->access.end())
            return row->second[kEditByte] == 0;
        if (user->parentId == 0)
            return false;
        user = storage_->getEntry(EntryType::kUser, user->parentId);
        if (!user || !visited.insert(user->id).second)
            return false;
    }
}

std::shared_ptr<Transactions> GetTransactionsInterface(const Storage& store) {
    return std::dynamic_pointer_cast<Transactions>(store.getInterface(CollectionId::kTransactions));
}

}  // namespace moxel
