/*
 * Tests the collection that keeps budgets and filter sets, from creating entries by type to access
 * rights and removal. Tests write through t.budgets and read back either copies, from getBudget
 * and getFiltersSet, or the live shared entries, from the store and the list functions. The
 * current user and the read-only switch belong to the store and affect the calls that follow, so
 * entries are prepared before a test moves to a limited user. Refused changes are checked twice:
 * by the return value, and by the number of stored versions, which must not grow.
 */
#include <gtest/gtest.h>

#include "ModelStore.h"
#include "PlanStore.h"
#include "plans/Budgets.h"
#include "plans/Loans.h"
#include "reports/Reports.h"
#include "transactions/Import.h"

namespace moxel {
namespace {

using test::row;

// The leading 0 takes away the right to view while the next four stay on, so an entry that
// disappears does so for lack of that one right.
constexpr AccessRow kNoView = {0, 1, 1, 1, 1, 0, 0, 0};

class BudgetsTest : public ::testing::Test {
  protected:
    // Adds the set with the rights of the current user, so tests call it before they switch to a
    // limited one.
    int64_t addSet(const std::string& title, uint8_t favourite = 0) {
        FiltersSet set;
        set.title = title;
        set.flags[FiltersSet::kFavouriteByte] = favourite;
        return t.budgets->addFiltersSet(set);
    }
    // A block that holds nothing but its type, which is enough for createEntry to choose the
    // class.
    Storage::BlockPtr version(EntryTypeCode type) {
        auto block = std::make_shared<Storage::Block>();
        block->setEntryType(type);
        return block;
    }

    test::PlanStore t;
};

TEST_F(BudgetsTest, MakesBudgetsAndFilterSetsOnly) {
    EXPECT_EQ(t.budgets->entryTypes(), (std::vector<EntryTypeCode>{1081, 59}));
    EXPECT_TRUE(std::dynamic_pointer_cast<Budget>(t.budgets->createEntry(version(1081))));
    EXPECT_TRUE(std::dynamic_pointer_cast<FiltersSet>(t.budgets->createEntry(version(59))));
    // A type the collection does not own gives null, not an entry of some default class.
    EXPECT_FALSE(t.budgets->createEntry(version(EntryType::kTransaction)));
    EXPECT_FALSE(t.budgets->createEntry(version(EntryType::kLoan)));
}

TEST_F(BudgetsTest, TheStoreRoutesEachTypeToItsCollection) {
    // Their collaborators come from a model of their own: only the routing counts here.
    test::ModelStore model;
    auto reports = std::make_shared<Reports>(
        t.store, Reports::Collaborators{model.transactions, model.categories, model.accounts,
                                        model.currencies, std::make_shared<Loans>(t.store)});
    auto import = std::make_shared<Import>(t.store, model.categories, model.transactions);
    t.store->registerInterface(CollectionId::kReports, reports);
    t.store->registerInterface(CollectionId::kImport, import);
    // Reports and imports own no entry types, so registering them must not change which collection
    // a type goes to.
    EXPECT_TRUE(reports->entryTypes().empty());
    EXPECT_TRUE(import->entryTypes().empty());
    EXPECT_TRUE(import->childCache.empty());

    // The results are compared as pointers, so the store must hand back the very object that was
    // registered.
    auto owner = [&](EntryTypeCode type) { return t.store->interfaceFor(type); };
    EXPECT_EQ(owner(1081), t.budgets);
    EXPECT_EQ(owner(59), t.budgets);
    EXPECT_EQ(owner(415), t.loans);
    // No collection here claims type 3, and the answer is null.
    EXPECT_EQ(owner(3), nullptr);
    EXPECT_EQ(GetReportsInterface(*t.store), reports);
    EXPECT_EQ(t.store->getInterface(CollectionId::kImport), import);
}

TEST_F(BudgetsTest, FilterRowsAllOrFavourites) {
    const int64_t a = addSet("A");
    const int64_t b = addSet("B", 1);
    const int64_t c = addSet("C");
    // A favourite too, so that it would turn up in both lists below if its own access row were
    // ignored.
    const int64_t hidden = addSet("Hidden", 1);
    t.store->setCurrentUser(test::PlanStore::userWith(5, Permission::kFilters, row(1, 1, 1, 1, 1)));
    FiltersSet restricted = t.budgets->getFiltersSet(hidden);
    restricted.setAccessRow(5, kNoView);
    // Saved in the name of the administrator while user 5 stays the current user. The set's own
    // row for user 5 then overrides the full rights this user has on the directory.
    t.store->updateEntryAs(restricted, test::TestStore::user(FixedId::kAdministrator), Storage::Rights::kChecked);

    auto ids = [](const std::shared_ptr<Node>& root) {
        std::vector<int64_t> out;
        for (const auto& child : root->children) {
            // An EXPECT and not an ASSERT, since a fatal assertion returns without a value and
            // cannot stand in a lambda that returns one.
            EXPECT_EQ(child->kind, EntryType::kFilterSet);
            out.push_back(child->id);
        }
        return out;
    };
    EXPECT_EQ(ids(t.budgets->buildFilterRows(Favourites::kAll)), (std::vector<int64_t>{a, b, c}));
    EXPECT_EQ(ids(t.budgets->buildFilterRows(Favourites::kOnly)), (std::vector<int64_t>{b}));
}

TEST_F(BudgetsTest, ReportsInterfaceIsEmptyWithoutOne) {
    EXPECT_FALSE(GetReportsInterface(*t.store));
    // A collection of another class under that id is not taken for it.
    t.store->registerInterface(CollectionId::kReports, t.loans);
    EXPECT_FALSE(GetReportsInterface(*t.store));
}

// The counter moves by one for an add, an update and a removal of a filter set, here 1, 2 and 3.
// Budget changes leave it alone, even when onChanged is called directly with the budget type.
TEST_F(BudgetsTest, FilterSetChangesAreCounted) {
    const int64_t id = addSet("A");
    EXPECT_EQ(t.budgets->filtersVersion, 1);
    FiltersSet set = t.budgets->getFiltersSet(id);
    set.title = "B";
    EXPECT_TRUE(t.budgets->updateFiltersSet(set));
    EXPECT_EQ(t.budgets->filtersVersion, 2);
    t.budgets->addBudget(Budget());
    t.budgets->onChanged(EntryType::kBudget, 1);
    EXPECT_EQ(t.budgets->filtersVersion, 2);
    t.budgets->removeFiltersSet(id);
    EXPECT_EQ(t.budgets->filtersVersion, 3);
}

TEST_F(BudgetsTest, AddGetUpdateRemoveBudget) {
    Budget b;
    b.title = "Fun";
    b.amount = 40;
    const int64_t id = t.budgets->addBudget(b);
    ASSERT_NE(id, 0);

    // A copy: the edits below stay private until updateBudget stores them.
    Budget copy = t.budgets->getBudget(id);
    EXPECT_EQ(copy.id(), id);
    EXPECT_EQ(copy.title, "Fun");
    copy.amount = 55;
    copy.filters = {FilterItem(3, FilterKind::kCategory)};
    copy.leaveOutUncleared = 1;  // a copy is not the live entry
    EXPECT_EQ(t.store->getBudget(id)->leaveOutUncleared, 0);
    EXPECT_TRUE(t.budgets->updateBudget(copy));
    EXPECT_EQ(t.budgets->getBudget(id).amount, 55);
    EXPECT_EQ(t.budgets->getBudget(id).filters, copy.filters);

    // Flags cleared to all-zero bytes are stored as a change and read back as zero.
    copy.isExpense = 0;
    copy.hasBeginDay = 0;
    EXPECT_TRUE(t.budgets->updateBudget(copy));
    EXPECT_EQ(t.budgets->getBudget(id).isExpense, 0);
    EXPECT_EQ(t.budgets->getBudget(id).hasBeginDay, 0);

    EXPECT_TRUE(t.budgets->removeBudget(id));
    // The second removal finds nothing left to remove and says so.
    EXPECT_FALSE(t.budgets->removeBudget(id));
    EXPECT_TRUE(listBudgets(*t.store).empty());
}

TEST_F(BudgetsTest, UnknownOrForeignIdsGiveDefaults) {
    const int64_t setId = addSet("S");
    // Zero, an id never given out, and the id of an entry of another type are treated alike: the
    // caller gets a default budget and can tell by its id of 0.
    for (int64_t id : {int64_t{0}, int64_t{12345}, setId}) {
        SCOPED_TRACE(id);
        const Budget b = t.budgets->getBudget(id);
        EXPECT_EQ(b.id(), 0);
        EXPECT_EQ(b.isExpense, 1);
        EXPECT_EQ(b.hasBeginDay, 1);
        EXPECT_EQ(b.beginDay, DayTime::today());
        EXPECT_EQ(b.endDay, DayTime::today());
        EXPECT_TRUE(b.filters.empty());
    }
    EXPECT_EQ(t.budgets->getFiltersSet(0).id(), 0);
    EXPECT_TRUE(t.budgets->getFiltersSet(12345).title.empty());
    EXPECT_FALSE(t.budgets->removeFiltersSet(12345));
    EXPECT_FALSE(t.budgets->removeBudget(setId));  // a set is no budget
}

TEST_F(BudgetsTest, ListsAreLiveInIdOrderAndFollowViewRights) {
    const int64_t a = addSet("a", 1);
    const int64_t b = addSet("b");
    const int64_t c = addSet("c");
    t.budgets->removeFiltersSet(b);
    auto sets = listFiltersSets(*t.store);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0]->id(), a);
    EXPECT_EQ(sets[1]->id(), c);
    // Equal pointers show that the list shares the store's entries, so a change made through the
    // list would reach the live entry.
    EXPECT_EQ(sets[0], t.store->getFiltersSet(a));  // shared, not a copy

    const int64_t budget = t.budgets->addBudget(Budget());
    // The row covers the filters directory only, so the sets vanish while the budget stays listed.
    t.store->setCurrentUser(t.userWith(5, Permission::kFilters, kNoView));
    EXPECT_TRUE(listFiltersSets(*t.store).empty());
    ASSERT_EQ(listBudgets(*t.store).size(), 1u);
    EXPECT_EQ(listBudgets(*t.store)[0]->id(), budget);

    // One set hidden from user 6 by its own row.
    t.store->setCurrentUser(test::TestStore::user(FixedId::kAdministrator));
    FiltersSet hidden = t.budgets->getFiltersSet(c);
    hidden.setAccessRow(6, kNoView);
    ASSERT_TRUE(t.budgets->updateFiltersSet(hidden));
    t.store->setCurrentUser(test::TestStore::user(6));
    sets = listFiltersSets(*t.store);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]->id(), a);
}

TEST_F(BudgetsTest, EntriesComeBackFromASavedBody) {
    Budget budget;
    budget.title = "Rent";
    budget.periodAmounts = {{24290, 800.0}};
    const int64_t b = t.budgets->addBudget(budget);
    FiltersSet set;
    set.filters = {FilterItem(4, FilterKind::kTag, 1)};
    const int64_t s = t.budgets->addFiltersSet(set);
    Loan loan;
    loan.interestRate = 3.25f;
    const int64_t l = t.store->addEntry(loan);
    std::string body;
    t.store->save(body);

    // A second, empty store, so whatever is found in it must come from the saved body. The entries
    // are looked up by the ids of the first store, which have to survive the trip.
    test::PlanStore other;
    ASSERT_TRUE(other.store->load(body, format::Crc::kChecked));
    ASSERT_TRUE(other.store->getBudget(b));
    EXPECT_EQ(other.store->getBudget(b)->title, "Rent");
    EXPECT_EQ(other.store->getBudget(b)->periodAmounts, budget.periodAmounts);
    ASSERT_TRUE(other.store->getFiltersSet(s));
    EXPECT_EQ(other.store->getFiltersSet(s)->filters, set.filters);
    ASSERT_TRUE(other.store->getLoan(l));
    // 3.25 is exact in a float, so plain equality is enough.
    EXPECT_EQ(other.store->getLoan(l)->interestRate, 3.25f);
}

TEST_F(BudgetsTest, RefusalsStoreNothing) {
    const int64_t id = t.budgets->addBudget(Budget());
    // User 5 may still view budgets but not add, change or remove them. That is why getBudget
    // below returns the real entry while the three changes are refused.
    t.store->setCurrentUser(t.userWith(5, Permission::kBudget, row(1, 0, 0, 0, 1)));
    const size_t versions = t.store->versions().size();
    EXPECT_EQ(t.budgets->addBudget(Budget()), 0);
    Budget changed = t.budgets->getBudget(id);
    changed.amount = 9;
    EXPECT_FALSE(t.budgets->updateBudget(changed));
    EXPECT_FALSE(t.budgets->removeBudget(id));
    EXPECT_EQ(t.store->versions().size(), versions);
    EXPECT_EQ(t.budgets->getBudget(id).amount, 0.0);

    // Rights are per directory: the same user may keep filter sets.
    EXPECT_NE(t.budgets->addFiltersSet(FiltersSet()), 0);
    // The same add that worked one line earlier now fails, so the refusal comes from the read-only
    // state and not from the user's rights.
    t.store->setReadOnly(true);
    EXPECT_EQ(t.budgets->addFiltersSet(FiltersSet()), 0);
}


// A read-only book refuses every change of budgets and filter sets, to the built-in user too,
// and stores nothing.
TEST_F(BudgetsTest, AReadOnlyBookRefusesEveryChange) {
    const int64_t budget = t.budgets->addBudget(Budget());
    const int64_t set = addSet("S");
    for (int64_t user : {int64_t{FixedId::kAdministrator}, int64_t{5}}) {
        SCOPED_TRACE(user);
        t.store->setCurrentUser(test::TestStore::user(user));
        t.store->setReadOnly(true);
        // Counted after the switch and before the attempts, so any version written by a refused
        // call would show.
        const size_t versions = t.store->versions().size();
        // Reading still works in a read-only book. The copies carry real ids, so the updates below
        // are refused as changes and not as unknown entries.
        Budget b = t.budgets->getBudget(budget);
        b.amount = 7;
        FiltersSet f = t.budgets->getFiltersSet(set);
        f.title = "T";
        EXPECT_EQ(t.budgets->addBudget(Budget()), 0);
        EXPECT_FALSE(t.budgets->updateBudget(b));
        EXPECT_FALSE(t.budgets->removeBudget(budget));
        EXPECT_EQ(t.budgets->addFiltersSet(FiltersSet()), 0);
        EXPECT_FALSE(t.budgets->updateFiltersSet(f));
        EXPECT_FALSE(t.budgets->removeFiltersSet(set));
        EXPECT_EQ(t.store->versions().size(), versions);
        // Lifted again so that the second user starts from a writable book, as the first did.
        t.store->setReadOnly(false);
    }
    EXPECT_EQ(listBudgets(*t.store).size(), 1u);
    EXPECT_EQ(listFiltersSets(*t.store).size(), 1u);
}

// A removed entry reads as removed, as in every collection, so that a caller can tell; a change
// written over it is refused rather than reported as stored while nothing shows it.
TEST_F(BudgetsTest, ARemovedEntryTakesNoUpdate) {
    const int64_t budget = t.budgets->addBudget(Budget());
    const int64_t set = addSet("S");
    // Copies taken while both entries were live, as a caller would hold them when someone else
    // removes the entry.
    Budget b = t.budgets->getBudget(budget);
    FiltersSet f = t.budgets->getFiltersSet(set);
    ASSERT_TRUE(t.budgets->removeBudget(budget));
    ASSERT_TRUE(t.budgets->removeFiltersSet(set));
    // Unlike an unknown id, which gives a default entry, the id of a removed one still returns
    // that entry, marked as removed.
    EXPECT_EQ(t.budgets->getBudget(budget).status(), Status::kRemoved);
    EXPECT_EQ(t.budgets->getFiltersSet(set).status(), Status::kRemoved);
    // Counted after the two removals, so that only the refused updates are measured.
    const size_t versions = t.store->versions().size();
    b.periodAmounts[24290] = 80;
    f.title = "T";
    EXPECT_FALSE(t.budgets->updateBudget(b));
    EXPECT_FALSE(t.budgets->updateFiltersSet(f));
    EXPECT_EQ(t.store->versions().size(), versions);
    EXPECT_TRUE(listBudgets(*t.store).empty());
    EXPECT_TRUE(listFiltersSets(*t.store).empty());
}

}  // namespace
}  // namespace moxel
