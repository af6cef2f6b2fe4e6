#pragma once

// A book with one entry of each kind the main window's pages list (an account, a category, a
// transaction, a loan and a budget), opened in the main window as the program opens a book
// named on its command line: what the tests that walk every page and dialog look at.

#include <QTest>
#include <memory>

#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "plans/Budget.h"
#include "plans/Budgets.h"
#include "plans/Loan.h"
#include "plans/Loans.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "transactions/Transactions.h"
#include "ui/main/MainForm.h"

struct SampleEntries {
    int64_t account = 0, category = 0, transaction = 0, loan = 0, budget = 0;
};

// Adds the entries to the book in `file` and saves it; all ids 0 when it could not be opened
// or saved.
inline SampleEntries addSampleEntries(const QString& file) {
    TDocument book;
    if (book.Open(file) != moxel::DbResult::Ok)
        return {};
    book.setCurrentUser(moxel::FixedId::kAdministrator);
    const int64_t currency = book.currencies->defaultCurrency();
    SampleEntries ids;
    moxel::Account cash;
    cash.accountName = "Cash";
    cash.currencyId = currency;
    ids.account = book.accounts->add(cash);
    moxel::Category food;
    food.categoryName = "Food";
    food.setParentId(4);
    ids.category = book.categories->add(food);
    moxel::Transaction t;
    t.description = "Bread";
    t.sourceAccountId = ids.account;
    t.sourceAmount = 3;
    t.categoryId = ids.category;
    t.date = {moxel::DayTime::today(), 1000};
    ids.transaction = book.transactions->add(t);
    moxel::Loan loan;
    loan.title = "Car";
    loan.amount = loan.amountToPay = 1000;
    loan.currencyId = currency;
    ids.loan = book.loans->add(loan);
    moxel::Budget budget;
    budget.title = "Groceries";
    budget.amount = 100;
    budget.currencyId = currency;
    budget.isExpense = 1;
    ids.budget = book.budgets->addBudget(budget);
    if (book.SaveTo(file) != moxel::DbResult::Ok)
        return {};
    return ids;
}

// The main window with the book in `file` open and shown; null when the book did not open.
inline std::unique_ptr<TFormMain> openInMainWindow(const QString& file) {
    AppSettings::WriteMainInteger(AppSettings::GetIniFile(), u"StartDate", 45000);
    auto form = std::make_unique<TFormMain>();
    form->CommandLine = {file};
    form->ApplicationEventsActivate();
    if (!QTest::qWaitFor([&] { return !form->IsBusy(); }, 60000) || !form->Document)
        return nullptr;
    form->show();
    return form;
}

// The main window with the sample entries added to the book in `file`, shown and active, as a
// person finds it before pressing keys; null when the book or the window did not come.
inline std::unique_ptr<TFormMain> openSampleInActiveWindow(const QString& file) {
    if (addSampleEntries(file).budget == 0)
        return nullptr;
    auto form = openInMainWindow(file);
    if (!form)
        return nullptr;
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get()))
        return nullptr;
    return form;
}
