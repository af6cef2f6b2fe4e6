/*
 * Checks the lines and files made from a list of transactions: which cell each column id gives,
 * how cells are formatted and quoted, and whether the CSV import reads the same data back. The
 * fixture supplies a book with two accounts and a format that the tests change before asking for
 * lines. Most tests compare the lines directly; the last one writes real files in several
 * encodings and compares the imported records with the book.
 */
#include <gtest/gtest.h>

#include "Book.h"
#include "CsvReader.h"
#include "TempFile.h"
#include "TransactionsFileWriter.h"
#include "plans/Loan.h"

namespace moxel {
namespace {

using Lines = std::vector<std::string>;
using test::Book;

// The caption callback turns an id into "c" plus the number, so a header line shows which caption
// id each column asked for.
class TransactionsFileWriterTest : public ::testing::Test {
  protected:
    TransactionsFileWriterTest() {
        checking = book.account("Checking");
        savings = book.account("Savings");
        format.datePattern = "dd.MM.yyyy";
        format.timePattern = "HH:mm";
        format.caption = [](int32_t id) { return "c" + std::to_string(id); };
    }
    // Exports the register of the checking account, so a transaction that does not touch that
    // account does not appear. The first line is the header.
    Lines lines(const std::vector<int32_t>& columns) {
        return TransactionsFileLines(book.registerOf(checking), columns, format, book.db);
    }
    Book book;
    int64_t checking = 0;
    int64_t savings = 0;
    TransactionsFileFormat format;
};

TEST_F(TransactionsFileWriterTest, WritesTheCellOfEveryColumn) {
    // Book::transaction counts months from 1 while DayTime::fromDate counts them from 0, so (2023,
    // 1, 5) here and (2023, 0, 6) below are both in January.
    Transaction t = Book::transaction(2023, 1, 5, checking, 1234.5, savings, 1234.5);
    t.date.ms = (14 * 60 + 30) * 60'000;
    t.description = "Rent";
    t.setComment("January");
    t.categoryId = book.category("Home:Rent");
    t.payeeId = book.category("Landlord", CategoryDirectory::kPayees);
    t.setFamilyMemberId(book.category("Me", CategoryDirectory::kFamilyMembers));
    t.setProjectId(book.category("Flat", CategoryDirectory::kProjects));
    t.setTags({book.category("a", CategoryDirectory::kTags),
               book.category("b", CategoryDirectory::kTags)});
    t.setLinks({"http://x", "y"});
    t.assignQuantity(1500);
    t.setTax(0.5);
    t.setAmortization(12);
    t.setAlternativeDate(DayTime(DayTime::fromDate(2023, 0, 6).days, 0));
    t.setCustomField1("c1");
    t.setCustomField2("c2");
    t.state.favorite = 1;
    t.state.status = kStatusReconciled;
    const int64_t id = book.add(t);
    format.decimalSeparator = ',';
    const std::vector<int32_t> columns = {9,   93,  98,  400, 402, 403,  404,   405,   406,   407,
                                          408, 409, 414, 415, 419, 421,  422,   423,   424,   425,
                                          426, 427, 429, 625, 629, 2059, 16007, 16009, 23012, 45};
    const Lines out = lines(columns);
    ASSERT_EQ(out.size(), 2u);
    // Column 9 takes its caption from id 401; the other columns use their own id.
    EXPECT_EQ(out[0],
              "c401;c93;c98;c400;c402;c403;c404;c405;c406;c407;c408;c409;c414;c415;c419;"
              "c421;c422;c423;c424;c425;c426;c427;c429;c625;c629;c2059;c16007;c16009;"
              "c23012;c45");
    // The price is 1234.5 / 1500 = 0.823, written as 0,82, and column 426 adds the tax to the
    // amount: -(1234.5 + 0.5) = -1235,00. Tags and links are joined by line breaks, which is why
    // those cells are quoted. Columns 415 and 45 give empty cells but still keep their place.
    EXPECT_EQ(out[1], "Rent;" + std::to_string(id) +
                          ";+;05.01.2023;1500;-1234,50;0,82;January;Home:Rent;Me;\"a\nb\";"
                          "Checking:Savings;R;;Landlord;1234,50;1234,50;Checking;Savings;0,50;"
                          "-1235,00;Flat;14:30;12;06.01.2023;\"http://x\ny\";c1;c2;-1234,50;");
}

// The withdraw and target amounts are in the accounts' own currencies: the currency column names
// them, as the account column names the accounts, so that a pound reads as a pound beside
// amounts in the export currency.
TEST_F(TransactionsFileWriterTest, TheCurrencyColumnNamesTheAccountsCurrencies) {
    Currency pound;
    pound.code = "GBP";
    const int64_t london = book.account("London", book.db.currencies->add(pound));
    const std::string own = book.db.currencies->get(test::kFirstCurrency).code;
    ASSERT_FALSE(own.empty());
    // An expense from London, a transfer between the two currencies and an income into Checking,
    // so that the currency column is seen with the source side alone, with both, and with the
    // destination alone.
    book.add(Book::transaction(2023, 1, 5, london, 20, 0, 0));
    book.add(Book::transaction(2023, 1, 6, london, 100, checking, 115));
    book.add(Book::transaction(2023, 1, 7, 0, 0, checking, 40));
    // A query over the whole year takes the place of the checking register, because the first
    // transaction does not touch Checking.
    const Lines out =
        TransactionsFileLines(book.db.transactions->query(
                                  test::kFirstCurrency, DayTime::fromDate(2023, 0, 1).days,
                                  DayTime::fromDate(2023, 11, 31).days, {},
                                  Transactions::Placement::kByDate),
                              {409, 421, 422, 1084}, format, book.db);
    EXPECT_EQ(out, (Lines{"c409;c421;c422;c1084", "London;20.00;;GBP",
                          "London:Checking;100.00;115.00;GBP:" + own,
                          "Checking;;40.00;" + own}));
}

TEST_F(TransactionsFileWriterTest, KeepsEveryDigitAndNoScientificNotation) {
    Transaction t = Book::transaction(2023, 1, 5, 0, 0, checking, 5);
    t.assignQuantity(1234);
    book.add(t);
    t.assignQuantity(2.5);
    book.add(t);
    // Default stream formatting would turn this into 1.234e-06. Quantities are also not padded, so
    // 2.5 stays 2.5 while amounts get two decimals.
    t.assignQuantity(0.000001234);
    book.add(t);
    const Lines out = lines({402, 403});
    EXPECT_EQ(out, (Lines{"c402;c403", "1234;5.00", "2.5;5.00", "0.000001234;5.00"}));
    // An expense has no destination amount, an income no source amount; unset dates are empty.
    EXPECT_EQ(lines({421, 422, 629, 625}).back(), ";5.00;;");
}

TEST_F(TransactionsFileWriterTest, QuotesCellsAndDefusesFormulas) {
    for (const char* description :
         {"a;b", "say \"hi\"", "plain", "=HYPERLINK(\"x\")", "-cmd", "\"\""}) {
        Transaction t = Book::transaction(2023, 1, 5, checking, 1, 0, 0);
        t.description = description;
        book.add(t);
    }
    const Lines out = lines({9, 403});
    // Quotes inside a cell are doubled and the cell is wrapped in quotes, so a description of two
    // quotes becomes six. A text starting with = or - gets an apostrophe first, so that a
    // spreadsheet shows it instead of evaluating it. The amount column keeps its bare minus, since
    // it is a real number.
    EXPECT_EQ(out,
              (Lines{"c401;c403", "\"a;b\";-1.00", "\"say \"\"hi\"\"\";-1.00", "plain;-1.00",
                     "\"'=HYPERLINK(\"\"x\"\")\";-1.00", "'-cmd;-1.00", "\"\"\"\"\"\";-1.00"}));
    // No columns: an empty header and an empty line per transaction.
    EXPECT_EQ(lines({}), (Lines{"", "", "", "", "", "", ""}));
    // Without a caption callback the header cells are empty but the delimiter between them stays.
    format.caption = nullptr;
    EXPECT_EQ(lines({9, 403}).front(), ";");
}

// Export, read back through the CSV import, and compare with the books.
TEST_F(TransactionsFileWriterTest, WrittenAndReadBackGivesTheSameTransactions) {
    // These are texts that break a careless CSV: a delimiter, both kinds of line break, and
    // quotes. The last one uses characters that Windows-1252 has, since the list is also written
    // as ANSI.
    const char* descriptions[] = {
        "plain", "a;b", "two\nlines", "cr\ronly", "\"\"", "say \"hi\"", "caf\xC3\xA9 \xE2\x82\xAC"};
    int day = 1;
    for (const char* description : descriptions) {
        // Odd days are expenses from Checking and even days incomes into it, so both signs go
        // through the file. The amounts are multiples of a quarter and lose nothing when written
        // with two decimals.
        Transaction t = Book::transaction(2023, 4, day, day % 2 ? checking : 0, day * 10.25,
                                          day % 2 ? 0 : checking, day * 10.25);
        t.description = description;
        t.categoryId = book.category(day % 2 ? "Food:Fruit" : "Salary");
        t.payeeId = book.category("Shop", CategoryDirectory::kPayees);
        t.state.status = day % 3 == 0   ? kStatusUncleared
                         : day % 3 == 1 ? kStatusCleared
                                        : kStatusReconciled;
        t.setComment("note " + std::to_string(day));
        book.add(t);
        ++day;
    }
    // The order must match the CsvColumn list passed to the import below: 400 is read as the date,
    // 9 as the name, 403 as the amount, and so on.
    const std::vector<int32_t> columns = {400, 9, 403, 406, 419, 414, 405};
    for (const auto& [delimiter, encoding] :
         {std::pair{';', TextEncoding::kUtf8}, std::pair{',', TextEncoding::kUtf16Le},
          std::pair{'\t', TextEncoding::kUtf16Be}, std::pair{'|', TextEncoding::kAnsi}}) {
        SCOPED_TRACE(delimiter);
        format.delimiter = delimiter;
        test::TempFolder folder;
        const std::string path = folder.file("out.csv");
        const auto list = book.registerOf(checking);
        ASSERT_TRUE(WriteTransactionsFile(path, encoding, list, columns, format, book.db).ok());

        CsvRows rows;
        size_t maxColumns = 0;
        ImportProblems problems;
        // The call is the same for all four encodings, so the reader has to find out the encoding
        // from the file itself.
        ASSERT_TRUE(ReadCsvFile(path, delimiter, 0, rows, maxColumns, problems).ok());
        EXPECT_EQ(maxColumns, columns.size());
        std::vector<ImportRecord> records;
        using namespace CsvColumn;
        ASSERT_TRUE(CsvRowsToImportRecords(
            rows, {kDate, kName, kAmount, kCategory, kPayee, kStatus, kComment}, 2,
            format.datePattern, format.timePattern, '.', records, problems));
        EXPECT_TRUE(problems.empty()) << describeImportProblems(problems);
        // Equal sizes also show that the header line did not become a record, and they make the
        // index loop below valid.
        ASSERT_EQ(records.size(), list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            const Transaction& t = *list[i].entry;
            EXPECT_EQ(DayTime(records[i].date), t.date);
            EXPECT_EQ(records[i].name, t.description);
            EXPECT_DOUBLE_EQ(records[i].amount, list[i].amount);
            EXPECT_EQ(records[i].category, book.path(t.categoryId));
            EXPECT_EQ(records[i].payee, "Shop");
            EXPECT_EQ(records[i].status, t.state.status);
            EXPECT_EQ(records[i].comment, t.comment());
        }
    }
}

}  // namespace
}  // namespace moxel
