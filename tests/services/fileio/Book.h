#pragma once

// A small open database for the readers and writers: the administrator logged in, a pinned
// clock, accounts and categories made by name.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "DatePattern.h"
#include "ImportRecord.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "base/Clock.h"
#include "base/FilterItem.h"
#include "book/DataBase.h"
#include "store/User.h"
#include "transactions/Import.h"
#include "transactions/Split.h"
#include "transactions/Splits.h"
#include "transactions/Transaction.h"
#include "transactions/TransactionRow.h"
#include "transactions/Transactions.h"

namespace moxel::test {

// 2024-03-15 12:00:00 UTC.
constexpr int64_t kTestNowSeconds = 1'710'504'000;
constexpr int64_t kFirstCurrency = 100000;

// The class-library date-time of a calendar day (month 1-12).
inline TDateTime dateOf(int year, int month, int day) {
    return DayTime::fromDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month - 1),
                             static_cast<uint16_t>(day))
               .days +
           static_cast<TDateTime>(DayTime::kDateTimeOffset);
}

// Pins "now" for the lifetime of a test.
struct PinnedClock {
    PinnedClock()
        : clock(std::make_shared<FixedClock>(kTestNowSeconds * FixedClock::kTicksPerSecond)),
          scoped(clock) {}
    std::shared_ptr<FixedClock> clock;
    ScopedClock scoped;
};

struct Book : PinnedClock {
    Book() {
        User::useFastPasswordHashing(true);
        std::istringstream empty;
        EXPECT_EQ(db.open(empty, 0, "Administrator", "Custom 1", "Custom 2"), DbResult::Ok);
    }
    ~Book() { User::useFastPasswordHashing(false); }

    int64_t account(const std::string& name, int64_t currency = kFirstCurrency) {
        Account a;
        a.accountName = name;
        a.currencyId = currency;
        const int64_t id = db.accounts->add(a);
        EXPECT_NE(id, 0) << name;
        return id;
    }
    // Finds or stores every level of the path in the directory.
    int64_t category(const std::string& path, int64_t directory = CategoryDirectory::kCategories) {
        int64_t parent = directory;
        size_t start = 0;
        for (;;) {
            const size_t colon = path.find(':', start);
            const std::string name =
                path.substr(start, colon == std::string::npos ? colon : colon - start);
            int64_t found = 0;
            for (const auto& child : db.categories->children(parent)) {
                if (child->categoryName == name)
                    found = child->id();
            }
            parent = found != 0 ? found : db.categories->create(name, parent);
            if (colon == std::string::npos)
                return parent;
            start = colon + 1;
        }
    }
    std::string path(int64_t id) { return db.categories->path(id, ":"); }

    // A transaction dated at midnight of the day (month 1-12): out of `from`, into `to`.
    static Transaction transaction(int year, int month, int day, int64_t from, double out,
                                   int64_t to, double in) {
        Transaction t;
        t.date =
            DayTime(DayTime::fromDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month - 1),
                                      static_cast<uint16_t>(day))
                        .days,
                    0);
        t.sourceAccountId = from;
        t.sourceAmount = out;
        t.destinationAccountId = to;
        t.destinationAmount = in;
        return t;
    }
    int64_t add(Transaction t) {
        const int64_t id = db.transactions->add(t);
        EXPECT_NE(id, 0);
        return id;
    }
    // A split of the account with the members, stored with the split's id.
    int64_t addSplit(int64_t account, const std::string& description,
                     std::vector<Transaction> members) {
        Split header;
        header.accountId = account;
        header.description = description;
        header.date = members.front().date;
        const int64_t id = db.splits->add(header);
        EXPECT_NE(id, 0);
        for (auto& member : members) {
            member.setSplitId(id);
            add(member);
        }
        return id;
    }
    // The account's register over the years 2000 to 2030.
    std::vector<TransactionRow> registerOf(int64_t account) {
        return db.transactions->query(kFirstCurrency, DayTime::fromDate(2000, 0, 1).days,
                                      DayTime::fromDate(2030, 0, 1).days,
                                      {FilterItem(account, FilterKind::kAccount)}, Transactions::Placement::kByDate);
    }
    Import& importer() { return *db.importer; }

    DataBase db{nullptr};
};

}  // namespace moxel::test
