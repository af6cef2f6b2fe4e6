/*
 * Checks how a list of filter conditions decides whether a transaction passes. A test writes its
 * conditions and transaction with placeholder numbers, the fixture swaps these for ids from a
 * freshly filled store, splitFilter sorts the conditions into an exclusion and an inclusion map,
 * and matchesFilter judges the transaction against both. A table covers single rules case by case;
 * separate tests look at the maps themselves, at accounts hidden from the logged-in user and at
 * the setting for uncleared transactions. Splitting depends on the store and its current user, so
 * entries and login must be in place before it.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "QueryStore.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

namespace K = FilterKind;

// Turns a condition from "must match" into "must not match". With value 0 it asks for transactions
// that have no such entry, as in the NoCategory rows.
constexpr uint32_t kExclude = 0x0001;
// Keeps a condition to the named entry itself: with it a filter on kA no longer takes in kA1.
constexpr uint32_t kExact = 0x0100;

// Stand-ins for the fixture's entries, resolved to their stored ids for kinds 0 to 5.
enum Ref : int64_t {
    // The numbers start high so that they stay apart from the plain values used in the tables,
    // such as 0, 5 or 77, which id() must hand back unchanged.
    kA = 1'000'001,  // account with sub-account kA1
    kA1,
    kB,
    kCatP,  // category with child kCatC
    kCatC,
    kCatQ,
    kTag1,
    kTag2,
    kPayee,  // payee with sub-payee kPayeeSub
    kPayeeSub,
    kMember,
    kProject,
    // Not stored by the constructor. Only the access test adds it, and until then id() would
    // return the bare 1'000'013.
    kHidden,  // an account that a logged-in clerk may not see
};

// One condition as the tables write it. Left without flags it includes its entry together with the
// sub-entries.
struct Item {
    int64_t value;
    int32_t kind;
    uint32_t flags = 0;
};

// A transaction in the tables' shorthand. The defaults describe a cleared one with no accounts,
// classifiers or tags, so `{}` serves as the uncategorised, untagged, non-favourite case. The
// access test fills src and dst by position, which relies on these two staying first.
struct Txn {
    int64_t src = 0;
    int64_t dst = 0;
    int64_t category = 0;
    int64_t payee = 0;
    int64_t member = 0;
    int64_t project = 0;
    std::vector<int64_t> tags{};
    uint8_t status = kStatusCleared;
    uint8_t favorite = 0;
    int64_t loan = 0;
};

struct MatchCase {
    const char* name;
    std::vector<Item> filter;
    Txn txn;
    bool passes;
};

// Holds the store and the table that leads from placeholders to stored ids. GoogleTest builds a
// new fixture for each test, so a login or a changed setting doesn't reach the next one.
class FilterMatching : public ::testing::Test {
  protected:
    // Parents go in before their children, because a child needs its parent's stored id: ids[kA]
    // read too early would yield 0. Tags, payees, family members and projects are added as
    // categories too, under the root of their own kind.
    FilterMatching() {
        ids[kA] = m.addAccount("A");
        ids[kA1] = m.addAccount("A1", 0, ids[kA]);
        ids[kB] = m.addAccount("B");
        ids[kCatP] = m.addCategory("P");
        ids[kCatC] = m.addCategory("C", ids[kCatP]);
        ids[kCatQ] = m.addCategory("Q");
        ids[kTag1] = m.addCategory("T1", CategoryDirectory::kTags);
        ids[kTag2] = m.addCategory("T2", CategoryDirectory::kTags);
        ids[kPayee] = m.addCategory("Shop", CategoryDirectory::kPayees);
        ids[kPayeeSub] = m.addCategory("Shop branch", ids[kPayee]);
        ids[kMember] = m.addCategory("Kid", CategoryDirectory::kFamilyMembers);
        ids[kProject] = m.addCategory("House", CategoryDirectory::kProjects);
    }

    int64_t id(int64_t ref) const {
        auto it = ids.find(ref);
        // A number without an entry comes back as it is. This lets 0, meaning no entry, pass
        // through the same call as the placeholders.
        return it == ids.end() ? ref : it->second;
    }

    FilterList filterOf(const std::vector<Item>& items) const {
        FilterList list;
        for (const Item& item : items) {
            // Only these kinds name stored entries. For the others the value is a plain number,
            // such as -1 for the uncleared status or 2 for a transfer, and goes in untouched.
            const bool entry = item.kind >= K::kAccount && item.kind <= K::kProject;
            list.emplace_back(entry ? id(item.value) : item.value, item.kind, item.flags);
        }
        return list;
    }

    // Builds the transaction in memory without adding it to the store; the static matchesFilter
    // needs no more than the object.
    std::shared_ptr<Transaction> transactionOf(const Txn& txn) const {
        auto t = std::make_shared<Transaction>();
        t->sourceAccountId = id(txn.src);
        t->destinationAccountId = id(txn.dst);
        t->categoryId = id(txn.category);
        t->payeeId = id(txn.payee);
        t->setFamilyMemberId(id(txn.member));
        t->setProjectId(id(txn.project));
        for (int64_t tag : txn.tags) t->addTag(id(tag));
        t->state.status = txn.status;
        t->state.favorite = txn.favorite;
        // The loan is not translated: the cases only need it to be zero or not, so 5 matches a
        // condition with value 77.
        t->setLoanId(txn.loan);
        return t;
    }

    // Goes through the store because an entry is widened to its sub-entries here, not during
    // matching: a condition on kCatP arrives in the map as the ids of kCatP and kCatC. Callers
    // pass empty maps.
    void split(const std::vector<Item>& items, FilterMap& exclusion, FilterMap& inclusion) {
        m.transactions->splitFilter(filterOf(items), exclusion, inclusion);
    }

    test::QueryStore m;
    std::map<int64_t, int64_t> ids;
};

// Adds the table row to the fixture in a class of its own, so that the TEST_F tests can use the
// plain fixture without a parameter.
class FilterMatchingCases : public FilterMatching,
                            public ::testing::WithParamInterface<MatchCase> {};

TEST_P(FilterMatchingCases, Match) {
    const MatchCase& c = GetParam();
    FilterMap exclusion;
    FilterMap inclusion;
    split(c.filter, exclusion, inclusion);
    EXPECT_EQ(Transactions::matchesFilter(transactionOf(c.txn), exclusion, inclusion), c.passes);
}

// Each row gives name, conditions, transaction and expected result. Conditions of one kind widen
// each other, as in EitherOfTwoCategories, while different kinds must all hold:
// SomeTagStillTestsTheRest has a tag but fails for want of kCatQ. An exclusion beats an inclusion
// of the same entry, so with kCatP included and kCatC excluded a transaction in kCatC fails and
// one in kCatP passes.
const MatchCase kMatchCases[] = {
    {"EmptyListPassesEverything", {}, {.src = kA}, true},
    // Accounts: either side counts for including; excluding needs every side.
    {"AccountIncludesItsSubAccounts", {{kA, K::kAccount}}, {.src = kA1}, true},
    {"AccountFailsOtherAccounts", {{kA, K::kAccount}}, {.src = kB}, false},
    {"AccountOnEitherSide", {{kA, K::kAccount}}, {.src = kB, .dst = kA1}, true},
    {"ExactAccountLeavesSubAccountsOut", {{kA, K::kAccount, kExact}}, {.src = kA1}, false},
    {"ExcludedAccountDropsItsExpense", {{kA, K::kAccount, kExclude}}, {.src = kA1}, false},
    {"ExcludedAccountKeepsTransferOut",
     {{kA, K::kAccount, kExclude}},
     {.src = kA, .dst = kB},
     true},
    {"ExcludedAccountDropsTransferWithin",
     {{kA, K::kAccount, kExclude}},
     {.src = kA, .dst = kA1},
     false},
    // Categories and the other classifiers: sub-entries unless exact; value 0 turns round.
    {"CategoryIncludesItsSubtree", {{kCatP, K::kCategory}}, {.category = kCatC}, true},
    {"CategoryFailsUncategorised", {{kCatP, K::kCategory}}, {}, false},
    {"ExactCategoryLeavesChildrenOut", {{kCatP, K::kCategory, kExact}}, {.category = kCatC}, false},
    {"ExcludedCategoryDropsSubtree", {{kCatP, K::kCategory, kExclude}}, {.category = kCatC}, false},
    {"ExcludedCategoryKeepsOthers", {{kCatP, K::kCategory, kExclude}}, {.category = kCatQ}, true},
    {"NoCategoryKeepsUncategorised", {{0, K::kCategory, kExclude}}, {}, true},
    {"NoCategoryDropsCategorised", {{0, K::kCategory, kExclude}}, {.category = kCatQ}, false},
    {"AnyCategoryDropsUncategorised", {{0, K::kCategory}}, {}, false},
    {"AnyCategoryKeepsCategorised", {{0, K::kCategory}}, {.category = kCatQ}, true},
    {"EitherOfTwoCategories",
     {{kCatQ, K::kCategory}, {kCatC, K::kCategory}},
     {.category = kCatC},
     true},
    {"ExcludedChildOfIncludedParent",
     {{kCatP, K::kCategory}, {kCatC, K::kCategory, kExclude}},
     {.category = kCatC},
     false},
    {"IncludedParentBesideExcludedChild",
     {{kCatP, K::kCategory}, {kCatC, K::kCategory, kExclude}},
     {.category = kCatP},
     true},
    {"PayeeIncludesSubPayees", {{kPayee, K::kPayee}}, {.payee = kPayeeSub}, true},
    {"NoPayeeDropsPaid", {{0, K::kPayee, kExclude}}, {.payee = kPayee}, false},
    {"FamilyMember", {{kMember, K::kFamilyMember}}, {.member = kMember}, true},
    {"FamilyMemberFailsNone", {{kMember, K::kFamilyMember}}, {}, false},
    {"NoFamilyMemberKeepsNone", {{0, K::kFamilyMember, kExclude}}, {}, true},
    {"ExcludedProject", {{kProject, K::kProject, kExclude}}, {.project = kProject}, false},
    {"NoProjectDropsProject", {{0, K::kProject, kExclude}}, {.project = kProject}, false},
    // Tags: any of the transaction's tags; value 0 stands for "some tag" both ways.
    {"AnyOfTheTags", {{kTag1, K::kTag}}, {.tags = {kTag2, kTag1}}, true},
    {"TagFailsUntagged", {{kTag1, K::kTag}}, {}, false},
    {"ExcludedTagDropsTagged", {{kTag1, K::kTag, kExclude}}, {.tags = {kTag2, kTag1}}, false},
    {"NoTagKeepsUntagged", {{0, K::kTag, kExclude}}, {}, true},
    {"NoTagDropsTagged", {{0, K::kTag, kExclude}}, {.tags = {kTag2}}, false},
    {"SomeTagKeepsTagged", {{0, K::kTag}}, {.tags = {kTag2}}, true},
    {"SomeTagDropsUntagged", {{0, K::kTag}}, {}, false},
    {"SomeTagStillTestsTheRest", {{0, K::kTag}, {kCatQ, K::kCategory}}, {.tags = {kTag2}}, false},
    // Status, read as a signed byte.
    {"ClearedOrReconciledKeepsReconciled",
     {{0, K::kStatus}, {1, K::kStatus}},
     {.status = kStatusReconciled},
     true},
    {"ClearedOrReconciledDropsUncleared",
     {{0, K::kStatus}, {1, K::kStatus}},
     {.status = kStatusUncleared},
     false},
    {"UnclearedIs255", {{-1, K::kStatus}}, {.status = kStatusUncleared}, true},
    {"UnclearedFailsCleared", {{-1, K::kStatus}}, {}, false},
    {"ExcludedUnclearedDropsIt", {{-1, K::kStatus, kExclude}}, {.status = kStatusUncleared}, false},
    // Favourites and loans ignore the value.
    {"FavouritesIgnoreTheValue", {{5, K::kFavourites}}, {.favorite = 1}, true},
    {"FavouritesFailOthers", {{0, K::kFavourites}}, {}, false},
    {"ExcludedFavourites", {{0, K::kFavourites, kExclude}}, {.favorite = 1}, false},
    {"LoanIgnoresTheValue", {{77, K::kLoanRepayment}}, {.loan = 5}, true},
    {"LoanFailsOthers", {{0, K::kLoanRepayment}}, {}, false},
    {"ExcludedLoan", {{0, K::kLoanRepayment, kExclude}}, {.loan = 5}, false},
    // Transaction type: 0 expense, 1 income, 2 transfer.
    {"TransferType", {{2, K::kTransactionType}}, {.src = kA, .dst = kB}, true},
    {"TransferTypeFailsExpense", {{2, K::kTransactionType}}, {.src = kA}, false},
    {"IncomeType", {{1, K::kTransactionType}}, {.dst = kA}, true},
    {"ExcludedExpenseType", {{0, K::kTransactionType, kExclude}}, {.src = kA}, false},
    // Other kinds are carried but never tested.
    {"KindTenIsIgnored", {{3, 10}}, {}, true},
    {"NegativeKindIsIgnored", {{3, -2}}, {}, true},
    {"ExcludedKindTenIsIgnored", {{3, 10, kExclude}}, {}, true},
};

// The row's name becomes part of the test's name, so GoogleTest needs it unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, FilterMatchingCases, ::testing::ValuesIn(kMatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilterMatching, ConditionsLandInTheirMaps) {
    FilterMap exclusion;
    FilterMap inclusion;
    split({{0, K::kCategory, kExclude},  // "none": turned round into the inclusion map
           {0, K::kAccount},             // any account: turned round, expands to nothing
           {0, K::kTag, kExclude},       // tags are never turned round
           {kCatP, K::kCategory},
           {3, 10},
           {3, -2}},
          exclusion, inclusion);
    // The turned-round 0 shares one set with kCatP and its child, so uncategorised transactions
    // pass beside those of the subtree. Kinds 10 and -2 keep their value 3 here although matching
    // ignores them.
    EXPECT_EQ(inclusion,
              (FilterMap{{K::kCategory, {0, id(kCatP), id(kCatC)}}, {-2, {3}}, {10, {3}}}));
    // The account kind stays as a key with an empty set, which the comparison tells apart from a
    // missing key.
    EXPECT_EQ(exclusion, (FilterMap{{K::kAccount, {}}, {K::kTag, {0}}}));
}

// Every path that matches holds it, not only the queries: an account the user may not see stands
// for nothing, so a condition naming only such accounts leaves an empty set that no transaction
// passes (a dropped condition would pass them all), and one naming others too keeps only those.
TEST_F(FilterMatching, AccountsTheUserMayNotSeeStandForNothing) {
    const User clerk = m.storedUser(700, Permission::kAll, test::row(1, 1, 1, 1, 1));
    Account hidden = test::ModelStore::account("Hidden");
    // The clerk's own row grants everything, so it is this row of zeros on the account that hides
    // it.
    hidden.setAccessRow(700, test::row(0, 0, 0, 0, 0));
    ids[kHidden] = m.accounts->add(hidden);
    // Must come before the splits below, since the rights of the logged-in user decide which
    // accounts reach the maps.
    m.logIn(clerk);

    const Txn inHidden{kHidden};
    const Txn inA{kA};
    const Txn transfer{kHidden, kB};
    // Runs with and without sub-accounts, because a condition that names just one account must
    // respect the rights as well as one that is widened.
    for (uint32_t exact : {0u, kExact}) {
        SCOPED_TRACE(exact);
        FilterMap exclusion;
        FilterMap inclusion;
        split({{kHidden, K::kAccount, exact}}, exclusion, inclusion);
        EXPECT_EQ(inclusion, (FilterMap{{K::kAccount, {}}}));
        // The transaction in kA fails too, which shows that the empty set still counts as a
        // condition and isn't skipped.
        for (const Txn& txn : {inHidden, inA, transfer}) {
            EXPECT_FALSE(Transactions::matchesFilter(transactionOf(txn), exclusion, inclusion));
        }

        FilterMap withB;
        FilterMap none;
        split({{kHidden, K::kAccount, exact}, {kB, K::kAccount, exact}}, none, withB);
        EXPECT_EQ(withB, (FilterMap{{K::kAccount, {id(kB)}}}));
        EXPECT_FALSE(Transactions::matchesFilter(transactionOf(inHidden), none, withB));
        // The transfer passes through its visible side: kB is in the set, and one matching side is
        // enough for an inclusion.
        EXPECT_TRUE(Transactions::matchesFilter(transactionOf(transfer), none, withB));
    }
}

// The rule holds when the setting is on, unless the filter includes status -1. Excluding -1
// doesn't count as asking for it, so the setting's answer stands: true when on, false when off.
// Including another status, such as 0, leaves the rule in force as well.
TEST_F(FilterMatching, UnclearedRuleFollowsTheSettingUnlessUnclearedIsAskedFor) {
    struct Case {
        bool setting;
        std::vector<Item> filter;
        bool excluded;
    };
    const Case cases[] = {
        {false, {}, false},
        {true, {}, true},
        {true, {{-1, K::kStatus}}, false},
        {true, {{-1, K::kStatus, kExclude}}, true},
        {true, {{0, K::kStatus}}, true},
        {false, {{-1, K::kStatus, kExclude}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setting << " " << c.filter.size());
        // The store is shared by all the cases of this loop, so the setting is written anew before
        // each call.
        m.setExcludeUncleared(c.setting);
        EXPECT_EQ(m.transactions->excludeUncleared(filterOf(c.filter)), c.excluded);
    }
}

}  // namespace
}  // namespace moxel
