/*
 * Builds a fresh document in a temporary home for each test and tears it down again. The test
 * classes inherit from it and call initProgram once, then init before and cleanup after each test
 * function, adding their own steps around them. The ids of the accounts and categories made in
 * init are kept in members, so category and put, which write through the shared document, work
 * only between init and cleanup. Amounts and days are fixed, so tests can state exact sums.
 */
#pragma once

// What the report pages' tests start from: a home of their own with every dialog answered by the
// test, and a small book of expenses and income in January 2025 and the months before it.

#include <QTest>
#include <memory>
#include <string>

#include "../NewBook.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "kit/MessageBox.h"
#include "kit/NotificationCenter.h"
#include "kit/TestMode.h"
#include "services/Localization.h"
#include "services/TempHome.h"
#include "transactions/Transactions.h"
#include "ui/common/ResourcesForm.h"

// Takes the month from 1, while fromDate counts from 0: January is passed as 0. The result is a
// plain day number, so callers can add days to it.
inline int32_t Day(int year, int month, int dayOfMonth) {
    return moxel::DayTime::fromDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month - 1),
                                    static_cast<uint16_t>(dayOfMonth))
        .days;
}

class ReportBook {
  public:
    // The static local is built on the first call and lives until the program ends; further calls
    // do nothing.
    static void initProgram() { static TFormResources resources; }

    void init() {
        home = std::make_unique<TempHome>();
        kit::setTestMode(true);
        kit::NotificationCenter::instance().reset();
        Localization::Instance().Init(MOXEL_LANG_FOLDER, AppSettings::GetLocalizationFolder(),
                                      "English");
        Localization::Instance().SetLanguage("English");
        doc = newBook(home->path(""));
        QVERIFY(doc);
        currency = doc->currencies->defaultCurrency();
        moxel::Account a;
        a.accountName = "Wallet";
        a.currencyId = currency;
        wallet = doc->accounts->add(a);
        // The same object is reused, so Bank gets Wallet's currency.
        a.accountName = "Bank";
        bank = doc->accounts->add(a);
        food = category("Food");
        groceries = category("Groceries", food);
        rent = category("Rent");
        salary = category("Salary");
        doc->interval.setDays(Day(2025, 1, 1), Day(2025, 1, 31));
    }

    void cleanup() {
        // Taken before test mode ends but checked last, because a failing QVERIFY2 returns at once
        // and would skip the release of the document and the home.
        const QStringList unanswered = kit::takeUnansweredDialogs();
        kit::setTestMode(false);
        kit::NotificationCenter::instance().reset();
        doc.reset();
        home.reset();
        QVERIFY2(unanswered.isEmpty(), qPrintable(unanswered.join("; ")));
    }

    // Salary gets the same default parent as Food and Rent; income differs by the account side
    // that put fills.
    int64_t category(const std::string& name, int64_t parent = 4) {
        moxel::Category c;
        c.categoryName = name;
        c.setParentId(parent);
        return doc->categories->add(c);
    }

    // An expense from the account (income when `income`), on the day, in the category.
    int64_t put(double amount, int32_t day, int64_t categoryId, const std::string& description = "",
                bool income = false, int64_t account = 0) {
        moxel::Transaction t;
        // Account 0 means the wallet.
        const int64_t from = account ? account : wallet;
        if (income) {
            t.destinationAccountId = from;
        } else {
            t.sourceAccountId = from;
        }
        t.sourceAmount = t.destinationAmount = amount;
        // Noon, in milliseconds since midnight.
        t.date = moxel::DayTime(day, 12 * 3'600'000);
        t.categoryId = categoryId;
        t.description = description;
        return doc->transactions->add(t);
    }

    // January 2025 and December 2024: food, groceries under it, rent, one without a category,
    // and a salary.
    void fillJanuary() {
        // January's expenses add up to 100 + 50 + 300 + 20 = 470, the base of the share checked in
        // the reports test. Rent has 200 in December to compare with.
        put(100, Day(2025, 1, 2), food, "Market");
        put(50, Day(2025, 1, 8), groceries, "Shop");
        put(300, Day(2025, 1, 15), rent, "Landlord");
        put(20, Day(2025, 1, 20), 0, "Kiosk");
        put(200, Day(2024, 12, 15), rent, "Landlord");
        put(1000, Day(2025, 1, 1), salary, "Employer", true);
    }

    std::unique_ptr<TempHome> home;
    std::shared_ptr<TDocument> doc;
    int64_t currency = 0, wallet = 0, bank = 0;
    int64_t food = 0, groceries = 0, rent = 0, salary = 0;
};
