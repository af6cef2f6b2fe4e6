/*
 * Builds a throwaway document under a temporary home and hands tests the ids of the entries it
 * seeds. open() must come first, since every helper goes through doc, and close() ends the test by
 * tearing down in the reverse order. The seeding calls clear the undo history behind them, so
 * undoSteps() counts only what the test itself did. sets() and parts() read the stored state back,
 * so a test can compare it with what a window shows.
 */
#pragma once

// A new book in a home of its own for the saved-filter windows' tests: two accounts, a category,
// a payee and a saved filter or two of the test's own making.

#include <QTest>
#include <memory>

#include "../NewBook.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/FiltersSet.h"
#include "kit/MessageBox.h"
#include "kit/NotificationCenter.h"
#include "kit/TestMode.h"
#include "kit/Worker.h"
#include "plans/Budgets.h"
#include "services/Document.h"
#include "services/TempHome.h"
#include "store/VersionHistory.h"
#include "ui/common/ResourcesForm.h"

struct FiltersBook {
    std::unique_ptr<TempHome> home;
    std::shared_ptr<TDocument> doc;
    int64_t currency = 0, cash = 0, bank = 0, food = 0, shop = 0;

    void open() {
        kit::setTestMode(true);
        kit::NotificationCenter::instance().reset();
        home = std::make_unique<TempHome>();
        // HOME is read only after TempHome exists, so the book lands in the temporary folder.
        doc = newBook(qEnvironmentVariable("HOME"));
        QVERIFY(doc);
        currency = doc->storage->listAllEntries(moxel::EntryType::kCurrency).front()->id();
        cash = account("Cash");
        bank = account("Bank");
        food = classifier("Food", 4);
        shop = classifier("Shop", 7);
        QVERIFY(cash && bank && food && shop);
        doc->storage->clearUndoRedo();
    }
    void close() {
        // Background work and posted events are let finish while the document still exists; only
        // then may doc go, and the home after it.
        QVERIFY(kit::Worker::waitForIdle(5000));
        QCoreApplication::processEvents();
        doc.reset();
        home.reset();
        QVERIFY2(kit::takeUnansweredDialogs().isEmpty(), "a dialog was left unanswered");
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
    int64_t saved(const char* name, moxel::FilterList filters, bool favourite = false,
                  const char* comment = "") {
        moxel::FiltersSet set;
        set.title = name;
        set.comment = comment;
        set.filters = std::move(filters);
        set.flags[moxel::FiltersSet::kFavouriteByte] = favourite ? 1 : 0;
        const int64_t id = doc->budgets->addFiltersSet(set);
        // Creating a set is an undoable step, so it is wiped here. Its change part is not taken
        // back, which is why tests compare parts() with a count taken beforehand.
        doc->storage->clearUndoRedo();
        return id;
    }
    size_t undoSteps() const { return doc->storage->versionHistory().undoList().size(); }
    // The change parts written so far.
    int parts() const { return static_cast<int>(doc->ListSyncParts().size()); }
    std::vector<std::shared_ptr<moxel::FiltersSet>> sets() const {
        return moxel::listFiltersSets(*doc->storage);
    }
};
