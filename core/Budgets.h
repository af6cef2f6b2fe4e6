#pragma once

// The collection of budgets and saved filter sets (collection id 1081). Its operations open no
// undoable action: the calling screen begins one first, so that a whole command undoes together.

#include <cstdint>
#include <memory>
#include <vector>

#include "Budget.h"
#include "FiltersSet.h"
#include "Reports.h"
#include "Storage.h"

namespace moxel {

class Budgets : public Storage::Interface {
  public:
    explicit Budgets(std::shared_ptr<Storage> storage) : Interface(std::move(storage)) {}

    // A Budget for type 1081, a FiltersSet for type 59, nothing for any other type.
    Storage::EntryPtr createEntry(const Storage::BlockPtr& block) override;
    std::vector<EntryTypeCode> entryTypes() const override {
        return {EntryType::kBudget, EntryType::kFilterSet};
    }
    void onChanged(EntryTypeCode type, int64_t id) override;

    // As the store's current user. add returns the new id, 0 when refused; update and remove
    // return false when refused. get returns a copy, or a default entry (id 0) when no entry of
    // the type has the id.
    int64_t addBudget(const Budget& budget);
    bool updateBudget(const Budget& budget);
    Budget getBudget(int64_t id) const;
    bool removeBudget(int64_t id);

    int64_t addFiltersSet(const FiltersSet& set);
    bool updateFiltersSet(const FiltersSet& set);
    FiltersSet getFiltersSet(int64_t id) const;
    bool removeFiltersSet(int64_t id);

    // Counts the changes of saved filter sets, so that a cached menu of them can tell it is stale.
    int32_t filtersVersion = 0;
};

// The live entries the store's current user may view, ascending id; shared, not copies.
std::vector<std::shared_ptr<Budget>> listBudgets(const Storage& storage);
std::vector<std::shared_ptr<FiltersSet>> listFiltersSets(const Storage& storage);

// The collection registered under 1092; empty when there is none.
std::shared_ptr<Reports> GetReportsInterface(const Storage& storage);

}  // namespace moxel
