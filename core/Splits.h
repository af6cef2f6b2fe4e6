#pragma once

// The collection of split headers (type 23009), registered under collection id 23011. It keeps
// the members of a group in step with their header: on the header's day, with the header's status,
// at distinct times of day.
//
// Callers open the undo action; nothing here opens one. A change of a header and its members is
// stored whole or not at all, and members that the reconciliation lock protects (see
// Transactions::checkLocked) are neither changed nor removed with their header.

#include <cstdint>
#include <memory>
#include <vector>

#include "Split.h"
#include "Storage.h"
#include "Transaction.h"

namespace moxel {

class Splits : public Storage::Interface {
  public:
    explicit Splits(std::shared_ptr<Storage> storage) : Interface(std::move(storage)) {}

    // A Split, whatever type the Block names.
    Storage::EntryPtr createEntry(const Storage::BlockPtr& block) override;
    std::vector<EntryTypeCode> entryTypes() const override { return {EntryType::kSplit}; }

    // The new id, 0 when refused.
    int64_t add(const Split& split);
    // Stores the header and brings every member the current user may view onto the header's day,
    // with the header's member status unless that is kKeepMemberStatus. Members that would share
    // a time of day get strictly increasing times in member order, kept inside the day. False,
    // with nothing changed, when the store refuses the header or a member, or a member is locked.
    bool update(const Split& split);
    // Copies of the members the current user may view, in chronological order; empty for 0.
    std::vector<Transaction> listTransactions(int64_t splitId) const;
    // A copy of the stored header (removed ones included), or a new split when there is none;
    // its member status is kKeepMemberStatus either way.
    Split get(int64_t splitId) const;
    // Removes the header and the members the current user may view. False, with nothing changed,
    // when the store refuses the header or a member, or a member is locked.
    bool remove(int64_t splitId);

  private:
    // The members that update would change, with their new values.
    std::vector<Transaction> changedMembers(const Split& split) const;
    // Whether the reconciliation lock keeps the transaction as it is stored.
    bool locked(const Transaction& transaction) const;
};

// The collection registered under id 23011; empty when none is, or it is of another class.
std::shared_ptr<Splits> GetSplitsInterface(const Storage& store);

}  // namespace moxel
