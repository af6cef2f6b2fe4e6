#pragma once

// A test store for the transaction queries: the model's collections, and helpers that store
// accounts, categories and transactions. The clock stands at noon of kToday.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ModelStore.h"
#include "accounts/Category.h"
#include "store/Settings.h"
#include "transactions/Scheduler.h"

namespace moxel::test {

struct QueryStore : ModelStore {
    static inline const int32_t kToday = DayTime::fromDate(2024, 2, 15).days;  // 2024-03-15

    QueryStore() { clock->setSeconds(int64_t{kToday} * 86'400 + 12 * 3'600); }

    int64_t addAccount(const std::string& name, int64_t currencyId = 0, int64_t parent = 0) {
        Account a = account(name, parent);
        a.currencyId = currencyId;
        return accounts->add(a);
    }

    int64_t addCategory(const std::string& name, int64_t parent = CategoryDirectory::kCategories) {
        Category c;
        c.categoryName = name;
        c.setParentId(parent);
        return categories->add(c);
    }

    void setExcludeUncleared(bool exclude) {
        DBSettings copy = *settings->getDBSettings();
        copy.excludeUncleared = exclude ? 1 : 0;
        settings->saveDBSettings(copy);
    }

    // An expense (source only), an income (destination only) or a transfer, at noon.
    static Transaction movement(int64_t source, int64_t destination, double amount, int32_t day) {
        Transaction t;
        t.sourceAccountId = source;
        t.destinationAccountId = destination;
        t.sourceAmount = amount;
        t.destinationAmount = amount;
        t.date = DayTime(day, 12 * 3'600'000);
        return t;
    }

    // A template repeating the transaction every `every` days from `start` to `end`.
    static TemplateTransaction dailyRule(Transaction t, uint16_t every, int32_t start,
                                         int32_t end) {
        TemplateTransaction rule;
        rule.transaction = std::move(t);
        rule.schedule.kind = kScheduleDaily;
        rule.schedule.dayNumber = every;
        rule.schedule.start = start;
        rule.schedule.end = end;
        rule.schedule.hasEnd = true;
        return rule;
    }

    // Stores through the collection; returns the new id.
    int64_t put(Transaction t) { return transactions->add(t); }

    static std::vector<int64_t> idsOf(const std::vector<std::shared_ptr<Transaction>>& list) {
        std::vector<int64_t> ids;
        for (const auto& t : list) ids.push_back(t->id());
        return ids;
    }
    static std::vector<int64_t> idsOf(const std::vector<TransactionRow>& rows) {
        std::vector<int64_t> ids;
        for (const auto& row : rows) ids.push_back(row.entry->id());
        return ids;
    }
};

}  // namespace moxel::test
