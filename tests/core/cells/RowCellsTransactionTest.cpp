/*
 * Checks which text, number and entry id the columns of a list row hold after a transaction or
 * split header has been filled into it. The fixture adds three accounts and has helpers that build
 * expenses, incomes and transfers. A test sets further fields on such an entry, wraps it in a row,
 * fills the row for a set of column tags and reads the cells back, telling a cell with empty text
 * from one that was never made. Numbers a row is meant to start with go into numberCells before
 * the fill. The last two tests drive a RowFiller directly, to compare and share cells across many
 * rows.
 */
#include <gtest/gtest.h>

#include "RowFixture.h"
#include "plans/Loans.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

using namespace ColumnTag;

// Columns asked for by the tests that look at accounts and amounts. The negated tags, such as
// -kSourceAmount, are not listed, yet their cells appear along with the positive ones.
const std::set<int> kAccountColumns = {kName,          kAmount,
                                       kPrice,         kAccount,
                                       kSourceAmount,  kDestinationAmount,
                                       kSourceAccount, kDestinationAccount,
                                       kTax,           kAmountAfterTax,
                                       kQuantity};

// Supplies the accounts and entry builders. Bank and wallet share a currency while euros has
// another, so a transfer can be built within one currency or across two.
class RowCellsTransactionTest : public test::RowFixture {
  protected:
    // The icons 5 and 6 differ so that a test can tell from a cell's icon which account it was
    // made from.
    RowCellsTransactionTest() {
        bank = addAccount("Bank", usd, 5);
        wallet = addAccount("Wallet", usd, 6);
        euros = addAccount("Euros", eur);
    }

    // Sets the source side only; the destination account keeps its default, and that is what makes
    // the entry an expense. Tests add tax, quantity and other fields afterwards.
    static std::shared_ptr<Transaction> expense(int64_t account, double amount) {
        auto t = std::make_shared<Transaction>();
        t->sourceAccountId = account;
        t->sourceAmount = amount;
        return t;
    }
    // The mirror of an expense: only the destination side is set.
    static std::shared_ptr<Transaction> income(int64_t account, double amount) {
        auto t = std::make_shared<Transaction>();
        t->destinationAccountId = account;
        t->destinationAmount = amount;
        return t;
    }
    // Starts from an expense and adds the destination side. The two amounts are passed separately
    // because they may differ, for instance between currencies.
    static std::shared_ptr<Transaction> transfer(int64_t from, double out, int64_t to, double in) {
        auto t = expense(from, out);
        t->destinationAccountId = to;
        t->destinationAmount = in;
        return t;
    }
    // Makes a fresh row for the entry and fills it once. Tests that need numbers in the row before
    // the fill call rowOf and fill themselves instead.
    Node::Ptr filled(const std::shared_ptr<Storage::Entry>& entry, const std::set<int>& tags) {
        auto row = rowOf(entry);
        fill(row, tags);
        return row;
    }

    // Ids given by addAccount in the constructor. They are members, not constants, so case tables
    // can point at them.
    int64_t bank = 0;
    int64_t wallet = 0;
    int64_t euros = 0;
};

// The expected texts follow from the amounts. The expense of 25 with quantity 2 has the price 25 /
// 2 = 12.50, and its tax of 2 brings the signed amount from -25 to -23. The income of 100 less a
// tax of 10 gives 90; with no quantity set, its price is the whole amount. A transfer has neither
// a price nor an amount after tax.
TEST_F(RowCellsTransactionTest, EveryAccountColumnOfExpenseIncomeAndTransferRows) {
    auto lunch = expense(bank, 25);
    lunch->setTax(2);
    lunch->assignQuantity(2);
    auto salary = income(bank, 100);
    salary->setTax(10);
    auto move = transfer(bank, 100, wallet, 100);

    const struct {
        const char* what;
        std::shared_ptr<Transaction> t;
        // A negative tag holds the bare number with six decimals and no currency sign, as in
        // 25.000000 beside $25.00. An empty string means the cell exists but has no text: an
        // expense has an empty destination amount, yet no cell at all under the negated tag.
        std::map<int, std::string> texts;  // "<none>": no cell
    } cases[] = {
        {"expense",
         lunch,
         {{kAmount, "$-25.00"},
          {kSourceAmount, "$25.00"},
          {kDestinationAmount, ""},
          {-kSourceAmount, "25.000000"},
          {-kDestinationAmount, "<none>"},
          {kAccount, "Bank"},
          {kPrice, "$12.50"},
          {kTax, "$2.00"},
          {kAmountAfterTax, "$-23.00"},
          {kSourceAccount, "Bank"},
          {kDestinationAccount, "<none>"},
          {kQuantity, "2"},
          {-kQuantity, "2.000000"}}},
        {"income",
         salary,
         {{kAmount, "$100.00"},
          {kSourceAmount, ""},
          {kDestinationAmount, "$100.00"},
          {-kSourceAmount, "<none>"},
          {-kDestinationAmount, "100.000000"},
          {kAccount, "Bank"},
          {kPrice, "$100.00"},
          {kTax, "$10.00"},
          {kAmountAfterTax, "$90.00"},
          {kSourceAccount, "<none>"},
          {kDestinationAccount, "Bank"}}},
        {"transfer",
         move,
         {{kAmount, "\u21c4 $100.00"},
          {kSourceAmount, "$100.00"},
          {kDestinationAmount, "$100.00"},
          {-kSourceAmount, "100.000000"},
          {-kDestinationAmount, "100.000000"},
          {kAccount, "Bank \u2192 Wallet"},
          {kPrice, "<none>"},
          {kTax, ""},
          {kAmountAfterTax, "<none>"},
          {kSourceAccount, "Bank"},
          {kDestinationAccount, "Wallet"}}},
    };
    for (const auto& c : cases) {
        auto row = filled(c.t, kAccountColumns);
        for (const auto& [tag, expected] : c.texts)
            EXPECT_EQ(text(*row, tag), expected) << c.what << " tag " << tag;
        // The account column names the account whose side the row shows (a transfer's source).
        const TextCell& account = row->textCells.at(kAccount);
        // The cell carries the account itself besides its text. The bank is the one used by the
        // expense and the income and is the transfer's source, so the same id and icon 5 hold for
        // all three cases.
        EXPECT_EQ(account.kind(), TextCell::kEntry) << c.what;
        EXPECT_EQ(account.entryId(), bank) << c.what;
        EXPECT_EQ(account.icon(), 5) << c.what;
    }
}

// One amount after the double arrow is enough only when both sides have the same currency and
// practically the same amount. Otherwise both are written out, source first. Equal size is not
// enough, as 100 against -100 shows, and a transfer of zero is also written with both sides.
TEST_F(RowCellsTransactionTest, TransferShowsBothSidesUnlessOneAmountInOneCurrency) {
    const struct {
        double out;
        // Points at a fixture member, which is read when the case runs.
        int64_t* to;
        double in;
        const char* text;
    } cases[] = {
        {100, &wallet, 100, "\u21c4 $100.00"},
        {100, &wallet, 100.0000000000001, "\u21c4 $100.00"},  // below 1e-13 of the amount
        {100, &wallet, 101, "$100.00 \u2192 $101.00"},
        {100, &euros, 100, "$100.00 \u2192 100.00 EUR"},
        {0, &wallet, 0, "$0.00 \u2192 $0.00"},
        {100, &wallet, -100, "$100.00 \u2192 $-100.00"},
    };
    for (const auto& c : cases) {
        auto row = filled(transfer(bank, c.out, *c.to, c.in), {kAmount});
        EXPECT_EQ(text(*row, kAmount), c.text) << c.out << " " << c.in;
    }
}

// No account has the id 987654, so the destination side can't be resolved. Cells that need both
// sides, such as the amount and the account, disappear together with the destination's own, while
// the source keeps its name, amount and bare number.
TEST_F(RowCellsTransactionTest, AMissingAccountLeavesOnlyTheOtherSidesCells) {
    auto row = filled(transfer(bank, 40, 987654, 40), kAccountColumns);
    for (int tag : {kAmount, kAccount, kPrice, kTax, kAmountAfterTax, kDestinationAccount,
                    kDestinationAmount, -kDestinationAmount})
        EXPECT_FALSE(has(*row, tag)) << tag;
    EXPECT_EQ(text(*row, kSourceAccount), "Bank");
    EXPECT_EQ(text(*row, kSourceAmount), "$40.00");
    EXPECT_EQ(text(*row, -kSourceAmount), "40.000000");
}

TEST_F(RowCellsTransactionTest, AnAccountHiddenFromTheUserShowsNeitherNameNorAmount) {
    // The clerk has general rights on accounts, and the row of zeros stored for user 500 takes
    // them away for the bank alone. The wallet has no such row and stays visible. The account is
    // updated before the clerk logs in, so the change doesn't depend on the clerk's own rights.
    const User clerk = m.storedUser(500, Permission::kAccounts, test::row(1, 1, 1, 1, 0));
    Account restricted = m.accounts->GetAccount(bank);
    restricted.setAccessRow(500, test::row(0, 0, 0, 0, 0));
    ASSERT_TRUE(m.accounts->update(restricted));
    auto header = std::make_shared<Split>();
    header->accountId = bank;
    header->description = "Shopping";
    m.logIn(clerk);

    // The bank takes part in each entry: as source, as destination, on either side of a transfer
    // and as the account of a split header. The amount 25.5 is found in both $25.50 and 25.500000,
    // so one search covers the formatted and the bare cells, and the wallet's 30 can't match it.
    const std::shared_ptr<Storage::Entry> entries[] = {expense(bank, 25.5), income(bank, 25.5),
                                                       transfer(bank, 25.5, wallet, 30),
                                                       transfer(wallet, 30, bank, 25.5), header};
    for (const auto& entry : entries) {
        auto row = filled(entry, kAccountColumns);
        // Goes over the cells that exist, whatever their tags, so a leak through an unexpected
        // column is caught too. A row without cells would pass, which is why the visible side is
        // checked separately afterwards.
        for (const auto& [tag, cell] : row->textCells) {
            EXPECT_EQ(cell.text.view().find("Bank"), std::string_view::npos)
                << tag << " " << cell.text;
            EXPECT_EQ(cell.text.view().find("25.5"), std::string_view::npos)
                << tag << " " << cell.text;
            // The id must not be there either, since it would still point to the hidden account
            // when the text is empty.
            EXPECT_NE(cell.entryId(), bank) << tag;
        }
    }
    // The side the user may see still shows.
    auto row = filled(transfer(bank, 25.5, wallet, 30), kAccountColumns);
    EXPECT_EQ(text(*row, kDestinationAccount), "Wallet");
    EXPECT_EQ(text(*row, kDestinationAmount), "$30.00");
}

TEST_F(RowCellsTransactionTest, TextsClassifiersLoanAndUsers) {
    const int64_t food = addCategory("Food", 3);
    const int64_t shop = addCategory("Shop", 0, CategoryDirectory::kPayees);
    auto sub = addCategory("Groceries", 0, food);
    // The loans collection is registered with the store before a loan is added to it.
    auto loans = std::make_shared<Loans>(m.store);
    m.store->registerInterface(CollectionId::kLoans, loans);
    Loan loan;
    loan.title = "Car";
    const int64_t loanId = m.store->addEntry(loan);
    ASSERT_NE(loanId, 0);
    m.storedUser(500, Permission::kAccounts, test::row(1, 0, 0, 0, 0));
    // The stored user is read back, given a name and an icon, and written again in the admin's
    // name, so that the user column has something to show.
    User named = m.users->get(500);
    named.userName = "Clerk";
    named.iconValue = 8;
    ASSERT_TRUE(m.store->updateEntryAs(named, std::make_shared<User>(m.admin()), Storage::Rights::kChecked));

    auto t = expense(bank, 1);
    t->description = "Milk";
    t->setComment("fresh");
    t->setCustomField1("one");
    t->setCustomField2("two");
    t->setLinks({"https://a.example", "https://b.example"});
    t->categoryId = sub;
    t->payeeId = shop;
    // Two ways to have nothing to show: the family member id is zero, and the project id belongs
    // to no entry. Neither may leave a cell behind.
    t->setFamilyMemberId(0);
    t->setProjectId(987654);
    t->setLoanId(loanId);
    // The first id feeds the user column and the second the created-by column. User 500 exists and
    // shows as Clerk; 987654 doesn't, so the second column gets no cell.
    t->assumeWriters(500, 987654);
    auto row = filled(t, {kName, kComment, kCustomField1, kCustomField2, kLinks, kCategory, kPayee,
                          kFamilyMember, kProject, kLoan, kUser, kCreatedBy});
    EXPECT_EQ(text(*row, kName), "Milk");
    EXPECT_EQ(text(*row, kComment), "fresh");
    EXPECT_EQ(text(*row, kCustomField1), "one");
    EXPECT_EQ(text(*row, kCustomField2), "two");
    EXPECT_EQ(text(*row, kLinks), t->linksText());
    EXPECT_EQ(text(*row, kCategory), "Groceries");  // its own name, not its path
    EXPECT_EQ(row->textCells.at(kCategory).entryId(), sub);
    EXPECT_EQ(text(*row, kPayee), "Shop");
    EXPECT_FALSE(has(*row, kFamilyMember));
    EXPECT_FALSE(has(*row, kProject));
    EXPECT_EQ(text(*row, kLoan), "Car");
    EXPECT_EQ(text(*row, kUser), "Clerk");
    EXPECT_EQ(row->textCells.at(kUser).entryId(), 500);
    EXPECT_EQ(row->textCells.at(kUser).icon(), 8);
    EXPECT_FALSE(has(*row, kCreatedBy));

    auto empty = filled(expense(bank, 1), {kName, kComment});
    EXPECT_EQ(text(*empty, kName), "");  // an empty description is still a cell
    EXPECT_EQ(text(*empty, kComment), "");
}

// A removed entry keeps its place in the store; its name must not outlive it in a row.
TEST_F(RowCellsTransactionTest, RemovedEntriesGiveNoCellsAsMissingOnesDo) {
    // One entry is made for each kind of reference a transaction can hold, and all of them except
    // the kept tag are removed below. The ids are saved first because the transaction is built
    // from them after the removal.
    const int64_t gone = addCategory("Gone category");
    const int64_t payee = addCategory("Gone payee", 0, CategoryDirectory::kPayees);
    const int64_t member = addCategory("Gone member", 0, CategoryDirectory::kFamilyMembers);
    const int64_t project = addCategory("Gone project", 0, CategoryDirectory::kProjects);
    const int64_t tag = addCategory("Gone tag", 0, CategoryDirectory::kTags);
    const int64_t kept = addCategory("Kept tag", 0, CategoryDirectory::kTags);
    const int64_t account = addAccount("Gone account", usd);
    auto loans = std::make_shared<Loans>(m.store);
    m.store->registerInterface(CollectionId::kLoans, loans);
    Loan loan;
    loan.title = "Gone loan";
    const int64_t loanId = m.store->addEntry(loan);
    ASSERT_NE(loanId, 0);
    m.storedUser(500, Permission::kAccounts, test::row(1, 0, 0, 0, 0));
    User named = m.users->get(500);
    named.userName = "Gone user";
    ASSERT_TRUE(m.store->updateEntryAs(named, std::make_shared<User>(m.admin()),
                                       Storage::Rights::kChecked));
    for (int64_t id : {gone, payee, member, project, tag})
        ASSERT_TRUE(m.store->removeEntry(EntryType::kCategory, id)) << id;
    ASSERT_TRUE(m.store->removeEntry(EntryType::kAccount, account));
    ASSERT_TRUE(m.store->removeEntry(EntryType::kLoan, loanId));
    ASSERT_TRUE(m.store->removeEntryAs(EntryType::kUser, 500, std::make_shared<User>(m.admin())));

    // Only the destination account was removed. The amount and account columns need both sides and
    // so vanish with it, but the source account still reads Bank.
    auto t = transfer(bank, 40, account, 40);
    t->categoryId = gone;
    t->payeeId = payee;
    t->setFamilyMemberId(member);
    t->setProjectId(project);
    t->setLoanId(loanId);
    // The removed tag drops out of the list without hiding the one beside it.
    t->setTags({tag, kept});
    t->assumeWriters(500, 500);
    std::set<int> tags = kAccountColumns;
    tags.insert({kCategory, kPayee, kFamilyMember, kProject, kLoan, kTags, kUser, kCreatedBy});
    auto row = filled(t, tags);
    for (int missing : {kCategory, kPayee, kFamilyMember, kProject, kLoan, kUser, kCreatedBy,
                        kDestinationAccount, kDestinationAmount, kAccount, kAmount})
        EXPECT_FALSE(has(*row, missing)) << missing << " " << text(*row, missing);
    EXPECT_EQ(text(*row, kTags), "Kept tag");
    EXPECT_EQ(text(*row, kSourceAccount), "Bank");

    // A split header finds its account through its own accountId, so the removed account is
    // checked for it as well.
    auto header = std::make_shared<Split>();
    header->accountId = account;
    auto split = filled(header, {kAccount});
    EXPECT_FALSE(has(*split, kAccount)) << text(*split, kAccount);
}

// The number of ids on the transaction decides the kind of cell, not the number of names found. A
// single id gives a cell that refers to its entry, or no cell if it can't be resolved. Two or more
// give plain text: two unknown ids leave an empty cell, and an unknown id followed by B gives "B"
// without an entry behind it.
TEST_F(RowCellsTransactionTest, TagsJoinTheNamesThatResolve) {
    const int64_t a = addCategory("A", 4, CategoryDirectory::kTags);
    const int64_t b = addCategory("B", 0, CategoryDirectory::kTags);
    const int64_t c = addCategory("C", 0, CategoryDirectory::kTags);
    const struct {
        std::vector<int64_t> tags;
        const char* text;
        // Compared only when the cell exists, so the 0 in the first two cases is just a filler.
        uint8_t kind;
    } cases[] = {
        {{}, "<none>", 0},
        {{987654}, "<none>", 0},
        {{a}, "A", TextCell::kEntry},
        {{987654, 987655}, "", TextCell::kPlain},
        {{a, 987654, b, c}, "A, B, C", TextCell::kPlain},
        {{987654, b}, "B", TextCell::kPlain},
    };
    for (const auto& k : cases) {
        auto t = expense(bank, 1);
        t->setTags(k.tags);
        auto row = filled(t, {kTags});
        EXPECT_EQ(text(*row, kTags), k.text) << k.tags.size();
        // The kind can be read only from a cell that is there; the text check above has already
        // settled whether it should be.
        if (has(*row, kTags)) {
            EXPECT_EQ(row->textCells.at(kTags).kind(), k.kind) << k.text;
        }
    }
}

TEST_F(RowCellsTransactionTest, DatesTimesQuantitiesAndPercentages) {
    auto t = expense(bank, 1);
    t->date = DayTime(19500, 3'600'000);
    t->setAlternativeDate(DayTime(19600, 0));
    t->setAmortization(12);
    t->assignQuantity(1.25);

    auto row = rowOf(t);
    // These numbers stand in the row before the fill, which turns them into text. A progress of
    // -0.5 reads 50.0% without its sign, 1.7e9 + 0.9 loses its fraction, and 1e12 is held at
    // 2147483647, the largest signed 32-bit value.
    row->numberCells[kDate] = 7.5;
    row->numberCells[kProgress] = -0.5;
    row->numberCells[kUpdated] = 1.7e9 + 0.9;
    row->numberCells[kCreated] = 1e12;
    fill(row, {kDate, kTime, kProgress, kCreated, kUpdated});
    EXPECT_EQ(text(*row, kDate), "D19500");
    EXPECT_EQ(text(*row, kTime), "T3600000");
    EXPECT_EQ(row->numberCells.at(kTime), 7.5);  // the time column sorts as the date column
    EXPECT_EQ(text(*row, kProgress), "50.0%");
    EXPECT_EQ(text(*row, kUpdated), "U1700000000");
    EXPECT_EQ(text(*row, kCreated), "U2147483647");
    // Hidden columns: the alternative date and amortization still show; the quantity does not.
    EXPECT_EQ(text(*row, kAlternativeDate), "D19600");
    EXPECT_EQ(text(*row, kAmortization), "12");
    EXPECT_FALSE(has(*row, kQuantity));
    EXPECT_FALSE(has(*row, -kQuantity));

    // With nothing put in beforehand, the date and time numbers still become 0, although neither
    // column was asked for. A missing progress gives no cell, whereas a missing creation time
    // counts as 0 and is shown.
    auto bare = rowOf(expense(bank, 1));
    fill(bare, {kProgress, kCreated});
    EXPECT_EQ(bare->numberCells.at(kDate), 0.0);
    EXPECT_EQ(bare->numberCells.at(kTime), 0.0);
    EXPECT_FALSE(has(*bare, kProgress));
    EXPECT_EQ(text(*bare, kCreated), "U0");
    EXPECT_EQ(bare->numberCells.at(kCreated), 0.0);
    EXPECT_FALSE(has(*bare, kAlternativeDate));
    EXPECT_FALSE(has(*bare, kAmortization));
}

// A split header is a class of its own, not a transaction. It fills the name, comment, date, time
// and account from its own fields, and the columns it has no field for must stay without a cell
// even when asked for.
TEST_F(RowCellsTransactionTest, SplitHeaderRowsShowTheHeadersOwnFields) {
    auto header = std::make_shared<Split>();
    header->description = "Shopping";
    header->comment = "weekly";
    header->date = DayTime(19500, 61'000);
    header->accountId = wallet;

    auto row = rowOf(header);
    row->favorite = 1;
    // Not derived from the header's date: the fill must carry this number over to the time column
    // unchanged, so that 3.25 is found there afterwards.
    row->numberCells[kDate] = 3.25;
    row->numberCells[kAmount] = -40;  // put there by the register's totals
    const std::set<int> all = {kName,   kComment, kDate,     kTime,         kAccount, kQuantity,
                               kAmount, kPrice,   kCategory, kSourceAmount, kTax,     kFavourite};
    fill(row, all);
    EXPECT_EQ(text(*row, kName), "Shopping");
    EXPECT_EQ(text(*row, kComment), "weekly");
    EXPECT_EQ(text(*row, kDate), "D19500");
    EXPECT_EQ(text(*row, kTime), "T61000");
    EXPECT_EQ(row->numberCells.at(kTime), 3.25);
    ASSERT_TRUE(has(*row, kAccount));
    EXPECT_EQ(row->textCells.at(kAccount).text, "Wallet");
    EXPECT_EQ(row->textCells.at(kAccount).entryId(), wallet);
    EXPECT_EQ(row->textCells.at(kAccount).icon(), 6);
    EXPECT_EQ(row->favorite, 1);
    EXPECT_EQ(text(*row, kFavourite), "*");
    for (int tag : {kQuantity, kPrice, kCategory, kSourceAmount, kTax, kAmount})
        EXPECT_FALSE(has(*row, tag)) << tag;  // only the common step writes 403, with a currency

    // Covers a header with no account and one whose account can't be found. Neither gets an
    // account cell, and with no columns asked for there is no text at all, only the zero date and
    // time numbers.
    for (int64_t account : {int64_t{0}, int64_t{987654}}) {
        auto other = std::make_shared<Split>();
        other->accountId = account;
        auto bare = rowOf(other);
        fill(bare, {});
        EXPECT_EQ(bare->numberCells.at(kDate), 0.0);
        EXPECT_EQ(bare->numberCells.at(kTime), 0.0);
        EXPECT_TRUE(bare->textCells.empty());
        // Fills a new row, so that cells of the first fill can't affect the result.
        fill(bare = rowOf(other), {kAccount});
        EXPECT_FALSE(has(*bare, kAccount)) << account;
    }
}

// The row's kind and the class of its entry disagree: the kind promises a transaction, split or
// account, while the entry is a category. The fill must notice this and skip the cells that would
// read the entry's fields. Only the favourite cell remains, empty because the row isn't marked.
TEST_F(RowCellsTransactionTest, RowsOfTheseKindsWithoutTheirEntryGetOnlyCommonCells) {
    for (int64_t kind : {EntryType::kTransaction, EntryType::kSplit, EntryType::kAccount}) {
        auto row = std::make_shared<Node>(kind, 5);
        row->entry = std::make_shared<Category>();  // of another class
        fill(row, {kName, kDate, kAccount, kFavourite});
        EXPECT_EQ(row->textCells.size(), 1u) << kind;
        EXPECT_EQ(text(*row, kFavourite), "") << kind;
    }
}

TEST_F(RowCellsTransactionTest, RowsOfALongListReadAsThoseOfAShortOne) {
    // A long list's rows keep their cells in the fill's own memory, in the room they take; they
    // read as a short list's, and take cells added later.
    auto lunch = expense(bank, 25);
    // The description is too long to fit inside a string object while the comment is short, so
    // texts of both sizes are compared.
    lunch->description = "A lunch with a description past the short-string buffer";
    lunch->setComment("paid in cash");
    auto move = transfer(bank, 100, euros, 90);
    const std::set<int> registerColumns = {kName, kCategory, kDate, kAmount, kBalance};
    const std::set<int> noColumns;
    const struct {
        const char* what;
        const std::set<int>& tags;
    } cases[] = {
        {"the register's columns", registerColumns},
        {"every account column", kAccountColumns},
        {"no column", noColumns},
    };
    for (const auto& c : cases) {
        for (const auto& t : {lunch, move}) {
            // Filled the ordinary way, this row is the reference for the three long-list rows
            // below. The balance is a number the row must already have, so each row gets the same
            // 100 before its fill.
            auto shortRow = rowOf(t);
            shortRow->numberCells[kBalance] = 100;
            fill(shortRow, c.tags, usd);
            const RowCells::FillOptions options{c.tags, m.store, m.rowCollections(), usd};
            // The 1000 announces a long list, although only three rows are filled.
            RowCells::RowFiller filler(options, 1000);
            std::vector<Node::Ptr> rows;
            for (int i = 0; i < 3; ++i) {
                rows.push_back(rowOf(t));
                rows.back()->numberCells[kBalance] = 100;
                filler.fill(*rows.back());
            }
            for (const auto& row : rows) {
                ASSERT_EQ(row->textCells.size(), shortRow->textCells.size()) << c.what;
                // The sizes were compared first, so finding each of the reference's cells in the
                // row proves that the two hold the same tags.
                for (const auto& [tag, cell] : shortRow->textCells) {
                    EXPECT_EQ(text(*row, tag), cell.text) << c.what << " " << tag;
                    EXPECT_EQ(row->textCells.at(tag).entryId(), cell.entryId()) << c.what;
                }
                // Adds one cell and overwrites or adds another while the later rows are still
                // unchecked. If a write reached into a neighbour's cells, the next pass of the
                // loop would find them different from the reference.
                row->textCells[kFavourite].text = "*";
                row->textCells[kName].text = "renamed in the list";
                EXPECT_EQ(text(*row, kFavourite), "*") << c.what;
                EXPECT_EQ(text(*row, kName), "renamed in the list") << c.what;
                // No case asks for the favourite column, so it always adds one cell. The name adds
                // a second only where the fill had not made one, as when no column was asked for.
                EXPECT_EQ(row->textCells.size(),
                          shortRow->textCells.size() + 1 + (has(*shortRow, kName) ? 0 : 1))
                    << c.what;
            }
        }
    }
}

TEST_F(RowCellsTransactionTest, RowsOfALongListShareTheEntryNamesTheyRepeat) {
    // A transaction's description is shared with it; an entry's name, with the entry it names,
    // is made once for all the rows of a fill that show it, however short, and reads back after
    // the filler is gone.
    const int64_t household = addCategory("Household and groceries");
    const int64_t weekly = addCategory("Weekly shopping tag", 0, CategoryDirectory::kTags);
    const int64_t checking = addAccount("Everyday checking account", usd);
    const int64_t savings = addAccount("Savings", usd);
    const std::set<int> columns = {kName, kCategory,      kAccount,
                                   kTags, kSourceAccount, kDestinationAccount};
    // Transactions and rows are declared outside the inner block, which destroys the filler at its
    // end. The checks that follow therefore read texts that must live without it. The transactions
    // are kept so that the rows' names can be compared with their descriptions.
    std::vector<std::shared_ptr<Transaction>> transactions;
    std::vector<Node::Ptr> rows;
    {
        const RowCells::FillOptions options{columns, m.store, m.rowCollections(), usd};
        RowCells::RowFiller filler(options, 1000);
        for (int i = 0; i < 4; ++i) {
            // Expenses, then transfers to the savings account.
            transactions.push_back(i < 2 ? expense(checking, 10 + i)
                                         : transfer(checking, 10 + i, savings, 10 + i));
            transactions.back()->categoryId = household;
            transactions.back()->setTags({weekly});
            transactions.back()->description =
                "Weekly shopping at the market, week " + std::to_string(i);
            rows.push_back(rowOf(transactions.back()));
            filler.fill(*rows.back());
        }
    }
    const struct {
        int tag;
        int64_t entryId;
        // Rows 0 and 1 are expenses and have no destination account, so Savings first appears in
        // row 2.
        size_t first;  // the first row of those that show the same text
        std::string text;
    } cases[] = {
        {kCategory, household, 0, "Household and groceries"},
        {kTags, weekly, 0, "Weekly shopping tag"},
        {kSourceAccount, checking, 0, "Everyday checking account"},
        {kDestinationAccount, savings, 2, "Savings"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const CompactText& name = rows[i]->textCells.at(kName).text;
        EXPECT_EQ(name.view(), transactions[i]->description.view());
        EXPECT_EQ(name.held(), CompactText::Held::kShared);
        // Equal addresses prove that the row uses the transaction's own characters and not a copy
        // of them.
        EXPECT_EQ(name.view().data(), transactions[i]->description.view().data());
        for (const auto& c : cases) {
            // An earlier row has no cell for this column to look at.
            if (i < c.first)
                continue;
            const TextCell& cell = rows[i]->textCells.at(c.tag);
            EXPECT_EQ(cell.text, c.text) << c.tag << " row " << i;
            EXPECT_EQ(cell.kind(), TextCell::kEntry) << c.tag;
            EXPECT_EQ(cell.entryId(), c.entryId) << c.tag;
            EXPECT_EQ(cell.text.held(), CompactText::Held::kNamed) << c.tag;
            EXPECT_TRUE(cell.text.sharesWith(rows[c.first]->textCells.at(c.tag).text))
                << c.tag << " row " << i;
        }
        // The account column: the expenses name their account, the transfers both of theirs.
        const std::string account =
            i < 2 ? "Everyday checking account" : "Everyday checking account \u2192 Savings";
        EXPECT_EQ(text(*rows[i], kAccount), account) << i;
        // Rows 0 and 1 must share the one-name text and rows 2 and 3 the text with both names, so
        // each row is compared with the first of its pair.
        EXPECT_TRUE(rows[i]->textCells.at(kAccount).text.sharesWith(
            rows[i < 2 ? 0 : 2]->textCells.at(kAccount).text))
            << i;
        // The same account named alone and with the other side: two texts, each shared.
        EXPECT_EQ(rows[i]->textCells.at(kAccount).entryId(), checking) << i;
        EXPECT_EQ(rows[i]->textCells.at(kSourceAccount).entryId(), checking) << i;
    }
    // A row outlives the others that shared its texts.
    rows.erase(rows.begin(), rows.end() - 1);
    EXPECT_EQ(text(*rows.back(), kCategory), "Household and groceries");
    EXPECT_EQ(text(*rows.back(), kAccount), "Everyday checking account \u2192 Savings");
}

}  // namespace
}  // namespace moxel
