#pragma once

// A test store with the budgets and loans collections registered beside the test collection
// (which supplies users), and helpers to store raw versions and look at stored fields.

#include <map>
#include <memory>
#include <string>

#include "TestStore.h"
#include "plans/Budgets.h"
#include "plans/Loans.h"
#include "store/AccessRights.h"

namespace moxel::test {

struct PlanStore : TestStore {
    PlanStore() {
        budgets = std::make_shared<Budgets>(store);
        loans = std::make_shared<Loans>(store);
        store->registerInterface(CollectionId::kBudgets, budgets);
        store->registerInterface(CollectionId::kLoans, loans);
    }

    // Stores one full version with exactly these fields, as a file or a peer might hold it.
    void storeRaw(EntryTypeCode type, int64_t id, std::map<int32_t, std::string> fields) {
        auto block = std::make_shared<Storage::Block>();
        block->setKey(id);
        block->setEntryId(id);
        block->setEntryType(type);
        block->setStamp(store->newId());
        block->fields = std::move(fields);
        store->storeBlock(block, Storage::Origin::kLocal);
    }

    // The entry's current content as the store composes it.
    std::map<int32_t, std::string> fieldsOf(EntryTypeCode type, int64_t id) {
        auto entry = store->getEntry(type, id);
        if (!entry) return {};
        return entry->currentBlock().fields;
    }

    // A user with rights on one directory (permission id = entry type code).
    static std::shared_ptr<TestEntry> userWith(int64_t id, int64_t permission, AccessRow rights) {
        auto u = user(id);
        u->setAccessRow(permission, rights);
        return u;
    }

    std::shared_ptr<Budgets> budgets;
    std::shared_ptr<Loans> loans;
};

// Bytes written out as a string, for comparing stored fields.
inline std::string bytes(std::initializer_list<uint8_t> list) {
    return std::string(list.begin(), list.end());
}

}  // namespace moxel::test
