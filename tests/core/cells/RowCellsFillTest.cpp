#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "RowFixture.h"
#include "accounts/FiltersSet.h"
#include "plans/Budget.h"
#include "plans/Loan.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

using namespace ColumnTag;

class RowCellsFillTest : public test::RowFixture {};

// An entry of each class whose favourite mark Fill copies, with the mark set.
std::vector<std::shared_ptr<Storage::Entry>> favouriteEntries() {
    auto account = std::make_shared<Account>();
    account->flags.favorite = 1;
    auto category = std::make_shared<Category>();
    category->favorite = 1;
    auto budget = std::make_shared<Budget>();
    budget->isFavourite = 1;
    auto transaction = std::make_shared<Transaction>();
    transaction->state.favorite = 1;
    auto currency = std::make_shared<Currency>();
    currency->options.favorite = true;
    auto loan = std::make_shared<Loan>();
    loan->isFavourite = 1;
    auto user = std::make_shared<User>();
    user->favorite = 1;
    auto filters = std::make_shared<FiltersSet>();
    // Here the mark is one byte inside `flags`, where the other seven classes have a member for
    // it.
    filters->flags[FiltersSet::kFavouriteByte] = 1;
    return {account, category, budget, transaction, currency, loan, user, filters};
}

TEST_F(RowCellsFillTest, FavouriteMarksComeFromTheEntriesWhateverIsVisible) {
    for (const auto& entry : favouriteEntries()) {
        auto row = rowOf(entry);
        // With no visible column Fill still copies the mark from the entry to the row; what
        // depends on the column is the text cell for it.
        fill(row, {});
        EXPECT_EQ(row->favorite, 1) << entry->typeCode();
        // Only a transaction writes cells that need no visible column (its dates and times).
        if (entry->typeCode() != EntryType::kTransaction) {
            EXPECT_TRUE(row->textCells.empty()) << entry->typeCode();
        }
    }
    // A mark the entry does not carry clears what the builder set.
    auto plain = rowOf(std::make_shared<Account>());
    plain->favorite = 1;
    fill(plain, {kFavourite});
    EXPECT_EQ(plain->favorite, 0);
    EXPECT_EQ(text(*plain, kFavourite), "");
}

TEST_F(RowCellsFillTest, CurrencyAndBudgetRowsGetTheirOwnTexts) {
    auto currency = std::make_shared<Currency>();
    currency->displayName = "Swiss franc";
    currency->code = "CHF";
    currency->symbol = "Fr.";
    auto row = rowOf(currency);
    fill(row, {kName, 4006, 4001});
    EXPECT_EQ(text(*row, kName), "Swiss franc");
    EXPECT_EQ(text(*row, 4006), "CHF");
    EXPECT_EQ(text(*row, 4001), "Fr.");

    auto budget = std::make_shared<Budget>();
    budget->title = "Holidays";
    auto budgetRow = rowOf(budget);
    fill(budgetRow, {kName});
    EXPECT_EQ(text(*budgetRow, kName), "Holidays");
}

TEST_F(RowCellsFillTest, GroupAndSplitRowsKeepTheMarkTheirBuilderSet) {
    auto group = std::make_shared<Node>(RowKind::kGroup, 0);
    group->favorite = 1;
    // A split has an entry, yet that entry supplies no mark, so the row keeps the 1 set here,
    // unlike the account row above that was reset to 0.
    auto split = rowOf(std::make_shared<Split>());
    split->favorite = 1;
    fill(group, {kFavourite, kEditLock, kName, kComment});
    fill(split, {kFavourite});
    EXPECT_EQ(text(*group, kFavourite), "*");
    EXPECT_EQ(text(*split, kFavourite), "*");
    EXPECT_FALSE(has(*group, kEditLock));  // a row without an entry has no edit-lock mark
    EXPECT_FALSE(has(*group, kComment));
}

TEST_F(RowCellsFillTest, EditLockMarkFollowsTheCurrentUsersEditRight) {
    const int64_t bank = addAccount("Bank", usd);
    // The viewer has the first of the five flags set, the editor the first four. The tick stands
    // for a row the current user may not edit, so the viewer alone gets it.
    const User viewer = m.storedUser(500, Permission::kAccounts, test::row(1, 0, 0, 0, 0));
    const User editor = m.storedUser(501, Permission::kAccounts, test::row(1, 1, 1, 1, 0));
    const struct {
        const User* user;  // null: the administrator
        const char* mark;
    } cases[] = {{nullptr, ""}, {&viewer, "\u2713"}, {&editor, ""}};
    for (const auto& c : cases) {
        m.logIn(c.user ? *c.user : test::ModelStore::admin());
        // A new row for each user: a second fill would leave the first user's mark in place.
        auto row = rowOf(m.accounts->FindAccount(bank));
        fill(row, {kEditLock});
        EXPECT_EQ(text(*row, kEditLock), c.mark) << (c.user ? c.user->id() : -1);
    }
}

// An amount tag gets its text only with a display currency, and then also the plain "%f" text
// under the negated tag: -0.004 shows as "$0.00" while the raw cell keeps "-0.004000". Quantities
// and shares need no currency and have no raw cell; a share is shown in percent without its sign,
// so -0.125 gives "12.5%", and is left out on root and overall balance rows. Numbers under date,
// time, progress and creation tags produce no text.
TEST_F(RowCellsFillTest, NumericCellsGetTextsByTagKindAndDisplayCurrency) {
    const struct {
        int tag;
        double value;
        int64_t kind;
        bool withCurrency;
        const char* text;  // "<none>": no text cell
        const char* raw;   // under the negated tag
    } cases[] = {
        {kAmount, 1234.5, EntryType::kCategory, true, "$1234.50", "1234.500000"},
        {kAmount, -0.004, EntryType::kCategory, true, "$0.00", "-0.004000"},
        {kAmount, 1234.5, EntryType::kCategory, false, "<none>", "<none>"},
        {23007, 7.0, RowKind::kGroup, true, "$7.00", "7.000000"},
        {kQuantity, 2.5, EntryType::kCategory, false, "2.5", "<none>"},
        {kQuantity, 3.0, EntryType::kCategory, true, "3", "<none>"},
        {kShare, -0.125, EntryType::kCategory, false, "12.5%", "<none>"},
        {kShare, 0.5, RowKind::kOverallBalance, true, "<none>", "<none>"},
        {kShare, 0.5, RowKind::kRoot, true, "<none>", "<none>"},
        {kDate, 19000.0, EntryType::kCategory, true, "<none>", "<none>"},
        {kTime, 19000.0, EntryType::kCategory, true, "<none>", "<none>"},
        {kProgress, 0.5, EntryType::kCategory, true, "<none>", "<none>"},
        {kCreated, 5.0, EntryType::kCategory, true, "<none>", "<none>"},
        {kAlternativeDate, 5.0, EntryType::kCategory, true, "<none>", "<none>"},
    };
    for (const auto& c : cases) {
        auto row = std::make_shared<Node>(c.kind, 7);
        row->numberCells[c.tag] = c.value;
        fill(row, {c.tag}, c.withCurrency ? usd : 0);
        EXPECT_EQ(text(*row, c.tag), c.text) << c.tag << " " << c.value;
        EXPECT_EQ(text(*row, -c.tag), c.raw) << c.tag << " " << c.value;

        // The same number with no visible column: neither the text nor the raw cell may appear,
        // even with a display currency.
        auto hidden = std::make_shared<Node>(c.kind, 7);
        hidden->numberCells[c.tag] = c.value;
        fill(hidden, {}, usd);
        EXPECT_TRUE(hidden->textCells.empty()) << c.tag;
    }
}

TEST_F(RowCellsFillTest, RawValuesIgnoreTheProcessLocale) {
    // A null name asks for the current locale without changing it. The returned string may be
    // overwritten by the next setlocale, so it is copied before the loop.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C"}) {
        // A locale that is not installed is skipped; "C" exists everywhere, so at least one pass
        // runs. In a German locale printf would write "1234,500000".
        if (!std::setlocale(LC_NUMERIC, name))
            continue;
        EXPECT_EQ(RowCells::FormatDouble("%f", 1234.5), "1234.500000") << name;
    }
    // The locale belongs to the whole process, and the tests below compare with snprintf, which
    // follows it.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// An accepted format is a percent sign, an optional precision and one conversion letter. The
// refused ones give an empty text: "%d" and "%s" for the letter, "f" for the missing percent sign,
// "%5f" for the width. A dot without digits means precision 0, so "%.f" turns 1.5 into "2"; the
// tie in "%.0f" of 2.5 goes to the even "2".
TEST_F(RowCellsFillTest, FormatDoubleTakesOneConversion) {
    const struct {
        const char* format;
        double value;
        const char* text;
    } cases[] = {
        {"%f", 25.0, "25.000000"},
        {"%f", -0.5, "-0.500000"},
        {"%f", 1e20, "100000000000000000000.000000"},
        {"%.2f", 2.675, "2.67"},  // the double below 2.675, as printf rounds it
        {"%.0f", 2.5, "2"},
        {"%e", 1234.5, "1.234500e+03"},
        {"%E", 1234.5, "1.234500E+03"},
        {"%g", 0.0001, "0.0001"},
        {"%f", std::nan(""), "nan"},
        {"%f", -INFINITY, "-inf"},
        {"%d", 1.0, ""},
        {"%s", 1.0, ""},
        {"f", 1.0, ""},
        {"%5f", 1.0, ""},
        {"%.f", 1.5, "2"},
    };
    for (const auto& c : cases) {
        char expected[64];
        // Refused formats must not reach snprintf, where "%s" with a double is undefined
        // behaviour, and the spelling of nan and infinity may differ between C libraries.
        if (c.text[0] != '\0' && std::isfinite(c.value)) {
            std::snprintf(expected, sizeof expected, c.format, c.value);  // printf agrees
            EXPECT_EQ(std::string(expected), c.text) << c.format;
        }
        EXPECT_EQ(RowCells::FormatDouble(c.format, c.value), c.text) << c.format << " " << c.value;
    }
}

// Fixed texts of up to 6 decimals take a shortcut; every one is still printf's text.
TEST_F(RowCellsFillTest, FixedTextsAreThePrintedOnesAlsoNearHalvesAndAtTheEdges) {
    // Edge values by hand: 140737488.355328 is 2^47 millionths, and 0.0078125 is 7812.5
    // millionths, a tie that binary holds exactly. Some literals change on the way in:
    // 9007199254740993.0 is 2^53 + 1, which a double cannot hold, so it becomes 2^53. The minus of
    // -0.0 and of -1e-9 has to stay, as printf writes "-0.000000" for both.
    std::vector<double> values{0.0, -0.0, -1e-9, 0.5, 1.5, 2.5, -2.5, 0.125, 2.675, 1.0000005,
                               140737488.355328, 140737488355328.0, 1e15, 9.9999995e7, 4.9e-324,
                               // exact halves of the sixth decimal and of the units
                               0.0078125, -0.0078125, 1.0 / 1024, 3.5, 4.5, -4.5,
                               // balances past 2^47 millionths, and the edges of 10^18
                               -253980395.3, 9007199254740993.0, 9007199254740992.5,
                               999999999999999999.0, 1e18, -1e18, 1.5e18, 123456789012.9999995,
                               0.9999995, 0.99999949999, 0.9999996, -0.9999996, 0.4999999999,
                               std::nextafter(0.5, 0.0), std::nextafter(0.5, 1.0)};
    std::mt19937_64 random(5);
    std::uniform_int_distribution<long long> cents(-100'000'000'000LL, 100'000'000'000LL);
    std::uniform_real_distribution<double> real(-1e9, 1e9);
    std::uniform_real_distribution<double> huge(-1e18, 1e18);
    // Seven values a round make 700,000, each tried with eight formats. "%.7f" is beyond the six
    // decimals that the shortcut covers, so it checks the general way.
    for (int i = 0; i < 100'000; ++i) {
        const double cent = static_cast<double>(cents(random));
        values.push_back(cent / 100.0);
        values.push_back(cent / 1e7 + 5e-8);  // a half past the sixth decimal
        values.push_back(real(random));
        values.push_back(real(random) / 1e6);
        values.push_back(cent * 1000.0 + cent / 100.0);  // a large balance, cents and all
        values.push_back(huge(random));
        values.push_back(huge(random) / std::pow(2.0, 30));  // many bits below the units
    }
    char expected[512];
    for (const double value : values)
        for (const char* format : {"%f", "%.1f", "%.2f", "%.0f", "%.3f", "%.4f", "%.5f", "%.7f"}) {
            std::snprintf(expected, sizeof expected, format, value);
            ASSERT_EQ(RowCells::FormatDouble(format, value), expected) << format << " " << value;
        }
}

TEST_F(RowCellsFillTest, NamesAndCommentsOfUserFilterCategoryAccountAndGroupRows) {
    auto user = std::make_shared<User>();
    user->setId(41);
    user->userName = "Ann";
    user->comment = "boss";
    user->iconValue = -7;
    auto filters = std::make_shared<FiltersSet>();
    filters->setId(42);
    filters->title = "Big";
    filters->iconValue = 9;
    auto category = std::make_shared<Category>();
    category->setId(43);
    category->categoryName = "Food";
    auto account = std::make_shared<Account>();
    account->setId(44);
    account->accountName = "Bank";
    account->comment = "main";
    // The account's icon and id must not reach its name cell: the case below expects a plain cell
    // with 0 for both.
    account->iconValue = 5;
    auto group = std::make_shared<Node>(RowKind::kGroup, 0);
    group->name = "Cards";

    const struct {
        Node::Ptr row;
        int nameTag;
        uint8_t kind;
        int64_t entryId;
        int64_t icon;
        const char* name;
        const char* comment;  // "<none>" for a group row
    } cases[] = {
        {rowOf(user), kUserName, TextCell::kEntry, 41, -7, "Ann", "boss"},
        {rowOf(filters), kName, TextCell::kEntry, 42, 9, "Big", ""},
        {rowOf(category), kName, TextCell::kEntry, 43, 0, "Food", ""},
        {rowOf(account), kName, TextCell::kPlain, 0, 0, "Bank", "main"},
        {group, kName, TextCell::kPlain, 0, 0, "Cards", "<none>"},
    };
    for (const auto& c : cases) {
        // Both name columns are visible, so the case shows which one a row uses: a user row fills
        // kUserName and the others kName, with no cell under the other tag.
        fill(c.row, {kName, kUserName, kComment});
        ASSERT_TRUE(has(*c.row, c.nameTag)) << c.name;
        const TextCell& name = c.row->textCells.at(c.nameTag);
        EXPECT_EQ(name.text, c.name);
        EXPECT_EQ(name.kind(), c.kind) << c.name;
        EXPECT_EQ(name.entryId(), c.entryId) << c.name;
        EXPECT_EQ(name.icon(), c.icon) << c.name;
        EXPECT_EQ(text(*c.row, c.nameTag == kName ? kUserName : kName), "<none>") << c.name;
        EXPECT_EQ(text(*c.row, kComment), c.comment) << c.name;
        if (has(*c.row, kComment)) {
            EXPECT_EQ(c.row->textCells.at(kComment).kind(), TextCell::kPlain);
        }
    }
}

TEST_F(RowCellsFillTest, TextsAreOnlyAddedSoASecondFillKeepsTheFirst) {
    auto group = std::make_shared<Node>(RowKind::kGroup, 0);
    group->name = "Before";
    group->favorite = 1;
    group->numberCells[kAmount] = 1.0;
    auto root = fill(group, {kName, kFavourite, kAmount}, usd);
    group->name = "After";
    group->favorite = 0;
    group->numberCells[kAmount] = 2.0;
    // New names, marks and numbers do not reach cells that exist, so a row whose data changed
    // needs fresh cells before it can show them.
    RowCells::Fill(*root, {kName, kFavourite, kAmount}, m.store, m.rowCollections(), usd);
    EXPECT_EQ(text(*group, kName), "Before");
    EXPECT_EQ(text(*group, kFavourite), "*");
    EXPECT_EQ(text(*group, kAmount), "$1.00");
    EXPECT_EQ(text(*group, -kAmount), "1.000000");
}

TEST_F(RowCellsFillTest, RowsHiddenByAFilterAndDeepRowsAreFilled) {
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    Node* at = root.get();
    for (int depth = 0; depth < 200'000; ++depth) {  // deeper than a call per level could go
        auto child = std::make_shared<Node>(RowKind::kGroup, depth);
        child->name = "g";
        at->children.push_back(child);
        at = child.get();
    }
    // A matcher that refuses every text empties the visible lists. Fill must therefore walk
    // `children`; going by `visibleChildren` it would reach no row below the root.
    RowCells::ApplyFilter(*root, 0, Favourites::kAll, "x",
                          [](const std::string&, std::string_view) { return false; });
    ASSERT_TRUE(root->visibleChildren.empty());
    RowCells::Fill(*root, {kName}, m.store, m.rowCollections(), 0);
    EXPECT_EQ(text(*at, kName), "g");
    EXPECT_EQ(text(*root->children.front(), kName), "g");
}

// Category cells: the helper the classifier columns use.
TEST_F(RowCellsFillTest, ClassifierCellsNameStoredAndPendingCategories) {
    const int64_t food = addCategory("Food", 12);
    Category imported;
    imported.categoryName = "Imported";
    imported.iconValue = -3;
    const int64_t pending = m.categories->addPending(imported);

    Node row(EntryType::kTransaction, 1);
    RowCells::SetClassifierCell(row, kCategory, food, *m.store, *m.categories);
    RowCells::SetCategoryCell(row, kPayee, food, *m.store, *m.categories);
    RowCells::SetClassifierCell(row, kFamilyMember, pending, *m.store, *m.categories);
    // Id 0 and an id that no category has both leave the row without a cell, and neither is an
    // error.
    RowCells::SetClassifierCell(row, kProject, 0, *m.store, *m.categories);
    RowCells::SetClassifierCell(row, kTags, 987654, *m.store, *m.categories);
    RowCells::SetClassifierCell(row, kCategory, pending, *m.store, *m.categories);  // the first cell stays

    ASSERT_TRUE(has(row, kCategory));
    // "Food" and not "Imported": the later call for the same tag is ignored.
    EXPECT_EQ(row.textCells.at(kCategory).text, "Food");
    EXPECT_EQ(row.textCells.at(kCategory).kind(), TextCell::kEntry);
    EXPECT_EQ(row.textCells.at(kCategory).entryId(), food);
    EXPECT_EQ(row.textCells.at(kCategory).icon(), 12);
    EXPECT_EQ(text(row, kPayee), "Food");
    EXPECT_EQ(text(row, kFamilyMember), "Imported");
    EXPECT_EQ(row.textCells.at(kFamilyMember).icon(), -3);
    EXPECT_FALSE(has(row, kProject));
    EXPECT_FALSE(has(row, kTags));
}

TEST_F(RowCellsFillTest, LookupsFindOnlyTheirOwnKind) {
    const int64_t bank = addAccount("Bank", usd);
    EXPECT_EQ(m.store->getLoan(bank), nullptr);
    // An account's id names no classifier, though the categories are given.
    Node row(EntryType::kTransaction, 1);
    RowCells::SetClassifierCell(row, kCategory, bank, *m.store, *m.categories);
    EXPECT_FALSE(has(row, kCategory));

    // A registry with collections on both sides of 1007 but none under it: the look-up the
    // windows use finds no categories there.
    auto store = std::make_shared<Storage>();
    auto currencies = std::make_shared<Currencies>(store, std::make_shared<Settings>(store));
    auto accounts = std::make_shared<Accounts>(store, currencies);
    auto transactions = std::make_shared<Categories>(store, currencies);  // of the right class, wrong id
    store->registerInterface(CollectionId::kAccounts, accounts);
    store->registerInterface(CollectionId::kTransactions, transactions);
    // The look-up goes by collection id and not by class: a Categories object is registered here,
    // but under the id of the transactions.
    EXPECT_EQ(GetCategoriesInterface(*store), nullptr);
    EXPECT_EQ(GetCategoriesInterface(*m.store), m.categories);
}

// A collection missing from the wiring is a fault of the program, not a fill without its cells.
TEST_F(RowCellsFillTest, AMissingCollectionIsAWiringFault) {
    auto group = std::make_shared<Node>(RowKind::kGroup, 0);
    group->name = "Group";
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    root->children.push_back(group);
    const RowCells::Collections all = m.rowCollections();
    for (int missing = 0; missing < 4; ++missing) {
        // A fresh copy for each pass, so that exactly one of the four collections is missing.
        RowCells::Collections some = all;
        if (missing == 0)
            some.settings.reset();
        else if (missing == 1)
            some.currencies.reset();
        else if (missing == 2)
            some.accounts.reset();
        else
            some.categories.reset();
        EXPECT_THROW(RowCells::Fill(*root, {kName}, m.store, some, 0), std::logic_error)
            << "collection " << missing;
    }
    // The check comes before any cell is written: after four failed fills the row is still empty,
    // and the full set then fills the same tree.
    EXPECT_TRUE(group->textCells.empty());
    RowCells::Fill(*root, {kName}, m.store, all, 0);
    EXPECT_EQ(text(*group, kName), "Group");
}

}  // namespace
}  // namespace moxel
