// The pickers' loaders on worker threads while the main thread changes the model under the
// store's exclusive lock, as every change path does: run under ThreadSanitizer in CI.

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "plans/Budgets.h"
#include "plans/Loans.h"
#include "services/Document.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"
#include "ui/pickers/PickerRows.h"

// Runs six reader threads, one for each of the five tree builders and one for the suggestions,
// while the main thread makes forty rounds of additions. The readers check only that a list's walk
// visits as many rows as its size says; the contents are checked once all of them have been
// joined.
class PickerLoadersTest : public QObject {
    Q_OBJECT

  private slots:
    void loadersReadWhileTheModelChanges() {
        QTemporaryDir dir;
        QFile empty(dir.filePath("template.txt"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.write("no database");
        // Closing the file flushes the text to disk before New() opens it by name.
        empty.close();
        auto doc = std::make_shared<TDocument>();
        QVERIFY(doc->New(empty.fileName()) == moxel::DbResult::Ok);
        doc->setCurrentUser(moxel::FixedId::kAdministrator);

        using Build = std::function<std::shared_ptr<moxel::Node>(const TDocument&)>;
        // Accounts appear twice because building them with computed balances and with balances
        // left out are separate cases.
        const std::vector<Build> builds = {
            [](const TDocument& d) {
                return PickerRows::Accounts(d, 0, moxel::Accounts::Balances::kComputed);
            },
            [](const TDocument& d) {
                return PickerRows::Accounts(d, 0, moxel::Accounts::Balances::kLeftOut);
            },
            [](const TDocument& d) { return PickerRows::Categories(d, 0); },
            [](const TDocument& d) { return d.loans->buildLoanRows(); },
            [](const TDocument& d) { return d.budgets->buildFilterRows(moxel::Favourites::kAll); },
        };
        std::vector<std::function<kit::SearchController::Loaded(int)>> loaders;
        for (const Build& build : builds) loaders.push_back(PickerRows::Loader(doc, build));
        loaders.push_back(PickerRows::SuggestionsLoader(doc));
        // These three are shared by all the threads without a lock, so they have to be atomic. The
        // readers only raise miscounted; a QVERIFY inside a reader would return from the lambda
        // alone and let the test go on.
        std::atomic<bool> stop = false;
        std::atomic<int> loads = 0;
        std::atomic<bool> miscounted = false;
        std::vector<std::thread> readers;
        // Each thread gets its own copy of the loader, while the flags are captured by reference
        // and must outlive the threads.
        for (const auto& each : loaders)
            readers.emplace_back([&stop, &loads, &miscounted, loader = each] {
                while (!stop) {
                    const kit::SearchController::Loaded loaded = loader(0);
                    // A list is walked with no lock held, as a match on a worker walks it.
                    size_t walked = 0;
                    // walk may be empty; walked then stays 0, and the size must be 0 as well.
                    if (loaded.list.walk)
                        loaded.list.walk([&walked](const moxel::Node&) { ++walked; });
                    if (walked != loaded.list.size)
                        miscounted = true;
                    // Only loads that bring a tree are counted, and the main thread waits for
                    // fifty of them.
                    if (loaded.tree)
                        ++loads;
                    // The store's lock lets readers in ahead of a waiting writer: readers that
                    // always overlap would keep the changes out, so each leaves a gap.
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
        // Every change takes the store's write lock itself.
        for (int i = 0; i < 40; ++i) {
            moxel::Account a;
            a.accountName = "Account " + std::to_string(i);
            // The ids of the new account and category go into this round's transaction, so readers
            // meet transactions that point at entries added moments before.
            const int64_t account = doc->accounts->add(a);
            const int64_t category = doc->categories->create("Category " + std::to_string(i),
                                                             moxel::CategoryDirectory::kCategories);
            moxel::Loan loan;
            loan.title = "Loan " + std::to_string(i);
            doc->storage->addEntry(loan);
            moxel::FiltersSet set;
            set.title = "Set " + std::to_string(i);
            doc->budgets->addFiltersSet(set);
            moxel::Transaction t;
            t.description = "Bought " + std::to_string(i);
            t.categoryId = category;
            t.sourceAccountId = account;
            t.sourceAmount = t.destinationAmount = 1;
            QVERIFY(doc->transactions->add(t) != 0);
        }
        while (loads < 50) std::this_thread::yield();
        // Reached only after fifty counted loads, so forty quick rounds cannot end the test before
        // the readers have done real work.
        stop = true;
        // After the joins miscounted can no longer change, and no thread still refers to the local
        // variables.
        for (std::thread& reader : readers) reader.join();
        QVERIFY(!miscounted);

        // The rows below are built directly and not through a loader, so the test itself holds the
        // read lock until it returns.
        const auto lock = doc->storage->readLock();
        QCOMPARE(doc->loans->buildLoanRows()->children.size(), size_t{40});
        // The descriptions run from "Bought 0" to "Bought 39", all different, so each one gives
        // its own suggestion.
        QCOMPARE(doc->transactions->buildDescriptionSuggestions()->size(), size_t{40});
        // At least forty, so categories beyond those added here do not fail the check.
        QVERIFY(
            PickerRows::Categories(*doc, moxel::CategoryDirectory::kCategories)->children.size() >=
            40);
    }
};

QTEST_MAIN(PickerLoadersTest)
#include "PickerLoadersTest.moc"
