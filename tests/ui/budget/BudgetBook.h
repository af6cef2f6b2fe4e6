#pragma once

// A small book for the budget windows: the sample book's accounts and categories, with budgets
// added by a line each.

#include <string>

#include "../calendar/SampleBook.h"
#include "plans/Budget.h"
#include "plans/Budgets.h"

struct BudgetBook : SampleBook {
    int64_t budget(const std::string& title, double amount, bool expense = true,
                   moxel::FilterList filters = {}) {
        moxel::Budget b;
        b.title = title;
        b.amount = amount;
        b.currencyId = currency;
        b.isExpense = expense ? 1 : 0;
        b.hasBeginDay = 1;
        b.beginDay = moxel::DayTime::fromDate(2020, 1, 1).days;
        b.filters = std::move(filters);
        return doc->budgets->addBudget(b);
    }
};
