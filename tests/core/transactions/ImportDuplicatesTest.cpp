// The import preview's duplicates, found through the account index by day and amount, against
// the listing of the whole period that they were found in before: the same rows marked, on
// books and imports drawn at random from the cases that decide a match (tolerances, pairing,
// rights, removed and moved transactions, occurrences of the schedule, rows without accounts).

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "ModelStore.h"
#include "store/AccessRights.h"
#include "transactions/ImportPreview.h"

namespace moxel {
namespace {

constexpr int64_t kClerk = 700;

// Whether the books' transaction e is the imported row r's twin, by the rules of the preview,
// written out once more.
bool twins(const std::set<int32_t>& tags, const Transaction& r, const Transaction& e) {
    const auto has = [&](int32_t tag) { return tags.count(tag) != 0; };
    const auto same = [](double a, double b) {
        return a == b ||
               (a * b >= 0.0 && std::fabs(a - b) < 1e-13 * std::max(std::fabs(a), std::fabs(b)));
    };
    // A field the row leaves empty matches any.
    const auto differ = [](const auto& imported, const auto& books) {
        return imported != std::decay_t<decltype(imported)>{} && imported != books;
    };
    if (r.date.days != e.date.days || r.sourceAccountId != e.sourceAccountId ||
        r.destinationAccountId != e.destinationAccountId)
        return false;
    if ((r.sourceAccountId != 0 && !same(r.sourceAmount, e.sourceAmount)) ||
        (r.destinationAccountId != 0 && !same(r.destinationAmount, e.destinationAmount)))
        return false;
    const uint32_t gap = r.date.ms > e.date.ms ? r.date.ms - e.date.ms : e.date.ms - r.date.ms;
    return !(has(429) && gap > 60'000) && !(has(406) && r.categoryId != e.categoryId) &&
           !(has(407) && differ(r.familyMemberId(), e.familyMemberId())) &&
           !(has(419) && differ(r.payeeId, e.payeeId)) &&
           !(has(427) && differ(r.projectId(), e.projectId())) &&
           !(has(629) && r.alternativeDate().days != e.alternativeDate().days) &&
           !(has(625) && r.amortization() != e.amortization()) &&
           !(has(9) && differ(r.description.str(), e.description.str())) &&
           !(has(405) && differ(r.comment(), e.comment())) &&
           !(has(16007) && differ(r.customField1(), e.customField1())) &&
           !(has(16009) && differ(r.customField2(), e.customField2()));
}

class ImportDuplicates : public ::testing::TestWithParam<uint32_t> {
  protected:
    ImportDuplicates() {
        cash = m.accounts->add(test::ModelStore::account("Cash"));
        bank = m.accounts->add(test::ModelStore::account("Bank"));
        Account hidden = test::ModelStore::account("Hidden");
        hidden.setAccessRow(kClerk, test::row(0, 0, 0, 0, 0));
        this->hidden = m.accounts->add(hidden);
        clerk = m.storedUser(kClerk, Permission::kAll, test::row(1, 1, 1, 1, 1));
    }

    // The marks as the preview sets them, and whether IsDuplicate finds a twin for each row.
    struct Marks {
        std::vector<int> skipped;
        std::vector<bool> twinned;
        friend bool operator==(const Marks&, const Marks&) = default;
    };
    Marks found(const std::vector<Transaction>& imported) {
        ImportPreview preview(imported);
        Marks marks;
        const auto lock = m.store->readLock();
        EXPECT_TRUE(preview.detectDuplicates(*m.transactions));
        for (const auto& row : preview.rows()) {
            marks.skipped.push_back(row->unchecked);
            marks.twinned.push_back(preview.IsDuplicate(*row));
        }
        return marks;
    }
    // The same from a listing of every transaction of the imported days, met in its order.
    Marks listed(const std::vector<Transaction>& imported) {
        const std::set<int32_t> tags = ImportPreview(imported).presentTags();
        int32_t low = DayTime::today(), high = low;
        for (const Transaction& t : imported) {
            low = std::min(low, t.date.days);
            high = std::max(high, t.date.days);
        }
        const auto lock = m.store->readLock();
        const auto books = m.transactions->readPeriod(low, high, Transactions::Placement::kByDate);
        std::vector<bool> paired(books.size());
        Marks marks;
        for (const Transaction& r : imported) {
            bool skipped = false, twinned = false;
            for (size_t e = 0; e < books.size(); ++e) {
                if (!twins(tags, r, *books[e]))
                    continue;
                twinned = true;
                if (!skipped && !paired[e])
                    skipped = paired[e] = true;
            }
            marks.skipped.push_back(skipped ? 1 : 0);
            marks.twinned.push_back(twinned);
        }
        return marks;
    }

    test::ModelStore m;
    int64_t cash = 0, bank = 0, hidden = 0;
    User clerk;
};

// A book of a few hundred transactions on five days around today, some removed, some moved to
// another day, a daily schedule ahead; an import of copies of them and of the schedule's
// occurrences, each changed in one of the ways that decide a match, and of rows of its own.
TEST_P(ImportDuplicates, TheIndexFindsWhatTheListingFound) {
    std::mt19937 random(GetParam());
    const auto pick = [&](auto&& choices) { return choices[random() % std::size(choices)]; };
    const int32_t today = DayTime::today();
    const std::pair<int64_t, int64_t> sides[] = {
        {cash, 0}, {0, cash}, {cash, bank}, {bank, cash}, {hidden, 0}, {bank, hidden}, {0, 0}};
    const double amounts[] = {0.0, 5.0, 12.5, 20.0, 20.0, 20.0, 100.0, -3.0};
    const uint32_t times[] = {0, 36'000'000, 36'060'000, 36'060'001};
    const char* names[] = {"", "Coffee", "coffee", "Rent"};
    const auto draw = [&] {
        Transaction t;
        const auto [source, destination] = pick(sides);
        t.sourceAccountId = source;
        t.destinationAccountId = destination;
        t.sourceAmount = pick(amounts);
        t.destinationAmount = random() % 4 == 0 ? pick(amounts) : t.sourceAmount;
        t.date = DayTime(today - 2 + static_cast<int32_t>(random() % 5), pick(times));
        t.description = pick(names);
        t.payeeId = pick(std::array<int64_t, 3>{0, 42, 43});
        t.categoryId = random() % 3 == 0 ? 7 : 0;
        if (random() % 5 == 0)
            t.setComment("x");
        return t;
    };
    std::vector<Transaction> books;
    for (int i = 0; i < 300; ++i) {
        Transaction t = draw();
        t.setId(m.transactions->add(t));
        if (t.id() == 0)
            continue;
        if (i % 17 == 0) {
            ASSERT_TRUE(m.transactions->remove(t.id()));
        } else if (i % 13 == 0) {
            Transaction moved = m.transactions->get(t.id());
            moved.date.days += 1;
            ASSERT_TRUE(m.transactions->update(moved));
        }
        books.push_back(m.transactions->get(t.id()));
    }
    ASSERT_GT(books.size(), 200u);
    Schedule daily;
    daily.kind = kScheduleDaily;
    daily.dayNumber = 1;
    daily.start = today + 1;
    Transaction planned;
    planned.sourceAccountId = cash;
    planned.sourceAmount = 20.0;
    planned.description = "Coffee";
    planned.date = DayTime(today + 1, 0);
    ASSERT_NE(m.transactions->addTemplate(planned, daily), 0);

    // Each change of a copy keeps or breaks the match; which one it does is the reference's
    // business.
    const std::function<void(Transaction&)> changes[] = {
        [](Transaction&) {},
        [](Transaction&) {},
        [](Transaction& t) { t.sourceAmount *= 1 + 5e-14; },
        [](Transaction& t) { t.sourceAmount *= 1 + 3e-13; },
        [](Transaction& t) { t.destinationAmount = -t.destinationAmount; },
        [](Transaction& t) { t.sourceAmount = std::numeric_limits<double>::quiet_NaN(); },
        [](Transaction& t) { t.date.ms += 60'000; },
        [](Transaction& t) { t.date.ms += 60'001; },
        [](Transaction& t) { t.payeeId = 0; },
        [](Transaction& t) { t.description = ""; },
        [](Transaction& t) { t.description = "coffee"; },
        [](Transaction& t) { t.categoryId = 7; },
        [&](Transaction& t) { t.sourceAccountId = t.sourceAccountId == cash ? bank : cash; },
    };
    std::vector<Transaction> imported;
    for (int i = 0; i < 250; ++i) {
        Transaction t = random() % 5 == 0 ? draw() : pick(books);
        if (random() % 6 == 0) {
            t = planned;
            t.date.days = today + 1 + static_cast<int32_t>(random() % 4);
        }
        pick(changes)(t);
        t.setId(0);
        imported.push_back(t);
        // A statement that holds a payment twice.
        if (random() % 8 == 0)
            imported.push_back(t);
    }
    for (const bool asClerk : {false, true}) {
        SCOPED_TRACE(asClerk ? "as a clerk who may not see one account" : "as the administrator");
        if (asClerk)
            m.logIn(clerk);
        const Marks reference = listed(imported);
        EXPECT_EQ(found(imported), reference);
        // Something of each kind was met.
        EXPECT_GT(std::count(reference.skipped.begin(), reference.skipped.end(), 1), 20);
        EXPECT_GT(std::count(reference.twinned.begin(), reference.twinned.end(), true),
                  std::count(reference.skipped.begin(), reference.skipped.end(), 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ImportDuplicates, ::testing::Range(1u, 13u));

class ImportDuplicatesRead : public ImportDuplicates {};

// The books' transactions of the imported days are read through the index: a large book is not
// listed. Stopped, the detection ends before it has compared every row and says so.
TEST_F(ImportDuplicatesRead, TheBookIsNotListedAndAStopEndsTheComparing) {
    const int32_t today = DayTime::today();
    std::vector<Transaction> imported;
    for (int i = 0; i < 5000; ++i) {
        Transaction t;
        t.sourceAccountId = cash;
        t.sourceAmount = 1 + i % 50;
        t.date = DayTime(today - i % 30, 0);
        if (i % 2 == 0) {
            ASSERT_NE(m.transactions->add(t), 0);
        }
        imported.push_back(t);
    }
    ImportPreview preview(imported);
    const auto lock = m.store->readLock();
    const uint64_t listed = m.store->entriesListed();
    std::atomic<size_t> compared{0};
    ASSERT_TRUE(preview.detectDuplicates(*m.transactions, {&compared, nullptr}));
    EXPECT_LT(m.store->entriesListed() - listed, imported.size() / 2);
    EXPECT_EQ(compared.load(), imported.size());
    EXPECT_EQ(preview.checkedCount(), imported.size() / 2);

    const std::atomic<bool> stop{true};
    compared = 0;
    EXPECT_FALSE(preview.detectDuplicates(*m.transactions, {&compared, &stop}));
    EXPECT_LT(compared.load(), imported.size());
    // The copies of the kept rows stop likewise.
    EXPECT_TRUE(preview.kept({&compared, &stop}).empty());
    EXPECT_EQ(preview.kept({&compared, nullptr}).size(), preview.checkedCount());
    EXPECT_EQ(compared.load(), imported.size());
}

}  // namespace
}  // namespace moxel
