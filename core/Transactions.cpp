#include "Transactions.h"

#include <set>

#include "AccessRights.h"
#include "Accounts.h"
#include "Currencies.h"
#include "DecimalRounding.h"

namespace moxel {

namespace {

constexpr size_t kEditByte = 2;  // of an access row

void roundAmounts(const Transactions& collection, Transaction& transaction) {
    transaction.sourceAmount =
        collection.roundAmount(transaction.sourceAmount, transaction.sourceAccountId);
    transaction.destinationAmount =
        collection.roundAmount(transaction.destinationAmount, transaction.destinationAccountId);
}

}  // namespace

Storage::EntryPtr Transactions::createEntry(const Storage::BlockPtr& block) {
    switch (block->entryType) {
        case EntryType::kTemplateTransaction:
            return std::make_shared<TemplateTransaction>(block);
        case EntryType::kTransaction:
            return std::make_shared<Transaction>(block);
        default:
            return std::make_shared<Storage::Entry>();
    }
}

int64_t Transactions::add(Transaction& transaction) {
    if (checkLocked(transaction))
        return 0;
    roundAmounts(*this, transaction);
    return storage_->addEntry(transaction);
}

bool Transactions::update(Transaction& transaction) {
    if (checkLocked(transaction))
        return false;
    roundAmounts(*this, transaction);
    // Editing reconciled data undoes the reconciliation.
    if (transaction.state.status == kStatusReconciled)
        transaction.state.status = kStatusCleared;
    return storage_->updateEntry(transaction);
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
    if (auto stored = find(id); stored && checkLocked(*stored))
        return false;
    return storage_->removeEntry(EntryType::kTransaction, id);
}

double Transactions::roundAmount(double amount, int64_t accountId) const {
    auto accounts = GetAccountsInterface(*storage_);
    const int64_t currency = accounts ? accounts->currencyOf(accountId) : 0;
    if (currency == 0)
        return amount;
    auto currencies = GetCurrenciesInterface(*storage_);
    return roundHalfAwayFromZero(amount, currencies ? currencies->decimals(currency) : 2);
}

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
