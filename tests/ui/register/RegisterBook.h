/*
 * Builds a temporary book with fixed accounts and classifiers and turns its transactions into the
 * row tree that a register shows. Construction fills in the ids in dependency order and empties
 * the undo list. A test then adds transactions, clears the undo list again if it wants to count
 * from zero, and compares actions() afterwards. The rows are a snapshot: rows() reads the document
 * once, and reload() hands a frame a fresh set after a change.
 */
#pragma once

// A small book for the register's tests, and the rows a host hands the register: two accounts,
// a category tree, payees, transactions and a split, all on a few days of one month.

#include <QTest>
#include <memory>

#include "../NewBook.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "rows/RowCells.h"
#include "services/Document.h"
#include "services/RowFilter.h"
#include "services/TempHome.h"
#include "store/Storage.h"
#include "store/VersionHistory.h"
#include "transactions/Split.h"
#include "transactions/Splits.h"
#include "transactions/Transactions.h"
#include "ui/register/TransactionsFrame.h"

struct RegisterBook {
    static constexpr int32_t kDay = 20000;  // 2024-10-04
    // Declared before doc, so it is constructed before HOME is read and outlives the document on
    // destruction.
    TempHome home;
    std::shared_ptr<TDocument> doc = newBook(qEnvironmentVariable("HOME"));
    int64_t currency = 0, cash = 0, bank = 0, food = 0, fruit = 0, salary = 0, shop = 0, market = 0,
            anna = 0, project = 0;

    RegisterBook() {
        // Without a document the ids keep their zeros; a test's init() checks doc before going on.
        if (!doc)
            return;
        // Taken before the accounts are made, because account() copies it into each one. front()
        // needs at least one currency in the new book.
        currency = doc->storage->listAllEntries(moxel::EntryType::kCurrency).front()->id();
        cash = account("Cash");
        bank = account("Bank");
        food = classifier("Food", 4);
        // Food has to exist first, since its id is the parent here.
        fruit = classifier("Fruit", food);
        salary = classifier("Salary", 4);
        shop = classifier("Shop", 7);
        market = classifier("Market", 7);
        anna = classifier("Anna", 6);
        project = classifier("House", 11);
        doc->storage->clearUndoRedo();
    }
    int64_t account(const char* name) {
        moxel::Account a;
        a.accountName = name;
        a.currencyId = currency;
        return doc->accounts->add(a);
    }
    int64_t classifier(const char* name, int64_t parent) {
        moxel::Category c;
        c.categoryName = name;
        c.setParentId(parent);
        return doc->categories->add(c);
    }
    // An expense (or income with `income`) of the cash account.
    int64_t add(const char* description, double amount, int32_t day, int64_t category = 0,
                bool income = false, uint8_t status = moxel::kStatusCleared, double quantity = 0) {
        moxel::Transaction t;
        t.description = description;
        if (quantity > 0)
            t.setQuantity(quantity);
        (income ? t.destinationAccountId : t.sourceAccountId) = cash;
        (income ? t.destinationAmount : t.sourceAmount) = amount;
        // 3,600,000 ms is one hour past midnight, a time of day the drop test expects to survive a
        // change of day.
        t.date = moxel::DayTime{day, 3600000};
        t.categoryId = category;
        t.state.status = status;
        return doc->transactions->add(t);
    }
    size_t actions() const { return doc->storage->versionHistory().undoList().size(); }

    // What a host does on every reload: rows of the month, cells of the visible columns.
    std::shared_ptr<moxel::Node> rows(const std::set<int>& tags, int64_t grouping = 0) {
        auto root = doc->transactions->buildViewRows(
            kDay - 10, kDay + 10, grouping, currency, {}, moxel::IncomeAndExpenses::kCombined,
            moxel::Transactions::TransferRows::kWithOthers,
            moxel::Transactions::DescriptionRows::kFlat, moxel::Transactions::Placement::kByDate);
        moxel::RowCells::Fill(*root, tags, doc->storage,
                              {doc->settings, doc->currencies, doc->accounts, doc->categories},
                              currency);
        Utils::FilterRowsByText(*root, QString(), 0, moxel::Favourites::kAll);
        doc->transactions->fillRowCells(root, currency);
        return root;
    }
    // The visible columns are asked for at the moment of the call, so show or hide columns before
    // it.
    void reload(TFrameTransactions& frame, int64_t grouping = 0) {
        frame.SetNodeList(rows(frame.GetVisibleColumnTags(), grouping), currency);
    }
};
