#include "TransactionIndex.h"

namespace moxel {

TransactionIndex::Placement TransactionIndex::placementOf(const Transaction& t) const {
    Placement placement;
    if (t.status != Status::kRemoved) {
        placement.groups = grouping_ == Grouping::kByAccount
                               ? std::array<int64_t, 2>{t.sourceAccountId, t.destinationAccountId}
                               : std::array<int64_t, 2>{t.splitId, 0};
    }
    placement.key = {t.date.days, t.date.ms, t.id};
    return placement;
}

void TransactionIndex::reset() {
    built_ = false;
    byGroup_.clear();
    placed_.clear();
}

void TransactionIndex::rebuild(const Storage& store) {
    reset();
    auto byType = store.entries().find(EntryType::kTransaction);
    if (byType != store.entries().end()) {
        placed_.reserve(byType->second.size());
        for (const auto& [id, entry] : byType->second) {
            if (auto transaction = std::dynamic_pointer_cast<Transaction>(entry))
                insert(transaction);
        }
    }
    built_ = true;
    generation_ = store.contentGeneration();
}

void TransactionIndex::ensureCurrent(const Storage& store) {
    std::lock_guard<std::mutex> guard(buildMutex_);
    if (!isCurrent(store))
        rebuild(store);
}

void TransactionIndex::refresh(const Storage& store, int64_t id) {
    if (!isCurrent(store))
        return;
    erase(id);
    if (auto transaction =
            std::dynamic_pointer_cast<Transaction>(store.getEntry(EntryType::kTransaction, id)))
        insert(transaction);
}

const TransactionIndex::Rows& TransactionIndex::rowsOf(int64_t groupId) const {
    static const Rows kNone;
    auto it = byGroup_.find(groupId);
    return it == byGroup_.end() ? kNone : it->second;
}

void TransactionIndex::insert(const std::shared_ptr<Transaction>& transaction) {
    const Placement placement = placementOf(*transaction);
    if (placement.groups == std::array<int64_t, 2>{})
        return;
    for (int64_t group : placement.groups) {
        if (group == 0)
            continue;
        Rows& rows = byGroup_[group];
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
    for (int64_t group : placement.groups) {
        auto rows = byGroup_.find(group);
        if (rows == byGroup_.end())
            continue;
        rows->second.erase(placement.key);
        if (rows->second.empty())
            byGroup_.erase(rows);
    }
    placed_.erase(it);
}

}  // namespace moxel
