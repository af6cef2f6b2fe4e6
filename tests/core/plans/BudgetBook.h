#pragma once

// A test store for budget evaluations: the model's collections with the budgets collection wired
// to them, two accounts, and helpers that make budgets and transactions. The clock stands at
// noon of kToday (2024-03-15).

#include <memory>
#include <string>

#include "QueryStore.h"
#include "plans/Budgets.h"
#include "plans/Loans.h"
#include "reports/Reports.h"

namespace moxel::test {

struct BudgetBook : QueryStore {
    BudgetBook() {
        budgets = std::make_shared<Budgets>(
            store, Budgets::Collaborators{transactions, accounts, currencies, scheduler});
        reports = std::make_shared<Reports>(
            store, Reports::Collaborators{transactions, categories, accounts, currencies,
                                          std::make_shared<Loans>(store)});
        store->registerInterface(CollectionId::kBudgets, budgets);
        store->registerInterface(CollectionId::kReports, reports);
        a = addAccount("A");
        outside = addAccount("Outside");
    }

    static int32_t day(int year, int month, int dayOfMonth) {
        return DayTime::fromDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month - 1),
                                 static_cast<uint16_t>(dayOfMonth))
            .days;
    }
    static int32_t monthKey(int year, int month) { return year * 12 + month - 1; }

    // A monthly budget over account A from its begin day on.
    int64_t addBudget(double amount, bool expense, int32_t begin, bool carry = false) {
        Budget b;
        b.title = "Budget";
        b.amount = amount;
        b.isExpense = expense ? 1 : 0;
        b.beginDay = begin;
        b.carryRemainder = carry ? 1 : 0;
        b.filters.push_back(FilterItem(a, FilterKind::kAccount));
        return budgets->addBudget(b);
    }

    int64_t spend(double amount, int32_t onDay, uint32_t amortization = 0) {
        Transaction t = movement(a, 0, amount, onDay);
        t.setAmortization(amortization);
        return put(t);
    }

    std::shared_ptr<Budgets> budgets;
    std::shared_ptr<Reports> reports;
    int64_t a = 0;
    int64_t outside = 0;
};

}  // namespace moxel::test
