/*
 * Keeps suggestions in flat arrays and turns them into rows only while they are walked. Slots
 * stand in category order, and a category is written once per run of neighbouring slots: addSlot
 * opens the runs, categoryOf searches them and forEach advances through them beside the slots.
 */
#include "transactions/SuggestionList.h"

#include <algorithm>
#include <iterator>

namespace moxel {

int64_t SuggestionList::Table::categoryOf(size_t slot) const {
    // The last run that begins at or before the slot.
    const auto run = std::partition_point(
        categoryRuns.begin(), categoryRuns.end(),
        [slot](const std::pair<uint32_t, int64_t>& r) { return r.first <= slot; });
    // The first run starts at slot 0, so a run always precedes the point found. With runs at 0 and
    // 5, slot 4 stops at the second and yields the first.
    return std::prev(run)->second;
}

void SuggestionList::Table::addSlot(int64_t categoryId, Slot slot) {
    // The empty test comes first because back() needs a run to exist.
    if (slotList.empty() || categoryRuns.back().second != categoryId)
        categoryRuns.emplace_back(static_cast<uint32_t>(slotList.size()), categoryId);
    slotList.push_back(std::move(slot));
}

SuggestionList::SuggestionList(std::shared_ptr<const Table> table,
                               std::shared_ptr<const Shown> shown,
                               std::vector<std::shared_ptr<Storage::Entry>> categories)
    : table_(std::move(table)), shown_(std::move(shown)), categories_(std::move(categories)) {
    size_ = static_cast<size_t>(
        std::count_if(shown_->begin(), shown_->end(), [](uint32_t s) { return s != kNone; }));
}

void SuggestionList::forEach(const std::function<void(const Node&)>& visit) const {
    const Table& table = *table_;
    const Shown& shown = *shown_;
    static const std::shared_ptr<Storage::Entry> kNoCategory;
    Node row(0, 0);
    size_t run = 0;
    for (size_t i = 0; i < table.slotList.size(); ++i) {
        if (shown[i] == kNone)
            continue;
        while (run + 1 < table.categoryRuns.size() && table.categoryRuns[run + 1].first <= i) ++run;
        const Slot& slot = table.slotList[i];
        row.kind = slot.kind;
        // With first 10 and shown 2, the id is ids[12].
        row.id = table.ids[slot.first + shown[i]];
        row.name.assign(slot.text.view());
        const std::shared_ptr<Storage::Entry>& category =
            run < categories_.size() ? categories_[run] : kNoCategory;
        // Skips the reference counting of a shared pointer when the category is unchanged.
        if (row.entry != category)
            row.entry = category;
        visit(row);
    }
}

}  // namespace moxel
