#include "transactions/SuggestionList.h"

#include <algorithm>

namespace moxel {

void SuggestionList::Table::findRuns() {
    categoryRuns.clear();
    for (size_t i = 0; i < slotList.size(); ++i)
        if (i == 0 || slotList[i].categoryId != slotList[i - 1].categoryId)
            categoryRuns.emplace_back(static_cast<uint32_t>(i), slotList[i].categoryId);
    categoryRuns.shrink_to_fit();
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
        row.id = table.ids[slot.first + shown[i]];
        row.name.assign(slot.text.view());
        const std::shared_ptr<Storage::Entry>& category =
            run < categories_.size() ? categories_[run] : kNoCategory;
        if (row.entry != category)
            row.entry = category;
        visit(row);
    }
}

}  // namespace moxel
