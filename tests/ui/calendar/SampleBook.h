/*
 * Builds a real document on disk and offers short calls that add entries and transactions to it.
 * make() has to succeed before any other call, because the rest go through the document and the
 * account ids it sets. Ids returned by one call feed the next: a category's id can be the parent
 * of another category or the category of a transaction. The undo list starts empty, so a test can
 * count the steps its own commands leave.
 */
#pragma once

// A small book for the calendar and categories pages: two accounts in the first currency, a
// category tree and transactions added by a line each.

#include <memory>
#include <string>

#include "../NewBook.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "base/DayTime.h"
#include "services/Document.h"
#include "services/TempHome.h"
#include "store/Settings.h"
#include "store/VersionHistory.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"

struct SampleBook {
    // Declared before the document, so it is destroyed after this struct has let go of the
    // document.
    std::unique_ptr<TempHome> home = std::make_unique<TempHome>();
    std::shared_ptr<TDocument> doc;
    int64_t currency = 0, cash = 0, bank = 0;

    // False when the book could not be made.
    bool make() {
        doc = newBook(qEnvironmentVariable("HOME"));
        if (!doc)
            return false;
        // A new book has to come with at least one currency, as front() needs a non-empty list.
        currency = doc->storage->listAllEntries(moxel::EntryType::kCurrency).front()->id();
        moxel::Account a;
        a.accountName = "Cash";
        a.currencyId = currency;
        cash = doc->accounts->add(a);
        a.accountName = "Bank";
        bank = doc->accounts->add(a);
        doc->storage->clearUndoRedo();
        return cash && bank;
    }
    // The parent is either another category's id or the number of a list, such as 4 for the
    // categories and 7 for the payees.
    int64_t category(const std::string& name, int64_t parent, bool favorite = false) {
        moxel::Category c;
        c.categoryName = name;
        c.setParentId(parent);
        c.favorite = favorite ? 1 : 0;
        return doc->categories->add(c);
    }
    // An expense from `source` (an income into Cash when source is 0).
    int64_t transaction(int32_t day, double amount, const std::string& description, int64_t source,
                        int64_t categoryId = 0, bool uncleared = false, double quantity = 1) {
        moxel::Transaction t;
        // Just one side is filled. Source bank with amount 30 gives 30 out of Bank and nothing in;
        // source 0 gives 30 into Cash.
        t.sourceAccountId = source;
        t.destinationAccountId = source ? 0 : cash;
        t.sourceAmount = source ? amount : 0;
        t.destinationAmount = source ? 0 : amount;
        t.date = moxel::DayTime{day, 0};
        t.description = description;
        t.categoryId = categoryId;
        t.assignQuantity(quantity);
        if (uncleared)
            t.state.status = moxel::kStatusUncleared;
        return doc->transactions->add(t);
    }
    void setFirstDayOfWeek(int day) {
        // Works on a copy of all settings and saves it whole, so the other settings keep their
        // values.
        moxel::DBSettings settings = *doc->settings->getDBSettings();
        settings.firstDayOfWeek = static_cast<uint8_t>(day);
        doc->settings->saveDBSettings(settings);
    }
    void setExcludeUncleared(bool on) {
        moxel::DBSettings settings = *doc->settings->getDBSettings();
        settings.excludeUncleared = on ? 1 : 0;
        doc->settings->saveDBSettings(settings);
    }
    size_t actions() const { return doc->storage->versionHistory().undoList().size(); }
};
