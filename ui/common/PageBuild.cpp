#include "ui/common/PageBuild.h"

#include "services/Document.h"

int64_t PageBuild::WorkerThreshold = 100'000;

bool PageBuild::onWorker(const TDocument& document) const {
    if (!page_)
        return false;
    const auto& entries = document.storage->entries();
    const auto found = entries.find(moxel::EntryType::kTransaction);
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
