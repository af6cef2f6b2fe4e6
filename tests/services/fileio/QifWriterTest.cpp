/*
 * Checks the QIF writer against small books, mostly by comparing the exact lines it returns for a
 * list of register rows. The fixture gives each test a new book with two accounts and a set of
 * export options, which a test adjusts before it calls the writer. The opening balance is worked
 * out from the book, not from the rows passed in, so what the book holds matters as much as the
 * list. The last test writes a file, reads and commits it into a second book, and compares the two
 * registers.
 */
#include <gtest/gtest.h>

#include "Book.h"
#include "ImportConversion.h"
#include "QifReader.h"
#include "QifWriter.h"
#include "TempFile.h"

namespace moxel {
namespace {

using Lines = std::vector<std::string>;
using test::Book;

class QifWriterTest : public ::testing::Test {
  protected:
    QifWriterTest() {
        checking = book.account("Checking");
        savings = book.account("Savings");
        options.datePattern = "MM/dd/yyyy";
        options.openingDate = test::dateOf(2023, 1, 1);
        options.accountId = checking;
        options.writeCategories = false;
    }
    // The lines after the header and the opening-balance record.
    Lines records(const std::vector<TransactionRow>& list) {
        // The seven lines cut off are the !Type header and the opening record's D, T, P, C, L and
        // ^. The count holds while writeCategories is off; a category list would come first and
        // shift everything.
        const Lines all = QifFileLines(list, options, book.db);
        EXPECT_GE(all.size(), 7u);
        return Lines(all.begin() + 7, all.end());
    }
    Book book;
    int64_t checking = 0;
    int64_t savings = 0;
    QifExport options;
};

TEST_F(QifWriterTest, ListsEveryCategoryOnceParentsFirst) {
    book.category("Food:Fruit");
    book.category("Car:Fuel:Diesel");
    book.category("Shop", CategoryDirectory::kPayees);
    const int64_t empty = book.category("Empty");
    Lines lines;
    AppendQifCategoryList(lines, ":", "E", book.db, CategoryDirectory::kCategories);
    // Siblings keep the order they were made in, Food before Car, and Car:Fuel gets its own entry
    // although only Car:Fuel:Diesel was asked for. The payee Shop lies under another root and must
    // not appear.
    EXPECT_EQ(lines,
              (Lines{"NFood", "E", "^", "NFood:Fruit", "E", "^", "NCar", "E", "^", "NCar:Fuel", "E",
                     "^", "NCar:Fuel:Diesel", "E", "^", "NEmpty", "E", "^"}));
    lines.clear();
    // The listing starts below the given id and leaves that category itself out, so one without
    // children yields no lines.
    AppendQifCategoryList(lines, ":", "E", book.db, empty);
    EXPECT_TRUE(lines.empty());
}

TEST_F(QifWriterTest, AnEmptyExportHoldsTheOpeningBalanceOnly) {
    options.writeCategories = true;
    // The book has no categories, so the !Type:Cat header is followed directly by the account's
    // header.
    EXPECT_EQ(QifFileLines({}, options, book.db),
              (Lines{"!Type:Cat", "!Type:CCard", "D01/01/2023", "T0.00", "POpening balance", "CX",
                     "L[Checking]", "^"}));
    // With both parts off there are no lines, yet the write succeeds and the file holds the UTF-8
    // byte order mark.
    options.writeCategories = options.writeTransactions = false;
    EXPECT_TRUE(QifFileLines({}, options, book.db).empty());
    test::TempFolder folder;
    ASSERT_TRUE(WriteQifFile(folder.file("e.qif"), TextEncoding::kUtf8, {}, options, book.db).ok());
    EXPECT_EQ(test::TempFolder::read(folder.file("e.qif")), "\xEF\xBB\xBF");
}

TEST_F(QifWriterTest, WritesEachKindOfTransaction) {
    // After the date come the source account and amount, then the destination account and amount,
    // with 0 for no account. Money leaving the exported account is negative: 12.5 becomes T-12.50.
    Transaction expense = Book::transaction(2023, 1, 5, checking, 12.5, 0, 0);
    expense.categoryId = book.category("Food:Groceries");
    expense.description = "Weekly";
    book.add(expense);
    Transaction transfer = Book::transaction(2023, 1, 6, checking, 100, savings, 100);
    transfer.state.status = kStatusReconciled;
    transfer.payeeId = book.category("Bank", CategoryDirectory::kPayees);
    transfer.setCustomField2("77");
    book.add(transfer);
    // Arrives on the destination side, hence positive, and 3.456 is rounded to T3.46. An uncleared
    // status writes no C line, where reconciled gives CX and an untouched status gives C*.
    Transaction uncleared = Book::transaction(2023, 1, 7, 0, 0, checking, 3.456);
    uncleared.state.status = kStatusUncleared;
    book.add(uncleared);
    // Source 2 fills the N line from custom field 2, which only the transfer has set, hence N77.
    options.checkNumberSource = 2;
    EXPECT_EQ(
        records(book.registerOf(checking)),
        (Lines{"D01/05/2023", "T-12.50", "C*", "LFood:Groceries", "MWeekly", "^", "D01/06/2023",
               "T-100.00", "CX", "PBank", "N77", "L[Savings]", "^", "D01/07/2023", "T3.46", "^"}));
    // The same transfer from the other account's side.
    options.accountId = savings;
    options.checkNumberSource = 0;
    EXPECT_EQ(records(book.registerOf(savings)),
              (Lines{"D01/06/2023", "T100.00", "CX", "PBank", "L[Checking]", "^"}));
    // A transaction touching neither account has no amount and falls back to its category.
    options.accountId = book.account("Other");
    const auto list = book.registerOf(checking);
    // The T line is left out rather than written as 0.00. The opening record is still there, so
    // records() cuts the right seven lines.
    const Lines other = records({list.front()});
    EXPECT_EQ(other, (Lines{"D01/05/2023", "C*", "LFood:Groceries", "MWeekly", "^"}));
}

TEST_F(QifWriterTest, WritesASplitOnceWithItsLines) {
    Transaction food = Book::transaction(2023, 2, 1, checking, 10, 0, 0);
    food.categoryId = book.category("Food");
    Transaction save = Book::transaction(2023, 2, 1, checking, 20, savings, 20);
    save.description = "to savings";
    // Takes 5 from Cash, so seen from checking it counts 0: the total is -10 - 20 = -30.00 and
    // this part shrinks to $0.00. Its status differs from the other parts', and the record has no
    // C line.
    Transaction elsewhere = Book::transaction(2023, 2, 1, book.account("Cash"), 5, 0, 0);
    elsewhere.state.status = kStatusReconciled;
    book.addSplit(checking, "Weekly", {food, save, elsewhere});
    EXPECT_EQ(records(book.registerOf(checking)),
              (Lines{"D02/01/2023", "T-30.00", "SFood", "$-10.00", "S[Savings]", "Eto savings",
                     "$-20.00", "$0.00", "MWeekly", "^"}));
}

TEST_F(QifWriterTest, OpeningBalanceIsTheBalanceBeforeTheFirstExportedTransaction) {
    book.add(Book::transaction(2022, 12, 1, checking, 50.254, 0, 0));
    book.add(Book::transaction(2023, 1, 10, 0, 0, checking, 5));
    // DayTime::fromDate counts months from 0, unlike Book::transaction, so 0 and 11 are January
    // and December. The payment of 2022 falls outside the range and can reach the export only as
    // opening balance.
    const auto list = book.db.transactions->query(
        test::kFirstCurrency, DayTime::fromDate(2023, 0, 1).days,
        DayTime::fromDate(2023, 11, 31).days, {FilterItem(checking, FilterKind::kAccount)},
        Transactions::Placement::kByDate);
    ASSERT_EQ(list.size(), 1u);
    const Lines lines = QifFileLines(list, options, book.db);
    EXPECT_EQ(lines[2], "T-50.25");
}

// An export that begins with the account's own opening balance writes it as the file's opening
// balance, on its day, once: no record of 0.00 ahead of it, no second record of it.
TEST_F(QifWriterTest, TheAccountsOpeningBalanceOpensTheFile) {
    Account cash;
    cash.accountName = "Cash";
    cash.currencyId = test::kFirstCurrency;
    cash.openingBalance = 150;
    cash.openingDate = DayTime::fromDate(2023, 0, 5);
    cash.openingText = "Opening balance";
    options.accountId = book.db.accounts->add(cash);
    ASSERT_NE(options.accountId, 0);
    book.add(Book::transaction(2023, 1, 10, options.accountId, 20, 0, 0));
    // The opening row's own day, 5 January, is written instead of options.openingDate.
    EXPECT_EQ(QifFileLines(book.registerOf(options.accountId), options, book.db),
              (Lines{"!Type:CCard", "D01/05/2023", "T150.00", "POpening balance", "CX", "L[Cash]",
                     "^", "D01/10/2023", "T-20.00", "C*", "^"}));
    // An export that starts after it opens with the balance before its first record.
    const auto later = book.db.transactions->query(
        test::kFirstCurrency, DayTime::fromDate(2023, 0, 6).days,
        DayTime::fromDate(2023, 11, 31).days, {FilterItem(options.accountId, FilterKind::kAccount)},
        Transactions::Placement::kByDate);
    // The opening row is not in this list, so the 150 is dated with options.openingDate, 1
    // January.
    EXPECT_EQ(QifFileLines(later, options, book.db),
              (Lines{"!Type:CCard", "D01/01/2023", "T150.00", "POpening balance", "CX", "L[Cash]",
                     "^", "D01/10/2023", "T-20.00", "C*", "^"}));
}

// Write, read back into another book, and compare what the books hold.
TEST_F(QifWriterTest, WrittenAndReadBackGivesTheSameTransactions) {
    Transaction expense = Book::transaction(2023, 3, 1, checking, 12.5, 0, 0);
    expense.categoryId = book.category("Food:Groceries");
    expense.payeeId = book.category("Shops:Corner", CategoryDirectory::kPayees);
    expense.description = "Weekly; \"big\"";
    expense.setCustomField1("101");
    book.add(expense);
    Transaction income = Book::transaction(2023, 3, 2, 0, 0, checking, 1500);
    income.categoryId = book.category("Salary");
    income.state.status = kStatusReconciled;
    book.add(income);
    book.add(Book::transaction(2023, 3, 3, checking, 100, savings, 100));
    Transaction fuel = Book::transaction(2023, 3, 4, checking, 40, 0, 0);
    fuel.categoryId = book.category("Car:Fuel");
    fuel.description = "diesel";
    Transaction saved = Book::transaction(2023, 3, 4, checking, 25, savings, 25);
    book.addSplit(checking, "Trip", {fuel, saved});

    options.writeCategories = true;
    // Writes custom field 1 as the check number. conversion.checkNumber below must name the same
    // field, or 101 would not return to where it came from.
    options.checkNumberSource = 1;
    test::TempFolder folder;
    const std::string path = folder.file("out.qif");
    ASSERT_TRUE(
        WriteQifFile(path, TextEncoding::kAnsi, book.registerOf(checking), options, book.db).ok());

    Book other;
    const int64_t otherChecking = other.account("Checking");
    // The file says Savings, so the transfers reach this account only if names match regardless of
    // case.
    const int64_t otherSavings = other.account("savings");
    std::vector<ImportRecord> read;
    ImportProblems problems;
    ASSERT_TRUE(ParseQifFile(path, "MM/dd/yyyy", '.', 0, read, &other.importer(), problems).ok());
    EXPECT_TRUE(problems.empty()) << describeImportProblems(problems);
    QifImportOptions conversion;
    conversion.accountId = otherChecking;
    conversion.checkNumber = kTargetCustomField1;
    std::vector<Transaction> list =
        QifRecordsToTransactions(read, conversion, other.importer(), *other.db.accounts);
    other.db.storage->beginAction(kActionImport);
    const ImportResult result =
        other.importer().commit(list, otherChecking, Import::SplitTexts::kBlank);
    EXPECT_TRUE(result.categoriesStored);
    // Expense, income and transfer make three, the two parts of the split five; the file's opening
    // record of 0.00 adds none.
    EXPECT_EQ(result.imported, 5u);
    EXPECT_EQ(result.refused, 0u);

    auto ours = book.registerOf(checking);
    auto theirs = other.registerOf(otherChecking);
    // The loop pairs rows by index, so unequal lengths have to stop the test here.
    ASSERT_EQ(theirs.size(), ours.size());
    std::map<int64_t, int64_t> splitOf;  // our split id -> theirs
    for (size_t i = 0; i < ours.size(); ++i) {
        const Transaction& a = *ours[i].entry;
        const Transaction& b = *theirs[i].entry;
        SCOPED_TRACE(i);
        EXPECT_EQ(b.date, a.date);
        EXPECT_DOUBLE_EQ(theirs[i].amount, ours[i].amount);
        EXPECT_DOUBLE_EQ(b.sourceAmount, a.sourceAmount);
        EXPECT_DOUBLE_EQ(b.destinationAmount, a.destinationAmount);
        // Ids belong to their own book, so the accounts are compared by the part they play, and
        // categories and payees by path.
        EXPECT_EQ(b.sourceAccountId != 0, a.sourceAccountId != 0);
        EXPECT_EQ(b.destinationAccountId == otherSavings, a.destinationAccountId == savings);
        EXPECT_EQ(b.description, a.description);
        EXPECT_EQ(b.customField1(), a.customField1());
        EXPECT_EQ(b.state.status, a.state.status);
        EXPECT_EQ(other.path(b.categoryId), book.path(a.categoryId));
        EXPECT_EQ(other.path(b.payeeId), book.path(a.payeeId));
        EXPECT_EQ(b.splitId() != 0, a.splitId() != 0);
        if (a.splitId() != 0) {
            // emplace keeps the first pairing, so for the second part it->second is the id stored
            // by the first. Parts that came back in two different splits fail here.
            const auto [it, added] = splitOf.emplace(a.splitId(), b.splitId());
            EXPECT_EQ(it->second, b.splitId());
            EXPECT_EQ(b.comment(), book.db.splits->get(a.splitId()).description);
        }
    }
    // One split was written; 0 would mean that the checks inside the if never ran.
    EXPECT_EQ(splitOf.size(), 1u);
}

}  // namespace
}  // namespace moxel
