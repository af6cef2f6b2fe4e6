// A book above the parallel thresholds (lowered, so that a small book on two cores passes them)
// saved, loaded, imported and synchronised on several threads gives what one thread gives. CI
// runs these tests under ThreadSanitizer.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Category.h"
#include "base/Clock.h"
#include "book/DataBase.h"
#include "format/Threaded.h"
#include "format/ZlibStream.h"
#include "store/User.h"
#include "transactions/Transaction.h"

namespace moxel {
namespace {

constexpr int64_t kNoon20240315 = (19797LL * 86400 + 12 * 3600) * 10'000'000;

class ParallelBookTest : public ::testing::Test {
protected:
    ParallelBookTest() : clock(std::make_shared<FixedClock>(kNoon20240315)), scoped(clock) {
        User::useFastPasswordHashing(true);
        std::istringstream empty;
        book.open(empty, 0, "Administrator", "", "");
        fill(book, 300);
    }
    ~ParallelBookTest() override { User::useFastPasswordHashing(false); }

    // Accounts, categories and transactions, some changed and some removed: entries of one
    // version and of several.
    static void fill(DataBase& db, int n) {
        Storage& store = *db.storage;
        for (int i = 0; i < n; ++i) {
            Account account;
            account.accountName = "Account " + std::to_string(i);
            account.currencyId = 100000 + i % 3;
            const int64_t accountId = store.addEntry(account);
            Category category;
            category.categoryName = "Category " + std::to_string(i);
            category.setParentId(CategoryDirectory::kCategories);
            const int64_t categoryId = store.addEntry(category);
            Transaction t;
            t.date = DayTime(19700 + i % 90, 0);
            t.description = "Payment " + std::to_string(i);
            t.sourceAccountId = accountId;
            t.categoryId = categoryId;
            t.sourceAmount = t.destinationAmount = 10.0 + i;
            const int64_t transactionId = store.addEntry(t);
            if (i % 3 == 0) {
                auto live = store.getEntry(EntryType::kAccount, accountId);
                Account renamed = dynamic_cast<Account&>(*live);
                renamed.accountName += " (renamed)";
                store.updateEntry(renamed);
            }
            if (i % 7 == 0) store.removeEntry(EntryType::kTransaction, transactionId);
        }
    }

    static std::string body(const DataBase& db) {
        std::string out;
        db.storage->save(out);
        return out;
    }
    static std::string saved(DataBase& db, const format::Parallelism& parallelism) {
        db.parallelism = parallelism;
        std::ostringstream out;
        EXPECT_EQ(db.save(out), DbResult::Ok) << db.lastStatus().toString();
        return out.str();
    }
    // A copy of the book loaded from `file` with these thresholds.
    static std::unique_ptr<DataBase> loaded(const std::string& file,
                                            const format::Parallelism& parallelism) {
        auto db = std::make_unique<DataBase>(nullptr);
        db->parallelism = parallelism;
        std::istringstream in(file);
        EXPECT_EQ(db->load(in), DbResult::Ok) << db->lastStatus().toString();
        return db;
    }

    std::shared_ptr<FixedClock> clock;
    ScopedClock scoped;
    DataBase book{nullptr};
};

TEST_F(ParallelBookTest, SaveAndLoadOnSeveralThreadsGiveWhatOneThreadGives) {
    const std::string serialFile = saved(book, test::serial());
    const std::string threadedFile = saved(book, test::threadedEverywhere(2));
    const std::string expected = body(book);  // with the view state the last save stored
    EXPECT_EQ(threadedFile.substr(0, 32), serialFile.substr(0, 32));
    std::istringstream packed(threadedFile.substr(32));
    std::string inflated;
    ASSERT_TRUE(format::inflateBody(packed, inflated).ok());
    EXPECT_TRUE(inflated == expected);

    // On 5 cores, threads of their own also commit the inflater's pages and touch the entries'
    // memory ahead.
    for (unsigned cores : {2u, 3u, 5u}) {
        auto threaded = loaded(threadedFile, test::threadedEverywhere(cores));
        auto serial = loaded(serialFile, test::serial());
        EXPECT_TRUE(body(*threaded) == expected) << cores;
        EXPECT_EQ(threaded->accounts->list().size(), serial->accounts->list().size());
        EXPECT_EQ(threaded->storage->listAllEntries(EntryType::kTransaction).size(),
                  serial->storage->listAllEntries(EntryType::kTransaction).size());
    }
}

TEST_F(ParallelBookTest, ADamagedBookIsRefusedOnSeveralThreadsAsOnOne) {
    std::string file = saved(book, test::serial());
    file.resize(file.size() - 40);
    for (const auto& parallelism :
         {test::serial(), test::threadedEverywhere(2), test::threadedEverywhere(5)}) {
        DataBase db(nullptr);
        db.parallelism = parallelism;
        std::istringstream in(file);
        EXPECT_EQ(db.load(in), DbResult::DamagedBody);
        EXPECT_TRUE(db.storage->entries().empty());
    }
}

TEST_F(ParallelBookTest, ImportsAndSyncFilesOnSeveralThreads) {
    const std::string file = saved(book, test::threadedEverywhere(2));
    auto threaded = loaded(file, test::threadedEverywhere(2));
    auto serial = loaded(file, test::serial());
    for (DataBase* db : {threaded.get(), serial.get()}) {
        std::istringstream in(file);
        EXPECT_EQ(db->importSnapshot(in), DbResult::Ok);
        ASSERT_TRUE(db->setCurrentUser(FixedId::kAdministrator));
    }
    EXPECT_TRUE(body(*threaded) == body(*serial));

    // Another database's books merged, and a copy's many changes read back, on several threads.
    DataBase other(nullptr);
    std::istringstream empty;
    clock->advanceSeconds(5);
    other.open(empty, 0, "Administrator", "", "");
    fill(other, 200);
    const std::string theirs = saved(other, test::threadedEverywhere(3));
    fill(book, 100);
    book.parallelism = test::threadedEverywhere(3);
    std::ostringstream changes;
    ASSERT_EQ(book.writeSyncFile(changes), DbResult::Ok);
    for (DataBase* db : {threaded.get(), serial.get()}) {
        std::istringstream in(theirs);
        EXPECT_EQ(db->importDatabase(in, ""), DbResult::Ok) << db->lastStatus().toString();
        std::istringstream sync(changes.str());
        EXPECT_EQ(db->readSyncFile(sync), DbResult::Ok) << db->lastStatus().toString();
    }
    EXPECT_TRUE(body(*threaded) == body(*serial));
    EXPECT_EQ(threaded->accounts->list().size(), 1u + 300 + 100 + 1 + 200);
}

}  // namespace
}  // namespace moxel
