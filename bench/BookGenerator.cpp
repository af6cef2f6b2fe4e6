/*
 * Fills an opened database with a synthetic book drawn from seeded random numbers; only the dates
 * move along with today. Accounts, categories and payees are stored first, because the
 * transactions refer to them by the ids the store returns, and a split group is likewise stored
 * just before its first member. All entries are written for the user acting at the start, while
 * the store is switched to read-only.
 */
#include "BookGenerator.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "accounts/Account.h"
#include "accounts/Category.h"
#include "book/DataBase.h"
#include "store/BookLock.h"
#include "transactions/Split.h"
#include "transactions/Transaction.h"

namespace moxel {

namespace {

// The benchmarks ask for periods that end today ("the last year", "the last 30 days"): a book
// that ended on a fixed day would leave those periods empty as the calendar moves on. The last
// transaction falls on today.
int32_t endDay() {
    // One past the last day: the offsets in generateBook stop at days - 1, so the latest date is
    // end - 1, today.
    return DayTime::today() + 1;
}

// What a statement line of a card payment starts with.
constexpr const char* kMerchants[] = {"Grocery market", "Fuel station", "Pharmacy",   "Book shop",
                                      "Hardware store", "Bakery",       "Restaurant", "Cinema",
                                      "Railway",        "Online shop"};

// The benchmarks run with the watchdog of the book's lock on, as the tests do, unless the
// environment says otherwise: a write that waits long for the readers says where they are.
[[maybe_unused]] const bool lockWatched = [] {
    constexpr double kWatchMs = 20.0;
    // Being set is what counts, whatever the value: even MOXEL_LOCK_WATCH=0 skips the call.
    if (!std::getenv("MOXEL_LOCK_WATCH"))
        BookLock::watch(kWatchMs);
    return true;
}();

}  // namespace

void generateBook(DataBase& db, const BookSpec& shape) {
    Storage& store = *db.storage;
    const int32_t end = endDay();
    // Each pick advances this one sequence, so adding, dropping or reordering a draw changes the
    // data after it for the same seed.
    std::mt19937_64 random(shape.seed);
    // A sequence of its own: asking for uncleared transactions leaves the amounts, accounts and
    // descriptions as they were.
    std::mt19937_64 statuses(shape.seed ^ 0x5DEECE66DULL);
    auto pick = [&random](int64_t n) {
        return static_cast<int64_t>(random() % static_cast<uint64_t>(n));
    };
    const bool readOnly = store.isReadOnly();
    store.setReadOnly(true);  // no pending changes for a book that stands for a loaded file
    store.clearUndoRedo();
    const auto author = store.actingUser();

    std::vector<int64_t> accounts;
    for (int i = 0; i < shape.accounts; ++i) {
        Account account;
        account.accountName = "Account " + std::to_string(i + 1);
        // Currencies are taken in turn: with 5 of them, index 7 gets the first id + 2. The max
        // avoids a remainder by zero.
        account.currencyId = kFirstBuiltInCurrencyId + i % std::max(1, shape.currencies);
        // Opens before the first transaction, which falls on end - days: one day before when days
        // is set, else one day per year, as 366 here stands against 365 below.
        account.openingDate =
            DayTime(shape.days > 0 ? end - shape.days - 1 : end - 366 * shape.years, 0);
        accounts.push_back(store.addEntryAs(account, author, 0, 0, Storage::Rights::kForced));
    }
    std::vector<int64_t> categories;
    for (int i = 0; i < shape.categories; ++i) {
        Category category;
        category.categoryName = "Category " + std::to_string(i + 1);
        // Every fifth one is a top-level category; the others hang below the last top one.
        category.setParentId(i % 5 == 0 ? CategoryDirectory::kCategories : categories[i - i % 5]);
        categories.push_back(store.addEntryAs(category, author, 0, 0, Storage::Rights::kForced));
    }
    std::vector<int64_t> payees;
    for (int i = 0; i < shape.payees; ++i) {
        Category payee;
        payee.categoryName = "Payee " + std::to_string(i + 1);
        payee.setParentId(CategoryDirectory::kPayees);
        payees.push_back(store.addEntryAs(payee, author, 0, 0, Storage::Rights::kForced));
    }

    const int32_t days = shape.days > 0 ? shape.days : 365 * shape.years;
    // The distance between group starts is at least a group's size, so groups never overlap. 10
    // transactions with 5 splits of 3 give max(3, 2) = 3: groups start at 0, 3, 6 and 9, four
    // instead of five, the last with one member.
    const int64_t splitStride =
        shape.splits > 0 ? std::max<int64_t>(shape.splitMembers, shape.transactions / shape.splits)
                         : 0;
    int64_t splitsMade = 0;
    int64_t splitId = 0;
    int32_t splitDay = 0;
    int membersLeft = 0;
    for (int64_t i = 0; i < shape.transactions; ++i) {
        Transaction t;
        // Days rise evenly with i: of 100,000 transactions over 1,825 days, i = 50,000 falls on
        // end - 913. The time is random, so transactions of one day are not in order of time.
        t.date = DayTime(end - days + static_cast<int32_t>(i * days / shape.transactions),
                         static_cast<uint32_t>(pick(86'400) * 1000));
        if (shape.descriptions > 0)
            t.description = "Payment " + std::to_string(pick(shape.descriptions));
        else
            t.description = std::string(kMerchants[pick(std::size(kMerchants))]) + " card " +
                            std::to_string(1000 + pick(9000)) + " ref " +
                            std::to_string(100'000'000 + i * 7919 % 900'000'000);
        const double amount = static_cast<double>(pick(1'000'000)) / 100.0;
        // Of ten equal chances, seven are money out, two money in and one a transfer, which gets
        // no category.
        const int64_t kind = pick(10);
        const int64_t account = accounts.empty() ? 0 : accounts[pick(accounts.size())];
        if (kind < 7) {
            t.sourceAccountId = account;
            t.sourceAmount = amount;
            t.destinationAmount = amount;
        } else if (kind < 9) {
            t.destinationAccountId = account;
            t.sourceAmount = amount;
            t.destinationAmount = amount;
        } else {
            t.sourceAccountId = account;
            t.destinationAccountId = accounts[pick(accounts.size())];
            t.sourceAmount = amount;
            t.destinationAmount = amount;
        }
        if (!categories.empty() && kind < 9)
            t.categoryId = categories[pick(categories.size())];
        if (!payees.empty())
            t.payeeId = payees[pick(payees.size())];
        if (splitStride != 0 && i % splitStride == 0 && splitsMade < shape.splits) {
            Split split;
            split.description = "Split " + std::to_string(++splitsMade);
            split.date = t.date;
            split.accountId = account;
            splitId = store.addEntryAs(split, author, 0, 0, Storage::Rights::kForced);
            splitDay = t.date.days;
            membersLeft = shape.splitMembers;
        }
        if (membersLeft > 0) {
            t.setSplitId(splitId);
            // A group can run past a day's end; its later members are pulled back to the split's
            // day and keep their own time.
            t.date.days = splitDay;
            --membersLeft;
        } else if (shape.unclearedPercent > 0 &&
                   statuses() % 100 < static_cast<uint64_t>(shape.unclearedPercent)) {
            t.state.status = kStatusUncleared;
        }
        store.addEntryAs(t, author, 0, 0, Storage::Rights::kForced);
    }
    store.setReadOnly(readOnly);
}

BookSpec largeBookShape(int argc, char** argv) {
    BookSpec shape;
    shape.transactions = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    shape.accounts = argc > 2 ? std::atoi(argv[2]) : 50;
    shape.years = argc > 3 ? std::atoi(argv[3]) : 10;
    return shape;
}

std::unique_ptr<DataBase> makeBook(const BookSpec& shape) {
    auto db = std::make_unique<DataBase>(nullptr);
    std::istringstream empty;
    // Has to precede generateBook, which writes through the storage as its acting user.
    db->open(empty, 0, "Administrator", "Custom field #1", "Custom field #2");
    generateBook(*db, shape);
    return db;
}

}  // namespace moxel
