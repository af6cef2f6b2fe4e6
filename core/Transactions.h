#pragma once

// The collection of transactions (type 2000) and template transactions (type 1223), registered
// under collection id 1011. Its writes protect reconciled data: a user whose rights on
// reconciliation withhold editing can neither change or remove a reconciled transaction nor
// store, move or remove one dated in a reconciled period of its accounts.
//
// Callers open the undo action; nothing here opens one.

#include <cstdint>
#include <memory>
#include <vector>

#include "Storage.h"
#include "TemplateTransaction.h"
#include "Transaction.h"

namespace moxel {

class Transactions : public Storage::Interface {
  public:
    explicit Transactions(std::shared_ptr<Storage> storage) : Interface(std::move(storage)) {}

    // A Transaction for 2000, a TemplateTransaction for 1223, a bare entry for anything else.
    Storage::EntryPtr createEntry(const Storage::BlockPtr& block) override;
    std::vector<EntryTypeCode> entryTypes() const override {
        return {EntryType::kTransaction, EntryType::kTemplateTransaction};
    }

    // add and update round both amounts to their accounts' currencies, in the argument too,
    // unless the transaction is locked: then it is left untouched.
    // The new id, 0 when locked or refused.
    int64_t add(Transaction& transaction);
    // False when locked or refused. A reconciled transaction is stored, and left, as cleared.
    bool update(Transaction& transaction);
    // A copy of the stored transaction, removed ones included; defaults with id 0 when none.
    Transaction get(int64_t id) const;
    // The live stored transaction; empty when there is none.
    std::shared_ptr<Transaction> find(int64_t id) const;
    // False when refused or locked (see checkLocked).
    bool remove(int64_t id);

    // Whether storing the transaction is refused as a change of reconciled data: the stored copy
    // is reconciled, or the date of the values being written or of the stored copy (unless
    // removed) is on or before the last reconciliation of one of their accounts. Always false
    // when reconciliation is not protected for the current user.
    bool checkLocked(const Transaction& transaction) const;
    // The amount rounded, half away from zero, to the decimals of the account's currency (2 for
    // an unknown currency), as the decimal number it stands for; as it is for an account without
    // currency.
    double roundAmount(double amount, int64_t accountId) const;

    // Whether the current user's rights on reconciliation, from the user or the nearest parent
    // user that has a row for it, withhold editing.
    bool reconciledProtected() const;

  private:
    // Whether the transaction's date is on or before the last reconciliation of either account.
    bool inReconciledPeriod(const Transaction& transaction) const;
};

// The collection registered under id 1011; empty when none is, or it is of another class.
std::shared_ptr<Transactions> GetTransactionsInterface(const Storage& store);

}  // namespace moxel
