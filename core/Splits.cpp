/*
 * Keeps a split header and the transactions that carry its id in step. An update works out the
 * members' new values from what is stored, runs the lock and write checks on the header and those
 * members, and only then writes, header first. A removal takes the same path with the members as
 * they are. Both register each entry with a ChangeRollback just before writing it, so a refusal
 * halfway can be taken back. The order from listTransactions decides how times of day are shared
 * out.
 */
#include "Splits.h"

#include <algorithm>
#include <numeric>

#include "ChangeRollback.h"
#include "Transactions.h"
#include "WriteChecks.h"

namespace moxel {

namespace {

// New times of day for members moved onto one day, given in member order: members at equal times
// get strictly increasing times in member order, the order by time is kept, and every time lies
// inside the day. A time is moved only as far as needed to make room.
std::vector<uint32_t> distinctTimes(const std::vector<Transaction>& members) {
    // Sorts indices instead of members, so the result can be returned in member order; the stable
    // sort keeps that order among equal times.
    std::vector<size_t> byTime(members.size());
    std::iota(byTime.begin(), byTime.end(), size_t{0});
    std::stable_sort(byTime.begin(), byTime.end(),
                     [&](size_t a, size_t b) { return members[a].date.ms < members[b].date.ms; });

    std::vector<int64_t> times(members.size());
    // Starting at -1 lets the first member keep time 0. Times 500, 500, 501 become 500, 501, 502.
    int64_t previous = -1;
    for (size_t i : byTime) {
        previous = std::max<int64_t>(members[i].date.ms, previous + 1);
        times[i] = previous;
    }
    // Back from the end of the day: what ran past midnight (or came in past it) is pulled back,
    // and the members before it with it.
    int64_t next = DayTime::kMsPerDay;
    // Two members both at kMsPerDay - 1 leave the forward pass as kMsPerDay - 1 and kMsPerDay;
    // this pass turns them into kMsPerDay - 2 and kMsPerDay - 1. The floor at 0 keeps the unsigned
    // result from wrapping.
    for (auto it = byTime.rbegin(); it != byTime.rend(); ++it) {
        next = std::max<int64_t>(0, std::min(times[*it], next - 1));
        times[*it] = next;
    }
    return std::vector<uint32_t>(times.begin(), times.end());
}

}  // namespace

Storage::EntryPtr Splits::createEntry(const Storage::BlockPtr& block) {
    return std::make_shared<Split>(block);
}

int64_t Splits::add(const Split& split) {
    // Stores the header alone; members get its day and status from a later update.
    return storage_->addEntry(split);
}

std::vector<Transaction> Splits::changedMembers(const Split& split) const {
    const std::vector<Transaction> members = listTransactions(split.id);
    const std::vector<uint32_t> times = distinctTimes(members);
    const bool keepStatus = split.memberStatus == Split::kKeepMemberStatus;
    std::vector<Transaction> changed;
    for (size_t i = 0; i < members.size(); ++i) {
        Transaction member = members[i];
        const DayTime date(split.date.days, times[i]);
        const uint8_t status = keepStatus ? member.state.status : split.memberStatus;
        // A member that already fits is left out, so update neither writes it nor fails because it
        // is locked.
        if (member.date == date && member.state.status == status)
            continue;
        member.date = date;
        member.state.status = status;
        changed.push_back(std::move(member));
    }
    return changed;
}

bool Splits::locked(const Transaction& transaction) const {
    auto transactions = GetTransactionsInterface(*storage_);
    return transactions && transactions->checkLocked(transaction);
}

bool Splits::update(const Split& split) {
    if (!mayUpdateEntry(*storage_, split))
        return false;
    const std::vector<Transaction> members = changedMembers(split);
    // Every check comes before the first write, so the usual refusals need no rollback.
    for (const auto& member : members) {
        if (locked(member) || !mayUpdateEntry(*storage_, member))
            return false;
    }
    ChangeRollback change(*storage_);
    change.watch(EntryType::kSplit, split.id);
    bool stored = storage_->updateEntry(split);
    // The first refused write ends the loop through stored, which then triggers the rollback of
    // the header and the members written so far.
    for (auto member = members.begin(); stored && member != members.end(); ++member) {
        change.watch(EntryType::kTransaction, member->id);
        stored = storage_->updateEntry(*member);
    }
    if (!stored)
        change.rollback();
    return stored;
}

std::vector<Transaction> Splits::listTransactions(int64_t splitId) const {
    std::vector<Transaction> members;
    // Without this exit, id 0 would match every transaction whose splitId is 0.
    if (splitId == 0)
        return members;
    for (const auto& entry :
         storage_->listEntries(EntryType::kTransaction, storage_->actingUser())) {
        auto transaction = std::dynamic_pointer_cast<Transaction>(entry);
        if (transaction && transaction->splitId == splitId)
            members.push_back(*transaction);
    }
    std::stable_sort(members.begin(), members.end(), Transaction::before);
    return members;
}

Split Splits::get(int64_t splitId) const {
    Split copy;
    // A missing entry and one of another class both give null here and leave the default Split.
    if (auto stored =
            std::dynamic_pointer_cast<Split>(storage_->getEntry(EntryType::kSplit, splitId)))
        copy = *stored;
    // Passing this copy back to update therefore leaves each member's own status alone.
    copy.memberStatus = Split::kKeepMemberStatus;
    return copy;
}

bool Splits::remove(int64_t splitId) {
    if (!mayRemoveEntry(*storage_, EntryType::kSplit, splitId))
        return false;
    const std::vector<Transaction> members = listTransactions(splitId);
    // Unlike in update, one locked member is enough to refuse, since all of them would be removed.
    for (const auto& member : members) {
        if (locked(member) || !mayRemoveEntry(*storage_, EntryType::kTransaction, member.id))
            return false;
    }
    ChangeRollback change(*storage_);
    change.watch(EntryType::kSplit, splitId);
    bool removed = storage_->removeEntry(EntryType::kSplit, splitId);
    for (auto member = members.begin(); removed && member != members.end(); ++member) {
        change.watch(EntryType::kTransaction, member->id);
        removed = storage_->removeEntry(EntryType::kTransaction, member->id);
    }
    if (!removed)
        change.rollback();
    return removed;
}

std::shared_ptr<Splits> GetSplitsInterface(const Storage& store) {
    return std::dynamic_pointer_cast<Splits>(store.getInterface(CollectionId::kSplits));
}

}  // namespace moxel
