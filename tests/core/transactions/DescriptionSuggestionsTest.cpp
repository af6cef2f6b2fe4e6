#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>

#include "QueryStore.h"

namespace moxel {
namespace {

using test::QueryStore;

struct Suggestion {
    int64_t kind;
    int64_t id;
    std::string name;
    int64_t categoryId;
    friend bool operator==(const Suggestion&, const Suggestion&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Suggestion& s) {
        return out << "{" << s.kind << " " << s.id << " " << s.name << " " << s.categoryId << "}";
    }
};

class DescriptionSuggestions : public ::testing::Test {
  protected:
    DescriptionSuggestions() {
        a = m.addAccount("A");
        b = m.addAccount("B");
        Account closed = QueryStore::account("Closed");
        closed.flags.closed = 1;  // not shown: the user does not show closed accounts
        hidden = m.accounts->add(closed);
        x = m.addCategory("X");
        y = m.addCategory("Y");
    }

    int64_t put(int64_t source, int64_t destination, const std::string& text,
                int64_t category = 0) {
        Transaction t = QueryStore::movement(source, destination, 1.0, QueryStore::kToday);
        t.description = text;
        t.categoryId = category;
        return m.put(t);
    }

    static std::vector<Suggestion> rowsOf(const SuggestionList& list) {
        std::vector<Suggestion> rows;
        list.forEach([&rows](const Node& row) {
            rows.push_back({row.kind, row.id, row.name, row.entry ? row.entry->id() : 0});
        });
        EXPECT_EQ(list.size(), rows.size());
        return rows;
    }
    std::vector<Suggestion> suggestions() {
        return rowsOf(*m.transactions->buildDescriptionSuggestions());
    }

    QueryStore m;
    int64_t a = 0, b = 0, hidden = 0, x = 0, y = 0;
};

TEST_F(DescriptionSuggestions, ByCategoryThenKindThenSignedBytes) {
    const int64_t salary = put(0, b, "Salary");
    const int64_t transfer = put(a, b, "Coffee", x);
    const int64_t accent = put(a, 0, "\xC3\xA9t\xC3\xA9", x);  // "été": its bytes sort first
    const int64_t abc = put(a, 0, "Abc", x);
    const int64_t ab = put(a, 0, "Ab", x);
    const int64_t coffee = put(a, 0, "Coffee", x);
    const int64_t elsewhere = put(a, 0, "Coffee", y);
    put(a, 0, "", x);                                // no description
    put(hidden, 0, "Hidden", x);                     // no visible account
    const int64_t seen = put(hidden, b, "Seen", x);  // one visible account is enough

    const auto rows = suggestions();
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0], (Suggestion{RowKind::kIncomeGroup, salary, "Salary", 0}));
    EXPECT_EQ(rows[1], (Suggestion{RowKind::kTransfersGroup, transfer, "Coffee", x}));
    EXPECT_EQ(rows[2], (Suggestion{RowKind::kTransfersGroup, seen, "Seen", x}));
    EXPECT_EQ(rows[3], (Suggestion{RowKind::kExpensesGroup, accent, "\xC3\xA9t\xC3\xA9", x}));
    EXPECT_EQ(rows[4], (Suggestion{RowKind::kExpensesGroup, ab, "Ab", x}));
    EXPECT_EQ(rows[5], (Suggestion{RowKind::kExpensesGroup, abc, "Abc", x}));
    EXPECT_EQ(rows[6], (Suggestion{RowKind::kExpensesGroup, coffee, "Coffee", x}));
    EXPECT_EQ(rows[7], (Suggestion{RowKind::kExpensesGroup, elsewhere, "Coffee", y}));
}

// Texts that share long beginnings, as statement lines do, differing inside and past the first
// eight bytes, by a signed byte or by length: made ahead or at once, and taken in as changes.
TEST_F(DescriptionSuggestions, LongSharedBeginningsSortBySignedBytes) {
    const std::vector<std::string> sorted = {"Grocery",
                                             "Grocery\xC3\xA9",
                                             "Grocery market card \xC3\xA9",
                                             "Grocery market card 123",
                                             "Grocery market card 1234",
                                             "Grocery market card 1234 ref 2",
                                             "Grocery market card 1234 ref 2\xC3\xA9",
                                             "Grocery market cart"};
    auto names = [this] {
        std::vector<std::string> shown;
        for (const Suggestion& row : suggestions()) shown.push_back(row.name);
        return shown;
    };
    for (size_t i : {6u, 2u, 7u, 0u, 4u}) put(a, 0, sorted[i]);
    m.transactions->prepareDescriptionSuggestions();
    const std::vector<std::string> first = {sorted[0], sorted[2], sorted[4], sorted[6], sorted[7]};
    EXPECT_EQ(names(), first);
    for (size_t i : {5u, 3u, 1u}) put(a, 0, sorted[i]);
    EXPECT_EQ(names(), sorted);
}

TEST_F(DescriptionSuggestions, TheNewestVersionSuggestsAndTheLowerIdOnATie) {
    const int64_t first = put(a, 0, "Rent", x);
    const int64_t second = put(b, 0, "Rent", x);
    ASSERT_EQ(suggestions().size(), 1u);
    EXPECT_EQ(suggestions()[0].id, second);

    Transaction edited = m.transactions->get(first);
    edited.setComment("changed");
    ASSERT_TRUE(m.transactions->update(edited));
    EXPECT_EQ(suggestions()[0].id, first);

    // Two versions with the same stamp: the one met first, the lower id.
    const auto admin = std::make_shared<User>(QueryStore::admin());
    const int64_t stamp = m.store->newId();
    Transaction t = QueryStore::movement(a, 0, 1.0, QueryStore::kToday);
    t.description = "Tea";
    const int64_t low = m.store->addEntryAs(t, admin, 0, stamp, Storage::Rights::kChecked);
    const int64_t high = m.store->addEntryAs(t, admin, 0, stamp, Storage::Rights::kChecked);
    ASSERT_LT(low, high);
    const auto rows = suggestions();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (Suggestion{RowKind::kExpensesGroup, low, "Tea", 0}));
}

// Made ahead, then changed: each answer after a change is what a first answer would be, and an
// answer still held keeps the rows it had.
TEST_F(DescriptionSuggestions, ChangesAfterTheyWereMadeAheadAreTakenIn) {
    const int64_t rent = put(a, 0, "Rent", x);
    const int64_t tea = put(a, 0, "Tea", x);
    const int64_t wage = put(0, b, "Wage");
    m.transactions->prepareDescriptionSuggestions();
    const auto held = m.transactions->buildDescriptionSuggestions();
    ASSERT_EQ(held->size(), 3u);

    Transaction renamed = m.transactions->get(tea);
    renamed.description = "Apples";  // a new text, in a new slot before the others
    ASSERT_TRUE(m.transactions->update(renamed));
    Transaction moved = m.transactions->get(rent);
    moved.categoryId = y;
    ASSERT_TRUE(m.transactions->update(moved));
    const int64_t bonus = put(0, b, "Bonus");
    ASSERT_TRUE(m.transactions->remove(wage));
    EXPECT_EQ(suggestions(), (std::vector<Suggestion>{
                                 {RowKind::kIncomeGroup, bonus, "Bonus", 0},
                                 {RowKind::kExpensesGroup, tea, "Apples", x},
                                 {RowKind::kExpensesGroup, rent, "Rent", y},
                             }));
    EXPECT_EQ(held->size(), 3u);
    EXPECT_EQ(rowsOf(*held).front().name, "Wage");

    // Back into the slot it left, beside a newer one of the same text.
    const int64_t again = put(b, 0, "Rent", x);
    Transaction back = m.transactions->get(rent);
    back.categoryId = x;
    ASSERT_TRUE(m.transactions->update(back));
    const auto rows = suggestions();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], (Suggestion{RowKind::kExpensesGroup, rent, "Rent", x}));
    ASSERT_TRUE(m.transactions->remove(rent));
    EXPECT_EQ(suggestions()[2], (Suggestion{RowKind::kExpensesGroup, again, "Rent", x}));

    const auto footprint = m.transactions->descriptionSuggestionsFootprint();
    EXPECT_GE(footprint.descriptions, 3u);
    EXPECT_GT(footprint.bytes, 0u);
}

// Answers held while a description changes and an account is hidden and shown again: each
// keeps what it offered, and each new one offers the book as it is, made ahead or not.
class HeldAnswers : public DescriptionSuggestions, public ::testing::WithParamInterface<bool> {
  protected:
    void setClosed(int64_t account, bool closed) {
        Account changed = *m.accounts->FindAccount(account);
        changed.flags.closed = closed ? 1 : 0;
        ASSERT_TRUE(m.accounts->update(changed));
    }
};

TEST_P(HeldAnswers, KeepTheirOffersAcrossChangesAndVisibility) {
    const int64_t rent = put(a, 0, "Rent", x);
    const int64_t tea = put(b, 0, "Tea", x);
    const int64_t wage = put(0, b, "Wage");
    const int64_t both = put(a, b, "Transfer", x);
    if (GetParam())
        m.transactions->prepareDescriptionSuggestions();
    const std::vector<Suggestion> all{{RowKind::kIncomeGroup, wage, "Wage", 0},
                                      {RowKind::kTransfersGroup, both, "Transfer", x},
                                      {RowKind::kExpensesGroup, rent, "Rent", x},
                                      {RowKind::kExpensesGroup, tea, "Tea", x}};
    const auto first = m.transactions->buildDescriptionSuggestions();
    ASSERT_EQ(rowsOf(*first), all);

    setClosed(b, true);
    const std::vector<Suggestion> withoutB{{RowKind::kTransfersGroup, both, "Transfer", x},
                                           {RowKind::kExpensesGroup, rent, "Rent", x}};
    const auto hidden = m.transactions->buildDescriptionSuggestions();
    EXPECT_EQ(rowsOf(*hidden), withoutB);

    Transaction renamed = m.transactions->get(rent);
    renamed.description = "Apples";
    ASSERT_TRUE(m.transactions->update(renamed));
    const int64_t more = put(b, 0, "Tea", x);  // newer, in the hidden account
    EXPECT_EQ(suggestions(),
              (std::vector<Suggestion>{{RowKind::kTransfersGroup, both, "Transfer", x},
                                       {RowKind::kExpensesGroup, rent, "Apples", x}}));

    setClosed(b, false);
    EXPECT_EQ(suggestions(),
              (std::vector<Suggestion>{{RowKind::kIncomeGroup, wage, "Wage", 0},
                                       {RowKind::kTransfersGroup, both, "Transfer", x},
                                       {RowKind::kExpensesGroup, rent, "Apples", x},
                                       {RowKind::kExpensesGroup, more, "Tea", x}}));
    EXPECT_EQ(rowsOf(*first), all);
    EXPECT_EQ(rowsOf(*hidden), withoutB);
}

INSTANTIATE_TEST_SUITE_P(MadeAheadOrNot, HeldAnswers, ::testing::Bool());

// The preparation lets go of the store between its slices: edits made meanwhile, while it reads
// the transactions and while it makes the rows, are in the answer it leaves.
TEST_F(DescriptionSuggestions, EditsWhileTheyAreMadeAheadAreTakenIn) {
    const int64_t rent = put(a, 0, "Rent", x);
    const int64_t tea = put(a, 0, "Tea", x);
    const int64_t wage = put(0, b, "Wage");
    int pauses = 0;
    int64_t bonus = 0;
    m.transactions->prepareDescriptionSuggestions([&] {
        ++pauses;
        if (pauses == 1) {
            Transaction renamed = m.transactions->get(tea);
            renamed.description = "Apples";
            ASSERT_TRUE(m.transactions->update(renamed));
            bonus = put(0, b, "Bonus");
        } else if (pauses == 2) {
            ASSERT_TRUE(m.transactions->remove(wage));
            Transaction moved = m.transactions->get(rent);
            moved.categoryId = y;
            ASSERT_TRUE(m.transactions->update(moved));
        }
    });
    ASSERT_GE(pauses, 2);
    EXPECT_EQ(suggestions(), (std::vector<Suggestion>{
                                 {RowKind::kIncomeGroup, bonus, "Bonus", 0},
                                 {RowKind::kExpensesGroup, tea, "Apples", x},
                                 {RowKind::kExpensesGroup, rent, "Rent", y},
                             }));
}

// On a book read and made in several slices, edits between each two land before, at and past
// the transaction being read and the slot being made: the answer is still each description's
// row once, in order.
TEST_F(DescriptionSuggestions, EditsBetweenAnyTwoSlicesAreTakenIn) {
    constexpr int kCount = 20'000;
    std::map<std::string, int64_t> expected;  // description -> id, in signed-byte order for ASCII
    std::vector<int64_t> ids;
    auto text = [](int i) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "D%05d", i);
        return std::string(buffer);
    };
    for (int i = 0; i < kCount; ++i) {
        ids.push_back(put(a, 0, text(i)));
        expected[text(i)] = ids.back();
    }
    int pauses = 0;
    m.transactions->prepareDescriptionSuggestions([&] {
        const int k = ++pauses;
        auto rename = [&](int i, const std::string& to) {
            Transaction t = m.transactions->get(ids[i]);
            t.description = to;
            ASSERT_TRUE(m.transactions->update(t));
            expected.erase(text(i));
            expected[to] = ids[i];
        };
        rename(k * 10, std::string("A").append(std::to_string(k)));  // to a new slot before all
        rename(kCount - 1 - k, text(k * 10 + 1) + "x");  // from the end into the first slots
        rename(k * 10 + 2, std::string("E").append(std::to_string(k)));  // to a new slot after all
        ASSERT_TRUE(m.transactions->remove(ids[10'000 + k]));
        expected.erase(text(10'000 + k));
    });
    ASSERT_GE(pauses, 5);
    const auto rows = suggestions();
    ASSERT_EQ(rows.size(), expected.size());
    size_t i = 0;
    for (const auto& [name, id] : expected) {
        EXPECT_EQ(rows[i], (Suggestion{RowKind::kExpensesGroup, id, name, 0})) << i;
        ++i;
    }
}

// Slots of many categories (a run of one slot each, so that any slot read under its neighbour's
// category shows), read and made in several slices, while edits between each two move
// transactions from one category to another, empty a category and open one after the others:
// each row carries its own category, in order.
TEST_F(DescriptionSuggestions, EditsAcrossCategoriesBetweenSlicesAreTakenIn) {
    constexpr int kCount = 6'000;
    std::vector<int64_t> categories;
    for (int i = 0; i < kCount; ++i)
        categories.push_back(m.addCategory(std::string("C").append(std::to_string(i))));
    const int64_t w = m.addCategory("W");                   // none of its own until the edits
    using Key = std::tuple<int64_t, int64_t, std::string>;  // category, kind, description
    // Each transaction's key, and the number of its last write: the newest of a slot is offered.
    std::map<int64_t, std::pair<Key, int>> written;
    int writes = 0;
    std::vector<int64_t> ids;
    for (int i = 0; i < kCount; ++i) {
        const bool income = i % 3 == 0;
        const std::string text = std::string("D").append(std::to_string(i % 7));
        const int64_t category = i % 11 == 0 ? 0 : categories[i];
        ids.push_back(income ? put(0, b, text, category) : put(a, 0, text, category));
        written[ids.back()] = {
            Key{category, income ? RowKind::kIncomeGroup : RowKind::kExpensesGroup, text},
            ++writes};
    }
    auto move = [&](int k, int64_t category) {
        const int64_t id = ids[k];
        Transaction t = m.transactions->get(id);
        t.categoryId = category;
        ASSERT_TRUE(m.transactions->update(t));
        auto& [key, write] = written[id];
        std::get<0>(key) = category;
        write = ++writes;
    };
    int pauses = 0;
    m.transactions->prepareDescriptionSuggestions([&] {
        const int k = ++pauses;
        move(k * 13 + 1, w);                               // into a category after all
        move(kCount - 1 - k * 3, categories[k * 5 + 2]);   // from the last slots into the first
        move(k * 41 + 3, categories[kCount - 2 - k * 7]);  // from the first into the last
    });
    ASSERT_GE(pauses, 5);
    std::map<Key, std::pair<int, int64_t>> newest;  // write, id
    for (const auto& [id, at] : written)
        newest[at.first] = std::max(newest[at.first], std::pair{at.second, id});
    const auto rows = suggestions();
    ASSERT_EQ(rows.size(), newest.size());
    size_t i = 0;
    for (const auto& [key, offered] : newest) {
        const auto& [category, kind, name] = key;
        EXPECT_EQ(rows[i], (Suggestion{kind, offered.second, name, category})) << i;
        ++i;
    }
}

// A stop asked for ends the preparation at the next slice, whether it reads the transactions or
// makes the offers; what it left undone the answer does, and a later preparation runs whole.
TEST_F(DescriptionSuggestions, AStopEndsTheWorkMadeAheadAtTheNextSlice) {
    for (int i = 0; i < 20'000; ++i) put(a, 0, std::string("D").append(std::to_string(i % 7)));
    const int64_t wage = put(0, b, "Wage");
    auto prepare = [this](int stopAt) {
        int pauses = 0;
        bool stop = false;
        m.transactions->prepareDescriptionSuggestions(
            [&] {
                if (++pauses == stopAt)
                    stop = true;
            },
            [&] { return stop; });
        return pauses;
    };
    auto income = [this] {
        const auto rows = suggestions();
        EXPECT_EQ(rows.size(), 8u);
        for (const Suggestion& row : rows)
            if (row.kind == RowKind::kIncomeGroup)
                return row.name;
        return std::string();
    };
    // While it reads the transactions (several slices of them).
    EXPECT_EQ(prepare(3), 3);
    EXPECT_EQ(income(), "Wage");
    // While it makes the offers: a new account makes them again.
    m.addAccount("C");
    Transaction t = m.transactions->get(wage);
    t.description = "Salary";
    ASSERT_TRUE(m.transactions->update(t));
    EXPECT_EQ(prepare(1), 1);
    EXPECT_EQ(income(), "Salary");
    m.addAccount("D");
    EXPECT_GT(prepare(0), 0);
    EXPECT_EQ(income(), "Salary");
}

}  // namespace
}  // namespace moxel
