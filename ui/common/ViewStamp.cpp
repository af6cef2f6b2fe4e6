/*
 * Remembers the state a view was built from and compares it with the present one. The owner
 * collects its inputs as a flat list of numbers, passes them to Stale, and to Building when it
 * builds. The lists are compared by position, so a view must append its inputs in the same order
 * every time.
 */
#include "ui/common/ViewStamp.h"

#include "services/Document.h"
#include "store/User.h"

TViewStamp::TViewStamp(std::vector<moxel::EntryTypeCode> ignored) : ignored_(std::move(ignored)) {}

std::vector<int64_t> TViewStamp::CommonInputs(const TDocument& document) {
    std::vector<int64_t> inputs{document.interval.startDay(), document.interval.endDay()};
    const auto& current = document.storage ? document.storage->currentUser() : nullptr;
    // A missing user counts as id 0, which keeps the later positions in place.
    inputs.push_back(current ? current->id() : 0);
    inputs.push_back(document.storage && document.storage->isReadOnly() ? 1 : 0);
    if (auto user = std::dynamic_pointer_cast<const moxel::User>(current))
        inputs.insert(inputs.end(), {user->showOverallBalance, user->showClosedAccounts,
                                     user->showFutureTransactions, user->showReconciledBalance,
                                     user->showFavoritesOnly});
    return inputs;
}

void TViewStamp::Append(std::vector<int64_t>& inputs, const moxel::FilterList& filter) {
    // The count goes first to mark where the filter ends; two items add seven numbers.
    inputs.push_back(static_cast<int64_t>(filter.size()));
    for (const moxel::FilterItem& item : filter) {
        inputs.push_back(item.value);
        inputs.push_back(item.kind);
        inputs.push_back(item.flags());
    }
}

bool TViewStamp::Stale(const TDocument* document, const std::vector<int64_t>& inputs) const {
    if (!built_ || document != document_ || inputs != inputs_)
        return true;
    // Once built without a document, the view stays current until a document or other inputs
    // arrive.
    return document &&
           (document->ViewsRevision() != revision_ || document->ChangedSince(changes_, ignored_));
}

void TViewStamp::Building(const TDocument* document, std::vector<int64_t> inputs) {
    built_ = true;
    document_ = document;
    changes_ = document ? document->ChangeCount() : 0;
    revision_ = document ? document->ViewsRevision() : 0;
    inputs_ = std::move(inputs);
}
