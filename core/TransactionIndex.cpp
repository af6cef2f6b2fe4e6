#include "TransactionIndex.h"

namespace moxel {

namespace {

TransactionIndex::Key keyOf(const Transaction& t) {
    return {t.date.days, t.date.ms, t.id};
}

bool isHeld(const Transaction& t) {
    return t.status != Status::kRemoved && (t.sourceAccountId != 0 || t.destinationAccountId != 0);
}

}  // namespace

void TransactionIndex::reset() {
    built_ = false;
    byAccount_.clear();
    placed_.clear();
}

void TransactionIndex::rebuild(const Storage& store) {
    reset();
    auto byType = store.entries.find(EntryType::kTransaction);
    if (byType != store.entries.end()) {
        placed_.reserve(byType->second.size());
        for (const auto& [id, entry] : byType->second) {
            auto transaction = std::dynamic_pointer_cast<Transaction>(entry);
            if (transaction && isHeld(*transaction))
                insert(transaction);
        }
    }
    built_ = true;
    generation_ = store.contentGeneration;
}

void TransactionIndex::refresh(const Storage& store, int64_t id) {
    if (!isCurrent(store))
        return;
    erase(id);
    auto transaction =
        std::dynamic_pointer_cast<Transaction>(store.getEntry(EntryType::kTransaction, id));
    if (transaction && isHeld(*transaction))
        insert(transaction);
}

const TransactionIndex::Rows& TransactionIndex::rowsOf(int64_t accountId) const {
    static const Rows kNone;
    auto it = byAccount_.find(accountId);
    return it == byAccount_.end() ? kNone : it->second;
}

void TransactionIndex::insert(const std::shared_ptr<Transaction>& transaction) {
    const Placement placement{transaction->sourceAccountId, transaction->destinationAccountId,
                              keyOf(*transaction)};
    for (int64_t account : {placement.source, placement.destination}) {
        if (account == 0)
            continue;
        Rows& rows = byAccount_[account];
        // Books are mostly entered in date order, so the end is usually the right place.
        rows.emplace_hint(rows.end(), placement.key, transaction);
    }
    placed_[transaction->id] = placement;
}

void TransactionIndex::erase(int64_t id) {
    auto it = placed_.find(id);
    if (it == placed_.end())
        return;
    const Placement& placement = it->second;
    for (int64_t account : {placement.source, placement.destination}) {
        auto rows = byAccount_.find(account);
        if (rows == byAccount_.end())
            continue;
        rows->second.erase(placement.key);
        if (rows->second.empty())
            byAccount_.erase(rows);
    }
    placed_.erase(it);
}

}  // namespace moxel
