#pragma once

// A test store with the model's collections, two accounts, and helpers to store templates and
// look at what the scheduler stored.

#include <memory>
#include <string>

#include "ModelStore.h"
#include "transactions/Scheduler.h"

namespace moxel::test {

struct SchedulerStore : ModelStore {
    SchedulerStore() {
        Account a = account("Cash");
        cash = accounts->add(a);
        Account b = account("Bank");
        bank = accounts->add(b);
    }

    // An expense of 25 from the cash account at 09:30, recurring by the rule given.
    TemplateTransaction rent(uint8_t kind, uint16_t dayNumber, int32_t start) const {
        TemplateTransaction t;
        t.transaction.description = "Rent";
        t.transaction.sourceAccountId = cash;
        t.transaction.sourceAmount = 25.0;
        t.transaction.date = DayTime(start, 9 * 3'600'000 + 30 * 60'000);
        t.transaction.state.status = kStatusUncleared;
        t.schedule.kind = kind;
        t.schedule.dayNumber = dayNumber;
        t.schedule.start = start;
        return t;
    }

    // Templates made within a tenth of a second share their occurrence ids; a second apart they
    // do not.
    int64_t add(const TemplateTransaction& t) {
        clock->advanceSeconds(1);
        return store->addEntry(t);
    }

    std::shared_ptr<TemplateTransaction> stored(int64_t templateId) const {
        return std::dynamic_pointer_cast<TemplateTransaction>(
            store->getEntry(EntryType::kTemplateTransaction, templateId));
    }

    std::shared_ptr<Transaction> transaction(int64_t id) const { return transactions->find(id); }

    // Stored transactions, removed ones included.
    size_t transactionCount() const {
        auto byType = store->entries().find(EntryType::kTransaction);
        return byType == store->entries().end() ? 0 : byType->second.size();
    }

    int64_t cash = 0;
    int64_t bank = 0;
    const int32_t today = DayTime::today();
};

}  // namespace moxel::test
