#pragma once

// The collection of transactions (type 2000) and template transactions (type 1223), registered
// under collection id 1011. Its writes protect reconciled data: a user whose rights on
// reconciliation withhold editing can neither change or remove a reconciled transaction nor
// store, move or remove one dated in a reconciled period of its accounts.
//
// Callers open the undo action; nothing here opens one. A change that writes several entries
// (a member and its split, a new group and its members) is stored whole or not at all.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Schedule.h"
#include "Storage.h"
#include "TemplateTransaction.h"
#include "Transaction.h"

namespace moxel {

class Transactions : public Storage::Interface {
  public:
    static constexpr uint64_t kCountUnknown = std::numeric_limits<uint64_t>::max();

    explicit Transactions(std::shared_ptr<Storage> storage) : Interface(std::move(storage)) {}

    // A Transaction for 2000, a TemplateTransaction for 1223, a bare entry for anything else.
    Storage::EntryPtr createEntry(const Storage::BlockPtr& block) override;
    std::vector<EntryTypeCode> entryTypes() const override {
        return {EntryType::kTransaction, EntryType::kTemplateTransaction};
    }
    // A change of a transaction empties the count and earliest-date caches.
    void onChanged(EntryTypeCode type, int64_t id) override;

    // add and update round both amounts to their accounts' currencies (see roundAmount), in the
    // argument too. A locked transaction is left untouched.
    // The new id, 0 when locked or refused.
    int64_t add(Transaction& transaction);
    // False when locked or refused. A reconciled transaction is stored, and left, as cleared. A
    // member of a split passes its day and status on to the header and the other members (see
    // Splits::update). When any of it is refused nothing is stored and the argument is left as it
    // was.
    bool update(Transaction& transaction);
    // A copy of the stored transaction, removed ones included; defaults with id 0 when none.
    Transaction get(int64_t id) const;
    // The live stored transaction; empty when there is none.
    std::shared_ptr<Transaction> find(int64_t id) const;
    // False when refused or locked (see checkLocked).
    bool remove(int64_t id);
    // Stores the transaction as reconciled; no lock test. False when it is reconciled already,
    // missing, removed or refused.
    bool markReconciled(int64_t id);
    // A new split of the transactions, in list order: they take the first one's status and day
    // (each keeps its time of day) and the split's id; the split takes the first one's date and
    // account, and its description and comment when it is the only one, else the given
    // description. The new split's id; 0 for an empty list, a missing or removed transaction, a
    // locked one, or a refusal, and then nothing is changed.
    int64_t makeGroup(const std::vector<int64_t>& ids, const std::string& description);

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

    // Templates. Their amounts are rounded like a transaction's; there is no lock test.
    // A new template of copies of the transaction (its access restrictions too) and the rule.
    int64_t addTemplate(const Transaction& transaction, const Schedule& schedule);
    // The stored template with the transaction and rule replaced; its schedule id and handled
    // days stay. False for an unknown id.
    bool updateTemplate(int64_t id, const Transaction& transaction, const Schedule& schedule);
    // A copy of the stored template, removed ones included; a default one with id 0 when none.
    TemplateTransaction getTemplate(int64_t id) const;
    // Stores a template edited in place, its amounts rounded in the argument.
    bool storeTemplate(TemplateTransaction& templateEntry);
    // The live stored template; empty when there is none.
    std::shared_ptr<TemplateTransaction> findTemplate(int64_t id) const;
    bool removeTemplate(int64_t id);

    // Filled by the transaction count and earliest date queries, emptied by onChanged.
    uint64_t countCache = kCountUnknown;
    int32_t earliestDateCache = 0;  // 0: unknown
    // The row routines' counter; nothing here touches it.
    int32_t rowSequence = 0;

  private:
    void roundAmounts(Transaction& transaction) const;
    // Whether the transaction's date is on or before the last reconciliation of either account.
    bool inReconciledPeriod(const Transaction& transaction) const;
    // Passes the stored member's day and status on to its split and the other members.
    bool passToSplit(const Transaction& member);
};

// The collection registered under id 1011; empty when none is, or it is of another class.
std::shared_ptr<Transactions> GetTransactionsInterface(const Storage& store);

}  // namespace moxel
