#pragma once

// The collection of split headers (type 23009), registered under collection id 23011. It keeps
// the members of a group in step with their header: on the header's day, with the header's status,
// at distinct times of day. It owns the hand-off between a group and its members, also when the
// change starts at a member (Transactions::update passes it here).
//
// Callers open the undo action; nothing here opens one. A change of a header and its members is
// stored whole or not at all, and members that the reconciliation lock protects are neither
// changed nor removed with their header.

#include <cstdint>
#include <memory>
#include <vector>

#include "store/Storage.h"
#include "transactions/ReconciliationLock.h"
#include "transactions/Split.h"
#include "transactions/Transaction.h"
#include "transactions/TransactionIndex.h"

namespace moxel {

class Splits : public Storage::Interface {
  public:
    // REQUIRES: lock is not empty.
    Splits(std::shared_ptr<Storage> storage, std::shared_ptr<const ReconciliationLock> lock);

    // A Split, whatever type the Block names.
    Storage::EntryPtr createEntry(const Storage::BlockPtr& block) override;
    std::vector<EntryTypeCode> entryTypes() const override { return {EntryType::kSplit}; }
    // A change of a transaction is taken into the member index.
    void onChanged(EntryTypeCode type, int64_t id) override;

    // The new id, 0 when refused.
    int64_t add(const Split& split);
    // Stores the header and brings every member the current user may view onto the header's day,
    // with the header's member status unless that is kKeepMemberStatus. Members that would share
    // a time of day get strictly increasing times in member order, kept inside the day. False,
    // with nothing changed, when the store refuses the header or a member, or a member is locked.
    bool update(const Split& split);
    // Stores a changed member with what its change brings to its group: the header takes the
    // member's day and status and passes them on to the other members, as update does, with the
    // member standing in the group by its new values. A member whose header is missing or removed
    // is stored on its own. False, with nothing changed, when any of it is refused or a member
    // that would change is locked.
    // REQUIRES: the caller checked the member against the reconciliation lock.
    bool updateMember(const Transaction& member);
    // Copies of the members the current user may view, in chronological order; empty for 0.
    std::vector<Transaction> listTransactions(int64_t splitId);
    // A copy of the stored header (removed ones included), or a new split when there is none;
    // its member status is kKeepMemberStatus either way.
    Split get(int64_t splitId) const;
    // The stored header itself, shared and not copied (removed ones included), or null.
    std::shared_ptr<const Split> find(int64_t splitId) const;
    // Removes the header and the members the current user may view. False, with nothing changed,
    // when the store refuses the header or a member, or a member is locked.
    bool remove(int64_t splitId);

  private:
    // Stores the header and the members it changes; `edited`, when given, is a member with the
    // values it is being stored with, written whether or not the header moves it.
    bool store(const Split& split, const Transaction* edited);
    bool mayView(const Transaction& transaction) const;

    std::shared_ptr<const ReconciliationLock> lock_;
    // Split id -> members; built on first use after a load.
    TransactionIndex members_{TransactionIndex::Grouping::kBySplit};
};

// The collection registered under id 23011; empty when none is, or it is of another class.
std::shared_ptr<Splits> GetSplitsInterface(const Storage& store);

}  // namespace moxel
