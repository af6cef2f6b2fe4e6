#pragma once

// One answer of the description suggestions (Transactions::buildDescriptionSuggestions): the
// descriptions the acting user may be offered, in order (category, row kind, description by
// signed bytes), each with the transaction it suggests. A book of a million transactions has
// about as many, so they stay in the compact arrays of the index that made them, shared with it;
// a row (Node) is made only for a suggestion that is handed out.
//
// Immutable: any thread may walk it with no lock held. It reads no live entry; the category
// entries its rows carry are shares of the live ones, read as any row's are.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "base/SharedText.h"
#include "rows/Node.h"
#include "store/Storage.h"

namespace moxel {

class SuggestionList {
  public:
    // One description of one category and row kind, with the transactions filed under it. Its
    // category is that of the run of slots it is in (Table::categoryRuns): a large book has a
    // million slots and a hundred categories.
    struct Slot {
        SharedText text;
        // Where its candidates start in Table::ids; they end where the next slot's start.
        uint32_t first = 0;
        int32_t kind = 0;  // RowKind::kIncomeGroup, kExpensesGroup or kTransfersGroup
    };
    static_assert(sizeof(Slot) == 16);  // one a description of a category: keep it small
    // The slots in order and their candidates' ids, best first within each slot; and where each
    // category's slots begin.
    struct Table {
        std::vector<Slot> slotList;
        std::vector<int64_t> ids;
        std::vector<std::pair<uint32_t, int64_t>> categoryRuns;  // first slot, category id

        uint32_t candidatesEnd(size_t slot) const {
            return slot + 1 < slotList.size() ? slotList[slot + 1].first
                                              : static_cast<uint32_t>(ids.size());
        }
        // The category of the slot. REQUIRES: slot < slotList.size().
        int64_t categoryOf(size_t slot) const;
        // Puts the slot, of the category, after the others; slots come in category order.
        void addSlot(int64_t categoryId, Slot slot);
    };
    // Per slot: which of its candidates is offered (0 the best), or kNone.
    using Shown = std::vector<uint32_t>;
    static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

    // `categories`: the entry of each of the table's category runs (none where the category
    // cannot be read). REQUIRES: `shown` has one value per slot of `table`.
    SuggestionList(std::shared_ptr<const Table> table, std::shared_ptr<const Shown> shown,
                   std::vector<std::shared_ptr<Storage::Entry>> categories);

    size_t size() const { return size_; }

    // Hands each suggestion in order as a row: kind (its row kind), id (the transaction
    // suggested), name (the description) and entry (the category, or none). The row is the
    // walk's own and holds only for the call: a row to keep is copied.
    void forEach(const std::function<void(const Node&)>& visit) const;

  private:
    std::shared_ptr<const Table> table_;
    std::shared_ptr<const Shown> shown_;
    std::vector<std::shared_ptr<Storage::Entry>> categories_;
    size_t size_ = 0;
};

}  // namespace moxel
