// Parent chains far deeper than any real book, as a damaged or hostile file can hold them: every
// walk up a chain is a loop, and every list that walks many chains remembers what it learnt on
// the way, so a chain of 100,000 entries costs about what 100,000 entries side by side cost. The
// chains are made at test time.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "base/Clock.h"
#include "book/DataBase.h"
#include "book/Users.h"
#include "plans/Loan.h"
#include "plans/Loans.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "transactions/Transactions.h"

namespace moxel {
namespace {

constexpr int64_t kDepth = 100'000;
constexpr int64_t kFirstId = 1'000'000;  // the chain's ids: kFirstId (the top) and up
constexpr int64_t kClerk = 500;
constexpr int64_t kNoon20240315 = (19797LL * 86400 + 12 * 3600) * 10'000'000;

// A new database, and a clerk who may do everything with accounts, categories and transactions
// but is not the built-in user, so that every rights test walks.
class DeepChainTest : public ::testing::Test {
  protected:
    DeepChainTest() {
        std::istringstream empty;
        EXPECT_EQ(db.open(empty, 0, "Administrator", "", ""), DbResult::Ok);
    }

    // Stores kDepth entries made by make(i), each the child of the one before, as the built-in
    // user; their ids are kFirstId + i.
    template <class Make>
    void storeChain(Make make) {
        for (int64_t i = 0; i < kDepth; ++i) {
            const auto entry = make(i, i == 0 ? 0 : kFirstId + i - 1);
            ASSERT_NE(
                db.storage->addEntryAs(entry, admin, kFirstId + i, 0, Storage::Rights::kForced), 0)
                << i;
        }
    }

    // A chain of categories C0 (under the categories) to C99999.
    void storeCategoryChain() {
        storeChain([](int64_t i, int64_t parent) {
            Category c;
            c.categoryName = std::string("C").append(std::to_string(i));
            c.setParentId(i == 0 ? CategoryDirectory::kCategories : parent);
            return c;
        });
    }

    void storeClerk(int64_t parent = 0) {
        User clerk;
        clerk.userName = "Clerk";
        clerk.setParentId(parent);
        for (int64_t permission : {Permission::kAccounts, Permission::kCategories,
                                   Permission::kTransactions, Permission::kUsers}) {
            clerk.setAccessRow(permission, {1, 1, 1, 1, 1, 0, 0, 0});
        }
        ASSERT_NE(db.storage->addEntryAs(clerk, admin, kClerk, 0, Storage::Rights::kForced), 0);
    }

    static int64_t deepest() { return kFirstId + kDepth - 1; }

    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(kNoon20240315);
    ScopedClock scoped{clock};
    DataBase db{nullptr};
    const std::shared_ptr<User> admin = [] {
        auto u = std::make_shared<User>();
        u->setId(FixedId::kAdministrator);
        return u;
    }();
};

TEST_F(DeepChainTest, AccountsAChainDeep) {
    storeChain([](int64_t i, int64_t parent) {
        Account a;
        a.accountName = std::string("A").append(std::to_string(i));
        a.setParentId(parent);
        a.currencyId = kFirstBuiltInCurrencyId;
        return a;
    });
    Transaction deepSpending;
    deepSpending.sourceAccountId = deepest();
    deepSpending.sourceAmount = 5.0;
    deepSpending.date = DayTime(DayTime::today(), 0);
    ASSERT_NE(db.storage->addEntryAs(deepSpending, admin, 0, 0, Storage::Rights::kForced), 0);
    storeClerk();

    ASSERT_TRUE(db.setCurrentUser(kClerk));
    const size_t all = static_cast<size_t>(kDepth) + 1;  // and "Main"
    EXPECT_EQ(db.accounts->list().size(), all);
    EXPECT_EQ(db.accounts->VisibleIds().size(), all);
    EXPECT_EQ(db.accounts->AccessibleAccounts(kFirstId).size(), static_cast<size_t>(kDepth));
    EXPECT_TRUE(db.accounts->isAncestor(kFirstId, deepest()));
    const std::string path = db.accounts->path(deepest(), "/");
    EXPECT_EQ(path.substr(0, 6), "A0/A1/");
    EXPECT_EQ(path.substr(path.size() - 7), "/A99999");
    EXPECT_EQ(db.transactions->count(), 1u);
    EXPECT_EQ(
        db.transactions
            ->query(kFirstBuiltInCurrencyId, 0, DayTime::today() + 1,
                    {FilterItem(kFirstId, FilterKind::kAccount)}, Transactions::Placement::kByDate)
            .size(),
        1u);

    // A row that hides the top account from the clerk hides the whole chain below it.
    Account top = db.accounts->GetAccount(kFirstId);
    top.setAccessRow(kClerk, {0, 0, 0, 0, 0, 0, 0, 0});
    db.storage->setCurrentUser(admin);
    ASSERT_TRUE(db.storage->updateEntry(top));
    ASSERT_TRUE(db.setCurrentUser(kClerk));
    EXPECT_EQ(db.accounts->list().size(), 1u);
    EXPECT_TRUE(db.accounts->AccessibleAccounts(kFirstId).empty());
    EXPECT_EQ(db.transactions->count(), 0u);
}

TEST_F(DeepChainTest, CategoriesAChainDeep) {
    storeCategoryChain();
    storeClerk();

    ASSERT_TRUE(db.setCurrentUser(kClerk));
    const auto listed = db.categories->list().size();
    EXPECT_GE(listed, static_cast<size_t>(kDepth));
    EXPECT_EQ(db.categories->subtreeIds(kFirstId).size(), static_cast<size_t>(kDepth));
    EXPECT_EQ(db.categories->descendantCategories(kFirstId).size(),
              static_cast<size_t>(kDepth - 1));
    EXPECT_TRUE(db.categories->isDescendant(kFirstId, deepest()));
    const std::string path = db.categories->path(deepest(), "/");
    EXPECT_EQ(path.substr(path.size() - 7), "/C99999");

    // A change of the deepest category is checked against the whole chain above it.
    Category renamed = db.categories->get(deepest());
    renamed.categoryName = "Bottom";
    EXPECT_TRUE(db.categories->update(renamed));
    Category looped = db.categories->get(kFirstId);
    looped.setParentId(deepest());
    EXPECT_FALSE(db.categories->update(looped));
}

TEST_F(DeepChainTest, LoansPageUnderACategoryAChainDeep) {
    storeCategoryChain();
    Loan loan;
    loan.title = "Deep";
    loan.amount = loan.amountToPay = 700;
    loan.isBorrowed = 0;  // money lent: a positive principal
    loan.categoryId = deepest();
    ASSERT_NE(db.loans->add(loan), 0);

    // Grouped by category, the loan hangs at the bottom of the whole chain, and every row of
    // the chain sums it.
    auto root =
        db.loans->buildLoansView(CategoryDirectory::kCategories, kFirstBuiltInCurrencyId,
                                 Loans::LentAndBorrowed::kTogether, Loans::PaidLoans::kHidden);
    Node* row = root->children.front().get();
    EXPECT_DOUBLE_EQ(row->numberCells[403], 700);
    int64_t depth = 0;
    while (!row->children.empty() && row->children.front()->kind == EntryType::kCategory) {
        row = row->children.front().get();
        ++depth;
        ASSERT_DOUBLE_EQ(row->numberCells[403], 700) << depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(row->id, deepest());
    ASSERT_EQ(row->children.size(), 1u);
    EXPECT_EQ(row->children.front()->kind, EntryType::kLoan);
}

TEST_F(DeepChainTest, UsersAChainDeep) {
    storeChain([](int64_t i, int64_t parent) {
        User u;
        u.userName = std::string("U").append(std::to_string(i));
        u.setParentId(parent);
        // The top withholds editing transactions; everyone below inherits it.
        if (i == 0)
            u.setAccessRow(Permission::kTransactions, {1, 1, 0, 1, 1, 0, 0, 0});
        return u;
    });
    storeClerk(deepest());

    ASSERT_TRUE(db.setCurrentUser(kClerk));
    EXPECT_FALSE(db.isEditDenied(Permission::kTransactions));  // the clerk's own row
    ASSERT_TRUE(db.setCurrentUser(deepest()));
    EXPECT_TRUE(db.isEditDenied(Permission::kTransactions));
    EXPECT_FALSE(db.isEditDenied(Permission::kAccounts));

    EXPECT_GE(db.users->list().size(), static_cast<size_t>(kDepth));
    // The tree hangs the whole chain below the top user, one level each.
    const Node::Ptr root = db.users->tree(0);
    const Node* row = nullptr;
    for (const auto& child : root->children) {
        if (child->id == kFirstId)
            row = child.get();
    }
    ASSERT_NE(row, nullptr);
    int64_t depth = 1;
    while (!row->children.empty()) {
        row = row->children.front().get();
        ++depth;
    }
    EXPECT_EQ(depth, kDepth + 1);  // the clerk below the deepest
    EXPECT_TRUE(db.users->isAncestor(kFirstId, kClerk));
    EXPECT_EQ(db.users->pathName(kClerk, "/").substr(0, 6), "U0/U1/");
}

}  // namespace
}  // namespace moxel
