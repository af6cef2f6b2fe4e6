/*
 * Decides by transaction count whether a page builds on a worker, and supplies the retry wrapper
 * and busy cursor.
 */
#include "ui/common/PageBuild.h"

#include "services/Document.h"
#include "ui/common/GivingWay.h"

int64_t PageBuild::WorkerThreshold = 100'000;

PageBuild::GiveWay PageBuild::givingWay(const TDocument& document) {
    // The lambda holds its own reference to the store, so the worker needs no document.
    return [store = std::shared_ptr<const moxel::Storage>(document.storage)](
               const std::function<void()>& attempt, const std::function<bool()>& wanted) {
        RunGivingWay(*store, attempt, wanted);
    };
}

bool PageBuild::onWorker(const TDocument& document) const {
    if (!page_)
        return false;
    const auto& entries = document.storage->entries();
    const auto found = entries.find(moxel::EntryType::kTransaction);
    // Exactly 100,000 transactions still build at once; 100,001 go to a worker.
    return found != entries.end() && static_cast<int64_t>(found->second.size()) > WorkerThreshold;
}

void PageBuild::busy(bool on) {
    if (!page_)
        return;
    if (on)
        page_->setCursor(Qt::BusyCursor);
    else
        page_->unsetCursor();
}
