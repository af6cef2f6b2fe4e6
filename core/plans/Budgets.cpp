/*
 * Manages budgets and saved filter sets as entries of the shared store. Additions, updates and
 * removals first check the acting user's right on the directory, then go to the storage, whose
 * result is returned; a refusal here gives 0 or false. The get operations hand out copies, so a
 * caller edits its copy and passes it to the matching update, while the list functions share the
 * live entries. Change notices advance two counters, which let the budget page's kept sums and a
 * cached filter menu be recognised as stale.
 */
#include "plans/Budgets.h"

#include "store/AccessRights.h"

namespace moxel {

namespace {

// Asks the storage for what the acting user may view, then keeps the entries that really are of
// class T; a null or differently typed entry is dropped by the cast.
template <class T>
std::vector<std::shared_ptr<T>> listOf(const Storage& storage, EntryTypeCode type) {
    std::vector<std::shared_ptr<T>> result;
    for (const auto& entry : storage.listEntries(type, storage.actingUser())) {
        if (auto typed = std::dynamic_pointer_cast<T>(entry))
            result.push_back(std::move(typed));
    }
    return result;
}

// Whether the store's current user lacks the right on the directory. The entry rights alone let
// the built-in user change a read-only book; the directory right does not.
bool directoryDenied(const Storage& storage, PermissionId directory, uint32_t flags) {
    return storage.isDenied(storage.actingUser(), directory, flags);
}

// A change written over a removed entry would be stored where nothing shows it.
bool removed(const Storage::EntryPtr& live) {
    return live && live->status() == Status::kRemoved;
}

}  // namespace

// Null when the id is unknown or its entry is not a Budget. The result is the live entry and may
// already be marked removed, which is why updateBudget tests for that.
std::shared_ptr<Budget> Storage::getBudget(int64_t id) const {
    return std::dynamic_pointer_cast<Budget>(getEntry(EntryType::kBudget, id));
}

std::shared_ptr<FiltersSet> Storage::getFiltersSet(int64_t id) const {
    return std::dynamic_pointer_cast<FiltersSet>(getEntry(EntryType::kFilterSet, id));
}

Storage::EntryPtr Budgets::createEntry(const Storage::BlockPtr& block) {
    switch (block->entryType()) {
        case EntryType::kBudget:
            return std::make_shared<Budget>(block);
        case EntryType::kFilterSet:
            return std::make_shared<FiltersSet>(block);
        default:
            return nullptr;
    }
}

// The id is ignored: one change of a type makes everything built from that type stale. Relaxed
// order is enough for the counter because it is advanced under the store's write lock and read
// under its read lock.
void Budgets::onChanged(EntryTypeCode type, int64_t) {
    // Whatever the budget page's walk reads, short of the budgets themselves (compared field by
    // field) and the saved filters (never read).
    if (type != EntryType::kBudget && type != EntryType::kFilterSet)
        walkInputs_.fetch_add(1, std::memory_order_relaxed);
    // Wraps instead of overflowing; readers only compare for a difference.
    if (type == EntryType::kFilterSet) {
        // Signed overflow is undefined, so the sum is made unsigned: 2147483647 becomes
        // -2147483648.
        filtersVersion = static_cast<int32_t>(static_cast<uint32_t>(filtersVersion) + 1u);
    }
}

int64_t Budgets::addBudget(const Budget& budget) {
    if (directoryDenied(*storage_, Permission::kBudget, kAccessCreate))
        return 0;
    return storage_->addEntry(budget);
}

// The directory right is tested before the entry is looked up. An id with no live entry does not
// count as removed, so that case is left to updateEntry to answer.
bool Budgets::updateBudget(const Budget& budget) {
    if (directoryDenied(*storage_, Permission::kBudget, kAccessEdit) ||
        removed(storage_->getBudget(budget.id())))
        return false;
    return storage_->updateEntry(budget);
}

Budget Budgets::getBudget(int64_t id) const {
    if (auto live = storage_->getBudget(id))
        return *live;
    return Budget();
}

bool Budgets::removeBudget(int64_t id) {
    if (directoryDenied(*storage_, Permission::kBudget, kAccessDelete))
        return false;
    return storage_->removeEntry(EntryType::kBudget, id);
}

int64_t Budgets::addFiltersSet(const FiltersSet& set) {
    if (directoryDenied(*storage_, Permission::kFilters, kAccessCreate))
        return 0;
    return storage_->addEntry(set);
}

// Follows the same order as updateBudget, with the right on the filters directory instead.
bool Budgets::updateFiltersSet(const FiltersSet& set) {
    if (directoryDenied(*storage_, Permission::kFilters, kAccessEdit) ||
        removed(storage_->getFiltersSet(set.id())))
        return false;
    return storage_->updateEntry(set);
}

FiltersSet Budgets::getFiltersSet(int64_t id) const {
    if (auto live = storage_->getFiltersSet(id))
        return *live;
    return FiltersSet();
}

bool Budgets::removeFiltersSet(int64_t id) {
    if (directoryDenied(*storage_, Permission::kFilters, kAccessDelete))
        return false;
    return storage_->removeEntry(EntryType::kFilterSet, id);
}

// Any nonzero favourite byte marks a favourite; with kAll the byte is not looked at. Rows keep the
// order of the listing, and no match leaves a root without children, not null.
std::shared_ptr<Node> Budgets::buildFilterRows(Favourites favouritesOnly) const {
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    for (const auto& set : listFiltersSets(*storage_)) {
        if (favouritesOnly == Favourites::kAll || set->flags[FiltersSet::kFavouriteByte] != 0)
            root->children.push_back(std::make_shared<Node>(set));
    }
    return root;
}

std::vector<std::shared_ptr<Budget>> listBudgets(const Storage& storage) {
    return listOf<Budget>(storage, EntryType::kBudget);
}

std::vector<std::shared_ptr<FiltersSet>> listFiltersSets(const Storage& storage) {
    return listOf<FiltersSet>(storage, EntryType::kFilterSet);
}

// Also null when the interface registered under that id is not a Reports, so callers must test the
// result before use.
std::shared_ptr<Reports> GetReportsInterface(const Storage& storage) {
    return std::dynamic_pointer_cast<Reports>(storage.getInterface(CollectionId::kReports));
}

}  // namespace moxel
