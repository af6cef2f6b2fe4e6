#pragma once

// A small book for the import dialogs' tests: Cash and Bank in the book's currency, Card in a
// second one, a category and a payee; files written into the test's home.

#include <QDir>
#include <QFile>
#include <memory>

#include "../NewBook.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "accounts/Currencies.h"
#include "accounts/Currency.h"
#include "kit/NotificationCenter.h"
#include "kit/TestMode.h"
#include "services/Document.h"
#include "services/TempHome.h"
#include "store/Storage.h"
#include "store/VersionHistory.h"
#include "transactions/Transactions.h"

struct ImportBook {
    TempHome home;
    std::shared_ptr<TDocument> doc = newBook(qEnvironmentVariable("HOME"));
    int64_t currency = 0, dollar = 0, cash = 0, bank = 0, card = 0, food = 0;

    ImportBook() {
        if (!doc)
            return;
        currency = doc->storage->listAllEntries(moxel::EntryType::kCurrency).front()->id();
        moxel::Currency usd;
        usd.code = "USD";
        usd.displayName = "Dollar";
        dollar = doc->currencies->add(usd);
        cash = account("Cash", currency);
        bank = account("Bank", currency);
        card = account("Card", dollar);
        moxel::Category c;
        c.categoryName = "Food";
        c.setParentId(moxel::CategoryDirectory::kCategories);
        food = doc->categories->add(c);
        doc->storage->clearUndoRedo();
    }
    // The book of the next test of a window: the kit in test mode, no notification handler left
    // from the test before.
    static std::unique_ptr<ImportBook> forNextTest() {
        kit::setTestMode(true);
        kit::NotificationCenter::instance().reset();
        return std::make_unique<ImportBook>();
    }
    int64_t account(const char* name, int64_t currencyId) {
        moxel::Account a;
        a.accountName = name;
        a.currencyId = currencyId;
        return doc->accounts->add(a);
    }
    QString write(const QString& name, const QByteArray& bytes) const {
        const QString path = QDir(qEnvironmentVariable("HOME")).filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return path;
    }
    size_t actions() const { return doc->storage->versionHistory().undoList().size(); }
    std::vector<moxel::Transaction> stored() const {
        std::vector<moxel::Transaction> list;
        for (const auto& e : doc->storage->listAllEntries(moxel::EntryType::kTransaction))
            if (auto t = std::dynamic_pointer_cast<moxel::Transaction>(e);
                t && t->status() != moxel::Status::kRemoved)
                list.push_back(*t);
        return list;
    }
};
