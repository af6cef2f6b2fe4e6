#include "transactions/Splits.h"

#include <algorithm>
#include <cassert>
#include <numeric>

#include "store/EntryArena.h"
#include "store/WriteBatch.h"

namespace moxel {

namespace {

// New times of day for members moved onto one day, given in member order: members at equal times
// get strictly increasing times in member order, the order by time is kept, and every time lies
// inside the day. A time is moved only as far as needed to make room.
std::vector<uint32_t> distinctTimes(const std::vector<Transaction>& members) {
    std::vector<size_t> byTime(members.size());
    std::iota(byTime.begin(), byTime.end(), size_t{0});
    std::stable_sort(byTime.begin(), byTime.end(),
                     [&](size_t a, size_t b) { return members[a].date.ms < members[b].date.ms; });

    std::vector<int64_t> times(members.size());
    int64_t previous = -1;
    for (size_t i : byTime) {
        previous = std::max<int64_t>(members[i].date.ms, previous + 1);
        times[i] = previous;
    }
    // Back from the end of the day: what ran past midnight (or came in past it) is pulled back,
    // and the members before it with it.
    int64_t next = DayTime::kMsPerDay;
    for (auto it = byTime.rbegin(); it != byTime.rend(); ++it) {
        next = std::max<int64_t>(0, std::min(times[*it], next - 1));
        times[*it] = next;
    }
    return std::vector<uint32_t>(times.begin(), times.end());
}

// The members that the header changes, with their new values.
// REQUIRES: members in chronological order.
std::vector<Transaction> changedMembers(const Split& split,
                                        const std::vector<Transaction>& members) {
    const std::vector<uint32_t> times = distinctTimes(members);
    const bool keepStatus = split.memberStatus == Split::kKeepMemberStatus;
    std::vector<Transaction> changed;
    for (size_t i = 0; i < members.size(); ++i) {
        Transaction member = members[i];
        const DayTime date(split.date.days, times[i]);
        const uint8_t status = keepStatus ? member.state.status : split.memberStatus;
        if (member.date == date && member.state.status == status)
            continue;
        member.date = date;
        member.state.status = status;
        changed.push_back(std::move(member));
    }
    return changed;
}

}  // namespace

Splits::Splits(std::shared_ptr<Storage> storage, std::shared_ptr<const ReconciliationLock> lock)
    : Interface(std::move(storage)), lock_(std::move(lock)) {
    assert(lock_);
}

Storage::EntryPtr Splits::createEntry(const Storage::BlockPtr& block) {
    return EntryArena::make<Split>(block);
}

void Splits::onChanged(EntryTypeCode type, int64_t id) {
    if (type == EntryType::kTransaction)
        members_.refresh(*storage_, id);
}

int64_t Splits::add(const Split& split) {
    return storage_->addEntry(split);
}

bool Splits::update(const Split& split) {
    return store(split, nullptr);
}

bool Splits::updateMember(const Transaction& member) {
    Split split = get(member.splitId());
    // A member whose header is gone belongs to no group; storing the header would bring it back.
    if (split.id() == 0 || split.status() == Status::kRemoved) {
        WriteBatch batch;
        batch.update(member);
        return storage_->write(batch);
    }
    split.date.days = member.date.days;
    split.memberStatus = member.state.status;
    return store(split, &member);
}

bool Splits::mayView(const Transaction& transaction) const {
    return !storage_->entryAccessDenied(storage_->actingUser(), transaction, kAccessView,
                                        Storage::OwnRows::kCounted, Storage::References::kFollowed);
}

bool Splits::store(const Split& split, const Transaction* edited) {
    std::vector<Transaction> members = listTransactions(split.id());
    if (edited) {
        std::erase_if(members, [&](const Transaction& t) { return t.id() == edited->id(); });
        if (mayView(*edited)) {
            members.push_back(*edited);
            std::stable_sort(members.begin(), members.end(), Transaction::before);
        }
    }
    const std::vector<Transaction> changed = changedMembers(split, members);
    for (const Transaction& member : changed) {
        if (lock_->locks(member))
            return false;
    }

    // The edited member first, then the header, then the rest: the order of the single writes.
    WriteBatch batch;
    auto changedEdit = changed.end();
    if (edited) {
        changedEdit = std::find_if(changed.begin(), changed.end(),
                                   [&](const Transaction& t) { return t.id() == edited->id(); });
        batch.update(changedEdit != changed.end() ? *changedEdit : *edited);
    }
    batch.update(split);
    for (auto member = changed.begin(); member != changed.end(); ++member) {
        if (member != changedEdit)
            batch.update(*member);
    }
    return storage_->write(batch);
}

std::vector<Transaction> Splits::listTransactions(int64_t splitId) {
    std::vector<Transaction> members;
    if (splitId == 0)
        return members;
    members_.ensureCurrent(*storage_);
    const Storage::UserPtr user = storage_->actingUser();
    for (const TransactionIndex::Row& row : members_.rowsOf(splitId)) {
        if (!storage_->isEntryDenied(user, row.transaction, kAccessView,
                                     Storage::OwnRows::kCounted))
            members.push_back(*row.transaction);
    }
    return members;
}

std::shared_ptr<const Split> Splits::find(int64_t splitId) const {
    return std::dynamic_pointer_cast<const Split>(storage_->getEntry(EntryType::kSplit, splitId));
}

Split Splits::get(int64_t splitId) const {
    Split copy;
    if (auto stored = find(splitId))
        copy = *stored;
    copy.memberStatus = Split::kKeepMemberStatus;
    return copy;
}

bool Splits::remove(int64_t splitId) {
    const std::vector<Transaction> members = listTransactions(splitId);
    WriteBatch batch;
    batch.remove(EntryType::kSplit, splitId);
    for (const Transaction& member : members) {
        if (lock_->locks(member))
            return false;
        batch.remove(EntryType::kTransaction, member.id());
    }
    return storage_->write(batch);
}

std::shared_ptr<Splits> GetSplitsInterface(const Storage& store) {
    return std::dynamic_pointer_cast<Splits>(store.getInterface(CollectionId::kSplits));
}

}  // namespace moxel
