#pragma once

// The stored transactions of each account in transaction order (day, time of day, id), so that a
// query over a few accounts of a large book reads those accounts' transactions only.
//
// The Transactions collection keeps it in step from its change handler, which hears of every
// stored version (edits, removals, undo and redo, merges). A load notifies nobody: the index is
// built from the whole store on first use and counts as stale once the store's content was
// replaced (Storage::contentGeneration).
//
// A transfer is held under both of its accounts. Removed transactions, and transactions with
// neither account, are not held.
//
// Threads: refresh runs in a change notification, under the store's write lock. Readers hold
// the store's read lock and call ensureCurrent before they read: the first of them builds the
// index under the index's own mutex, the others wait for it; nothing changes it after that
// while a read lock is held.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "Storage.h"
#include "Transaction.h"

namespace moxel {

class TransactionIndex {
  public:
    // What a transaction is filed under.
    enum class Grouping { kByAccount, kBySplit };

    // Transaction order: signed day, unsigned milliseconds, signed id.
    struct Key {
        int32_t day = 0;
        uint32_t ms = 0;
        int64_t id = 0;
        friend std::strong_ordering operator<=>(const Key&, const Key&) = default;
    };
    using Rows = std::map<Key, std::shared_ptr<Transaction>>;

    explicit TransactionIndex(Grouping grouping) : grouping_(grouping) {}

    // Whether the index was built from the store's present content.
    bool isCurrent(const Storage& store) const {
        return built_ && generation_ == store.contentGeneration();
    }
    // Fills the index from every transaction the store holds.
    void rebuild(const Storage& store);
    // Rebuilds the index when it is not current; safe to call from several readers at once.
    void ensureCurrent(const Storage& store);
    // Takes in the transaction's present stored state: added, moved, changed, removed or brought
    // back. Does nothing while the index is not current (it is rebuilt before it is read).
    void refresh(const Storage& store, int64_t id);
    void reset();

    // The transactions filed under the account or split id; empty for one that has none.
    const Rows& rowsOf(int64_t groupId) const;
    // The number of transactions held.
    size_t size() const { return placed_.size(); }

  private:
    struct Placement {
        std::array<int64_t, 2> groups{};  // 0: none
        Key key;
    };

    Placement placementOf(const Transaction& transaction) const;
    void insert(const std::shared_ptr<Transaction>& transaction);
    void erase(int64_t id);

    Grouping grouping_;
    std::mutex buildMutex_;
    bool built_ = false;
    uint64_t generation_ = 0;
    std::map<int64_t, Rows> byGroup_;
    // Where each held transaction was filed; its live entry already carries the new values when
    // a change is heard of.
    std::unordered_map<int64_t, Placement> placed_;
};

}  // namespace moxel
