/*
 * Checks how closed marks, parents and the logged-in user's rights decide which accounts the
 * collection hands out. The fixture builds the same six-account tree for each test; a test then
 * changes an account, the show-closed flag or the login and compares sets of ids. Accessible sets
 * are cached per starting account, separately for showing and hiding closed accounts, so some
 * tests also look at when those caches fill and empty.
 */
#include <gtest/gtest.h>

#include "ModelStore.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

using IdSet = std::set<int64_t>;

// T with children C (closed) and E (open), G (open) below C; D (open) below a closed top-level
// account K; the admin is logged in.
class AccountVisibilityTest : public ::testing::Test {
  protected:
    // The order matters, because each child needs the id its parent was given. Only C and K carry
    // the closed mark; G and D are open themselves and closed only through an ancestor.
    AccountVisibilityTest() {
        t = add("T", 0, false);
        c = add("C", t, true);
        e = add("E", t, false);
        g = add("G", c, false);
        k = add("K", 0, true);
        d = add("D", k, false);
    }
    // An id of 0 means the account was refused. The check cannot be an ASSERT, since a fatal
    // assertion does not compile in a function that returns a value.
    int64_t add(const std::string& name, int64_t parent, bool closed) {
        Account a = test::ModelStore::account(name, parent);
        a.flags.closed = closed ? 1 : 0;
        const int64_t id = m.accounts->add(a);
        EXPECT_NE(id, 0);
        return id;
    }
    // Writing through the pointer stores no user entry, so the account caches survive the switch.
    // The cache sizes checked in AccessibleAccountsFollowOwnClosedMarks depend on that.
    void showClosed(bool show) {
        User user = *std::dynamic_pointer_cast<User>(m.store->currentUser());
        user.showClosedAccounts = show ? 1 : 0;
        // The screens change the logged-in copy in place.
        *std::dynamic_pointer_cast<User>(m.store->currentUser()) = user;
    }
    static IdSet idsOf(const std::vector<std::shared_ptr<Account>>& list) {
        IdSet ids;
        for (const auto& a : list) ids.insert(a->id());
        return ids;
    }

    test::ModelStore m;
    int64_t t, c, e, g, k, d;
};

TEST_F(AccountVisibilityTest, ClosedAccountsAndTheirSubAccountsAreHiddenUnlessShown) {
    // G and D are missing although their own marks are open: C closes G and K closes D.
    const IdSet open{t, e};
    EXPECT_EQ(m.accounts->VisibleIds(), open);
    EXPECT_EQ(idsOf(m.accounts->listVisible()), open);
    auto rows = m.accounts->VisibleById();
    EXPECT_EQ(rows.size(), 2u);
    ASSERT_TRUE(rows.count(e));
    EXPECT_EQ(rows[e]->kind, EntryType::kAccount);
    EXPECT_EQ(rows[e]->id, e);
    EXPECT_EQ(rows[e]->entry, m.accounts->FindAccount(e));

    showClosed(true);
    const IdSet all{t, c, e, g, k, d};
    EXPECT_EQ(m.accounts->VisibleIds(), all);
    EXPECT_EQ(idsOf(m.accounts->listVisible()), all);
    EXPECT_EQ(m.accounts->VisibleById().size(), all.size());
}

TEST_F(AccountVisibilityTest, IsClosedClimbsTheAncestors) {
    // The chain is Deep > G > C, so the closed mark is found two steps above the account asked
    // about.
    const int64_t deep = add("Deep", g, false);
    EXPECT_TRUE(m.accounts->isClosed(m.accounts->FindAccount(deep)));
    EXPECT_FALSE(m.accounts->isClosed(m.accounts->FindAccount(t)));
    EXPECT_FALSE(m.accounts->isClosed(nullptr));
}

TEST_F(AccountVisibilityTest, AccessibleAccountsFollowOwnClosedMarks) {
    // Here only an account's own mark counts: G is reached through the closed C, while C itself is
    // left out. VisibleIds would hide G as well.
    EXPECT_EQ(m.accounts->AccessibleAccounts(t), (IdSet{t, e, g}));
    // The account asked for is part of its own result even when it is closed and closed ones are
    // hidden.
    EXPECT_EQ(m.accounts->AccessibleAccounts(c), (IdSet{c, g}));
    showClosed(true);
    EXPECT_EQ(m.accounts->AccessibleAccounts(t), (IdSet{t, c, e, g}));
    EXPECT_EQ(m.accounts->AccessibleAccounts(c), (IdSet{c, g}));
    // T and C were each asked about in both modes, which leaves two entries in each cache.
    EXPECT_EQ(m.accounts->showClosedCache.size(), 2u);
    EXPECT_EQ(m.accounts->hideClosedCache.size(), 2u);

    // Id 0 names no account, so it gives an empty set and leaves no cache entry behind.
    EXPECT_TRUE(m.accounts->AccessibleAccounts(0).empty());
    EXPECT_EQ(m.accounts->showClosedCache.count(0), 0u);
}

TEST_F(AccountVisibilityTest, CachedUntilAnAccountChanges) {
    EXPECT_EQ(m.accounts->AccessibleAccounts(t), (IdSet{t, e, g}));
    // A change behind the collection's back is not seen...
    m.accounts->FindAccount(e)->flags.closed = 1;
    EXPECT_EQ(m.accounts->AccessibleAccounts(t), (IdSet{t, e, g}));
    // ...until an account entry changes.
    const int64_t f = add("F", t, false);
    // Adding F drops the cached set, and the new walk also picks up E's mark: {t, e, g} becomes
    // {t, g, f}.
    EXPECT_EQ(m.accounts->AccessibleAccounts(t), (IdSet{t, g, f}));
}

TEST_F(AccountVisibilityTest, RemovedIntermediateAccountCutsTheChain) {
    ASSERT_TRUE(m.accounts->remove(c));
    // A closed account is passed through, a removed one is not: G is still stored below C but can
    // no longer be reached from T.
    EXPECT_EQ(m.accounts->AccessibleAccounts(t), (IdSet{t, e}));
}

TEST_F(AccountVisibilityTest, CachesFollowTheLoggedInUser) {
    // A user who may not view E (restricted on the account itself) but may view the rest.
    const User clerk = m.storedUser(500, Permission::kAccounts, test::row(1, 1, 1, 1, 0));
    Account restricted = m.accounts->GetAccount(e);
    restricted.setAccessRow(500, test::row(0, 0, 0, 0, 0));
    ASSERT_TRUE(m.accounts->update(restricted));

    // Asked as the admin first, so that a cached set containing E exists when the clerk logs in
    // and must not be given to the clerk.
    EXPECT_EQ(m.accounts->AccessibleAccounts(t), (IdSet{t, e, g}));
    m.logIn(clerk);
    EXPECT_EQ(m.accounts->AccessibleAccounts(t), (IdSet{t, g}));
    // E drops out for lack of rights and G because of the closed C, which leaves T alone.
    EXPECT_EQ(m.accounts->VisibleIds(), (IdSet{t}));

    // A change of a user entry drops the caches as well.
    m.accounts->AccessibleAccounts(t);
    User renamed = m.users->get(500);
    renamed.userName = "Clerk";
    // The clerk is still logged in, so the admin is passed as the user on whose rights this change
    // is checked.
    ASSERT_TRUE(m.store->updateEntryAs(renamed, std::make_shared<User>(m.admin()), Storage::Rights::kChecked));
    EXPECT_TRUE(m.accounts->hideClosedCache.empty());
}

TEST_F(AccountVisibilityTest, AccountBelowAnUnviewableOneIsReached) {
    const User clerk = m.storedUser(500, Permission::kAccounts, test::row(1, 1, 1, 1, 0));
    Account restricted = m.accounts->GetAccount(e);
    restricted.setAccessRow(500, test::row(0, 0, 0, 0, 0));
    ASSERT_TRUE(m.accounts->update(restricted));
    Account below = test::ModelStore::account("Below", e);
    below.setAccessRow(500, test::row(1, 0, 0, 0, 0));
    const int64_t b = m.accounts->add(below);
    m.logIn(clerk);
    // E itself is left out, but the walk goes on below it and finds the account whose own row lets
    // the clerk view it.
    EXPECT_EQ(m.accounts->AccessibleAccounts(t), (IdSet{t, g, b}));
}

TEST_F(AccountVisibilityTest, LoopedParentsEndEveryWalk) {
    Account looped = m.accounts->GetAccount(t);
    looped.setParentId(g);  // T > C > G > T
    // Stored directly, because the collection's own update refuses a parent that lies below the
    // account.
    ASSERT_TRUE(m.store->updateEntry(looped));
    EXPECT_TRUE(m.accounts->isClosed(m.accounts->FindAccount(e)));  // C is on E's loop
    // T now hangs below G and so below the closed C, which closes the whole loop and E with it; K
    // and D were hidden already.
    EXPECT_EQ(m.accounts->VisibleIds(), IdSet{});
    EXPECT_EQ(m.accounts->AccessibleAccounts(t), (IdSet{t, e, g}));
    // E has no children, and being below the loop does not pull the loop's accounts into its set.
    EXPECT_EQ(m.accounts->AccessibleAccounts(e), (IdSet{e}));

    // The same loop read from a file.
    std::string body;
    m.store->save(body);
    test::ModelStore loaded;
    ASSERT_TRUE(loaded.store->load(body, format::Crc::kChecked));
    EXPECT_TRUE(loaded.accounts->isClosed(loaded.accounts->FindAccount(e)));
    EXPECT_EQ(loaded.accounts->AccessibleAccounts(g), (IdSet{g, t, e}));
    // The climb from T goes G, C and back to T without meeting E, so it has to stop at the repeat
    // and answer no.
    EXPECT_FALSE(loaded.accounts->isAncestor(e, t));
    EXPECT_FALSE(loaded.accounts->path(g, "/").empty());

    Account open = m.accounts->GetAccount(c);
    open.flags.closed = 0;
    ASSERT_TRUE(m.store->updateEntry(open));
    // With C open no account on the loop is closed, so the climb finds no mark to stop at and must
    // end by noticing the repeat.
    EXPECT_FALSE(m.accounts->isClosed(m.accounts->FindAccount(e)));
}

}  // namespace
}  // namespace moxel
