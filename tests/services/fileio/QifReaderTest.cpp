/*
 * Runs QIF text through ParseQifText, ReadQifText and ParseQifFile and checks the records, the
 * problems and the categories that come out. Lines are gathered by their first letter until a "^"
 * ends the transaction, and a header decides whether the section holds transactions, category
 * names or something to skip. Date pattern and decimal separator come from the caller. A
 * transaction with an unreadable value is left out whole and reported by its first line. A refused
 * file changes neither the records nor the pending categories.
 */
#include <gtest/gtest.h>

#include "Book.h"
#include "ImportLimits.h"
#include "QifReader.h"
#include "TempFile.h"

namespace moxel {
namespace {

using test::dateOf;

// The book supplies the importer that receives the category lists of a file, so tests can look for
// new categories in its pending list.
class QifReaderTest : public ::testing::Test {
  protected:
    std::vector<ImportRecord> read(std::string_view text, std::string_view pattern = "MM/dd/yyyy",
                                   char separator = '.') {
        std::vector<ImportRecord> records;
        const FileStatus status =
            ParseQifText(text, pattern, separator, records, &book.importer(), problems);
        EXPECT_TRUE(status.ok()) << status.message;
        return records;
    }
    ImportRecord one(std::string_view text) {
        const auto records = read(text);
        EXPECT_EQ(records.size(), 1u) << text;
        // A wrong count fails the expectation above but does not stop the test, so an empty result
        // gets a blank record instead of a call to front() on an empty vector.
        return records.empty() ? ImportRecord() : records.front();
    }
    test::Book book;
    ImportProblems problems;
    // The date expected for a record without a D line; it must agree with the day the reader takes
    // as today.
    const TDateTime today = dateOf(2024, 3, 15);
};

TEST_F(QifReaderTest, ReadsAPlainRecord) {
    const ImportRecord r = one(
        "!Type:Bank\nD01/05/2023\nT-1,234.56\nPCorner Shop\nMWeekly\nN101\nCX\nLFood:Lunch\n^\n");
    EXPECT_DOUBLE_EQ(r.date, dateOf(2023, 1, 5));
    EXPECT_DOUBLE_EQ(r.amount, -1234.56);
    EXPECT_EQ(r.kind, kImportExpense);
    EXPECT_EQ(r.payee, "Corner Shop");
    EXPECT_EQ(r.name, "Weekly");
    // In a plain record the memo becomes the name and the comment stays empty. A split record puts
    // its memo into the comment instead.
    EXPECT_EQ(r.comment, "");
    EXPECT_EQ(r.checkNumber, "101");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.category, "Food:Lunch");
    EXPECT_EQ(r.splitGroup, 0);
}

TEST_F(QifReaderTest, ReadsHeadersOfEveryBankLikeAccount) {
    struct Case {
        const char* header;
        size_t records;
    };
    // The same small transaction follows each header, so the count tells whether the section is
    // read. Case and extra blanks in a header make no difference.
    const Case cases[] = {
        {"!Type:Bank", 1}, {"!type:bank", 1},         {"!Type: Bank", 1},  {"!TYPE:CCard", 1},
        {"!Type:Cash", 1}, {"!Type:Oth A", 1},        {"!Type:Oth  L", 1}, {"!Type:Class", 0},
        {"!Account", 0},   {"!Option:AutoSwitch", 0}, {"!Type:Invst", 0},  {"!Type:Memorized", 0},
    };
    for (const auto& c : cases) {
        std::vector<ImportRecord> records;
        const FileStatus status = ParseQifText(std::string(c.header) + "\nT5\n^\n", "MM/dd/yyyy",
                                               '.', records, &book.importer(), problems);
        // An investment section as the sole content refuses the file, so the status is checked and
        // the count in the table is not used.
        if (std::string_view(c.header) == "!Type:Invst") {
            EXPECT_EQ(status.code, FileStatus::kInvestmentOnly);
            continue;
        }
        EXPECT_TRUE(status.ok()) << c.header;
        EXPECT_EQ(records.size(), c.records) << c.header;
    }
    // Records before any header, and the records after a skipped section's next header.
    EXPECT_EQ(read("T1\n^\n!Account\nNChecking\nTBank\n^\n!Type:Bank\nT2\n^\n").size(), 2u);
}

TEST_F(QifReaderTest, ReadsStatusMarksPayeesAndNumbers) {
    struct Case {
        const char* lines;
        uint8_t status;
    };
    // 255 stands for a mark that is not understood, which keeps it apart from 0, the result
    // without a C line. The blank in "C X" makes it such a mark. The empty case puts a blank line
    // before the amount, and the record still reads.
    const Case cases[] = {{"CR", 1},   {"Cx", 1},    {"C*", 0}, {"Cc", 0},
                          {"C?", 255}, {"C X", 255}, {"", 0},   {"C", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(one(std::string(c.lines) + "\nT1\n^\n").status, c.status) << c.lines;

    // The second record has no N line and must not inherit 101 from the first.
    const auto records = read("N101\nT1\n^\nT2\n^\n");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].checkNumber, "101");
    EXPECT_EQ(records[1].checkNumber, "");
    // Lower-case letters, unknown letters and address lines are skipped; no D line is today.
    const ImportRecord r = one("d01/02/2021\nt10\nAStreet 1\nUfoo\nT3\n^\n");
    EXPECT_DOUBLE_EQ(r.amount, 3.0);
    // Had the lower-case d line been read, this would be 2 January 2021.
    EXPECT_DOUBLE_EQ(r.date, today);
}

TEST_F(QifReaderTest, ReadsTransfersCategoriesAndClasses) {
    struct Case {
        const char* line;
        const char* account;
        const char* category;
        const char* qifClass;
        uint8_t kind;
    };
    // A slash splits off the class, both after a category and after an account in brackets. A
    // missing closing bracket still names the account, but empty brackets name none, and the
    // record falls back to an expense because of its negative amount.
    const Case cases[] = {
        {"L[Savings]", "Savings", "", "", kImportTransfer},
        {"L[Savings]/Home", "Savings", "", "Home", kImportTransfer},
        {"L[Savings", "Savings", "", "", kImportTransfer},
        {"LFood/Lunch", "", "Food", "Lunch", kImportExpense},
        {"LBills:Cell Phone/Test class", "", "Bills:Cell Phone", "Test class", kImportExpense},
        {"LFood:Groceries", "", "Food:Groceries", "", kImportExpense},
        {"L[]", "", "", "", kImportExpense},
    };
    for (const auto& c : cases) {
        const ImportRecord r = one(std::string(c.line) + "\nT-50\n^\n");
        EXPECT_EQ(r.account, c.account) << c.line;
        EXPECT_EQ(r.category, c.category) << c.line;
        EXPECT_EQ(r.project, c.qifClass) << c.line;
        // A transfer is told by its account, not by its sign: the amount stays at -50 in every
        // case.
        EXPECT_EQ(r.kind, c.kind) << c.line;
        EXPECT_DOUBLE_EQ(r.amount, -50.0) << c.line;
    }
}

TEST_F(QifReaderTest, MarksTheOpeningBalance) {
    // The L line of an opening balance names the file's own account. Kept, it would make the
    // record a transfer from the account to itself, so the account is dropped and the kind follows
    // the sign.
    const ImportRecord r =
        one("!Type:Bank\nD2/10'2020\nT1000\nCX\nPOpening Balance\nL[Checking]\n^\n");
    EXPECT_EQ(r.name, kQifOpeningBalance);
    // The payee text has served as the mark, and is not kept as a payee.
    EXPECT_EQ(r.payee, "");
    EXPECT_EQ(r.account, "");
    EXPECT_EQ(r.kind, kImportIncome);
    EXPECT_DOUBLE_EQ(r.amount, 1000.0);
    EXPECT_DOUBLE_EQ(r.date, dateOf(2020, 2, 10));
    // A later M line replaces the mark.
    EXPECT_EQ(one("POPENING BALANCE\nMfirst\nT1\n^\n").name, "first");
}

TEST_F(QifReaderTest, ReadsAmountsWithTheSeparator) {
    struct Case {
        const char* line;
        char separator;
        double amount;
        uint8_t kind;
    };
    // The text 1.234,56 reads only because the comma is passed as separator, which leaves the
    // point for grouping. Zero counts as income.
    const Case cases[] = {
        {"T-1,234.56", '.', -1234.56, kImportExpense},
        {"T(12.00)", '.', -12.0, kImportExpense},
        {"T1.234,56", ',', 1234.56, kImportIncome},
        {"T0", '.', 0.0, kImportIncome},
    };
    for (const auto& c : cases) {
        const auto records = read(std::string(c.line) + "\n^\n", "MM/dd/yyyy", c.separator);
        ASSERT_EQ(records.size(), 1u) << c.line;
        EXPECT_DOUBLE_EQ(records[0].amount, c.amount) << c.line;
        EXPECT_EQ(records[0].kind, c.kind) << c.line;
    }
}

TEST_F(QifReaderTest, ReadsASplitAsOneRecordWithItsLines) {
    // The three transactions cover split lines with S and E, a percentage with a transfer, and
    // amounts without any S line. Headers between them do not restart the numbering of the splits.
    const auto records = read(
        "!Type:Bank\nD01/05/2023\nT-30\nPShop\nMWeekly\nSFood\n$-10\nSCar:Fuel/"
        "Trip\nEgas\n$-20\n^\n"
        "!Type:CCard\nT-200\nSRent\n%25\nS[Savings]/Home\n$50\n^\n"
        "T-30\n$-10\n$-20\nMlate memo\nPlate payee\nCR\n^\n");
    ASSERT_EQ(records.size(), 3u);
    const ImportRecord& weekly = records[0];
    EXPECT_EQ(weekly.splitGroup, 1);
    EXPECT_EQ(weekly.comment, "Weekly");
    EXPECT_EQ(weekly.payee, "Shop");
    EXPECT_DOUBLE_EQ(weekly.date, dateOf(2023, 1, 5));
    // The fields are amount, account, category, class and memo. The E line belongs to the split
    // line opened by the S before it, here Car:Fuel.
    const std::vector<ImportSplitLine> lines = {{-10.0, "", "Food", "", ""},
                                                {-20.0, "", "Car:Fuel", "Trip", "gas"}};
    EXPECT_EQ(weekly.splitLines, lines);
    // The next split, after a new header: a percentage of the total and a transfer line.
    const ImportRecord& rent = records[1];
    EXPECT_EQ(rent.splitGroup, 2);
    // 25 percent of -200 gives -50, with the sign of the total. The lines add up to 0 and not to
    // -200, yet the record is kept: a split closed by "^" is not held to its total.
    const std::vector<ImportSplitLine> rentLines = {{-50.0, "", "Rent", "", ""},
                                                    {50.0, "Savings", "", "Home", ""}};
    EXPECT_EQ(rent.splitLines, rentLines);
    EXPECT_EQ(importKindOf(rent.splitLines[1].account(), rent.splitLines[1].amount),
              kImportTransfer);
    // Split lines of "$" only; lines of the transaction after its split lines count for all.
    const ImportRecord& late = records[2];
    EXPECT_EQ(late.splitGroup, 3);
    // Without S lines a second "$" has to open a new line, or -20 would overwrite -10.
    ASSERT_EQ(late.splitLines.size(), 2u);
    EXPECT_DOUBLE_EQ(late.splitLines[1].amount, -20.0);
    EXPECT_EQ(late.comment, "late memo");
    EXPECT_EQ(late.payee, "late payee");
    EXPECT_EQ(late.status, 1);
}

TEST_F(QifReaderTest, RefusesAFileOverTheRecordLimitBeforeReadingIt) {
    // Split lines count one by one, and so do the names of category lists.
    const auto file = [](size_t lines) {
        // One category name and the given number of split lines in a single transaction. The
        // number of records stays at one, so a limit that counted just transactions would never be
        // reached.
        std::string text = "!Type:Cat\nNFood\n^\n!Type:Bank\nD01/05/2023\nT-1\n";
        text.reserve(text.size() + lines * 3);
        for (size_t i = 0; i < lines; ++i) text += "$0\n";
        return text + "^\n";
    };
    QifFileContent content;
    // With the category name this is one more than the limit; the last call below takes one split
    // line fewer and lands exactly on it.
    EXPECT_EQ(ReadQifText(file(kMaxImportRecords), "MM/dd/yyyy", '.', content).code,
              FileStatus::kTooLarge);
    EXPECT_TRUE(content.records.empty());
    // A reader told to stop stops, and leaves nothing.
    ReadProgress progress;
    progress.stop = true;
    EXPECT_EQ(ReadQifText(file(10), "MM/dd/yyyy", '.', content, &progress).code,
              FileStatus::kStopped);
    EXPECT_TRUE(content.records.empty());
    // The same progress object is used again, so the stop has to be taken back first.
    progress.stop = false;
    ASSERT_TRUE(
        ReadQifText(file(kMaxImportRecords - 1), "MM/dd/yyyy", '.', content, &progress).ok());
    ASSERT_EQ(content.records.size(), 1u);
    EXPECT_EQ(content.records[0].splitLines.size(), kMaxImportRecords - 1);
    EXPECT_EQ(content.categoryNames, std::vector<std::string>{"Food"});
    // Progress counts in thousandths, so a finished read stands at 1000.
    EXPECT_EQ(progress.permille.load(), 1000);
}

TEST_F(QifReaderTest, DropsWhatTheFileLeavesUnfinished) {
    // A split cut off by the end keeps none of its lines; a record without "^" and without its
    // date is lost.
    EXPECT_TRUE(read("T-30\nSFood\n$-10\nSCar\n$-20\n").empty());
    EXPECT_TRUE(read("T5\nPShop\n").empty());
    // A "^" after nothing a transaction holds is no transaction.
    EXPECT_TRUE(read("^\n^\nUignored\n^\n").empty());
    // A C line alone is enough to make a transaction, unlike the U line above. Without a T line
    // the amount is 0, which counts as income.
    EXPECT_EQ(one("C*\n^\n").kind, kImportIncome);
    EXPECT_TRUE(read("").empty());
    EXPECT_TRUE(read("\n  \r\n\t\n").empty());
}

TEST_F(QifReaderTest, RecordsWhoseValuesDoNotReadAreLeftOut) {
    // Two date orders in one file: the records that do not fit the chosen one are not dated today.
    const auto records = read(
        "!Type:Bank\nD12/24/2023\nT-5\n^\n"
        "D24/12/2023\nT-6\n^\n"
        "Dnot a date\nT-7\n^\n"
        "D12/25/2023\nTNaN\n^\n"
        "D12/26/2023\nT1e309\n^\n"
        "D12/26/2023\nT-30\nSFood\n$-10\nSCar\n$1,2,3.4.5\n^\n"
        "D12/27/2023\nT-20\n^\n");
    // Of seven transactions the first and the last remain. The split is dropped whole for one bad
    // amount, although its -10 line reads.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_DOUBLE_EQ(records[0].amount, -5.0);
    EXPECT_DOUBLE_EQ(records[1].amount, -20.0);
    EXPECT_DOUBLE_EQ(records[1].date, dateOf(2023, 12, 27));
    // Each left out by the line where it began, with the text that did not read.
    const ImportProblems expected = {
        {5, "D24/12/2023", "the date does not read as MM/dd/yyyy"},
        {8, "Dnot a date", "the date does not read as MM/dd/yyyy"},
        {11, "TNaN", "the amount does not read as a number"},
        {14, "T1e309", "the amount does not read as a number"},
        {17, "$1,2,3.4.5", "the digits of the amount are not grouped in threes"},
    };
    EXPECT_EQ(problems, expected) << describeImportProblems(problems);
    // A "D" line that reads in no order is reported too.
    EXPECT_TRUE(read("Dgarbage\nT1\n^\n").empty());
    // One and not six: each read starts the problems list afresh.
    EXPECT_EQ(problems.size(), 1u);
}

TEST_F(QifReaderTest, ATransactionTheFileCutsOffIsCompletedOrLeftOutWhole) {
    // Every line present but the final "^": the split adds up to its total.
    auto records = read("D01/05/2023\nT-30\nSFood\n$-10\nSCar\n$-20\n");
    // The lines -10 and -20 make up the total of -30, which is taken as proof that nothing but the
    // "^" is missing.
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].splitLines.size(), 2u);
    EXPECT_DOUBLE_EQ(records[0].splitLines[1].amount, -20.0);
    EXPECT_TRUE(problems.empty());
    // Cut inside the split: no line of it comes in on its own.
    EXPECT_TRUE(read("D01/05/2023\nT-30\nSFood\n$-10\nSCar\n$-5\n").empty());
    // Here -10 and -5 fall short of -30. The report gives the first line of the transaction and no
    // text, as no single line is at fault.
    EXPECT_EQ(problems,
              (ImportProblems{{1, "", "the file ends inside this transaction, before its \"^\""}}));
    // The finished first transaction stays, although the one after it is cut off.
    EXPECT_TRUE(read("T1\n^\nD01/05/2023\nT-30\nSFood\n$-10\nSCar\n").size() == 1u);
    // A plain record with its date and amount, and one without its amount.
    records = read("D01/05/2023\nT5\nPShop\n");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].payee, "Shop");
    // Without "^" both date and amount must be present, as there is no total to tell whether a T
    // line was still to come.
    EXPECT_TRUE(read("D01/05/2023\nPShop\n").empty());
}

TEST_F(QifReaderTest, KeepsOnlyWhatIsRead) {
    // A million "^" in one memo make no room for a million records.
    const auto records =
        read(std::string("D01/05/2023\nM").append(1'000'000, '^').append("\nT1\n^\n"));
    EXPECT_EQ(records.size(), 1u);
    // Room made by counting "^" characters would be a million records here; those inside a memo
    // end nothing.
    EXPECT_LT(records.capacity(), 1000u);
}

TEST_F(QifReaderTest, MakesTheCategoriesOfACategoryList) {
    // Food exists beforehand, so the list's "food:Fruit" must find it in spite of the lower case
    // and add Fruit beneath it.
    const int64_t food = book.category("Food");
    const auto records = read(
        "!Type:Cat\nNfood:Fruit\nDFresh fruit\nE\n^\nDno name\n^\n"
        "NNew:Deep:Level\nI\n^\n!Type:Bank\nT1\n^\n");
    EXPECT_EQ(records.size(), 1u);
    auto& pending = book.db.categories->pending;
    // Fruit, New, Deep and Level: a missing parent is made along with its child. The entry without
    // an N line makes nothing.
    ASSERT_EQ(pending.size(), 4u);
    const auto fruit = book.db.categories->children(food);
    ASSERT_EQ(fruit.size(), 1u);
    EXPECT_EQ(fruit[0]->categoryName, "Fruit");
}

TEST_F(QifReaderTest, ReadsDatesInSeveralForms) {
    struct Case {
        const char* line;
        const char* pattern;
        TDateTime date;
    };
    // An apostrophe may stand before the year, a blank may pad the day, and '00 reads as 2000. The
    // pattern decides the order: 10/02/2021 is 10 February under dd/MM/yy, which also takes a
    // four-digit year. Lower-case mm is the month.
    const Case cases[] = {
        {"D2/10'2020", "MM/dd/yyyy", dateOf(2020, 2, 10)},
        {"D1/ 1'00", "MM/dd/yy", dateOf(2000, 1, 1)},
        {"D10/02/2021", "dd/MM/yy", dateOf(2021, 2, 10)},
        {"D2021-02-10", "yyyy-mm-dd", dateOf(2021, 2, 10)},
        {"D10.02.2021", "dd.MM.yyyy", dateOf(2021, 2, 10)},
    };
    for (const auto& c : cases) {
        const auto records = read(std::string(c.line) + "\nT1\n^\n", c.pattern);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_DOUBLE_EQ(records[0].date, c.date) << c.line;
    }
}

TEST_F(QifReaderTest, RefusalsChangeNothing) {
    test::TempFolder folder;
    struct Case {
        const char* what;
        std::string path;
        FileStatus::Code code;
    };
    // The binary file is given with its length of 16, 15 characters of text and the NUL that a
    // plain literal would lose. Its category x comes before that NUL.
    const Case cases[] = {
        {"missing", folder.file("none.qif"), FileStatus::kMissing},
        {"investment only", folder.write("a.qif", "!Type:Cat\n!Type:Invst\nNBuy\nYAAPL\n$100\n^\n"),
         FileStatus::kInvestmentOnly},
        {"binary", folder.write("b.qif", std::string("!Type:Cat\nNx\n^\n\0", 16)),
         FileStatus::kNotText},
    };
    for (const auto& c : cases) {
        std::vector<ImportRecord> records(2);
        EXPECT_EQ(
            ParseQifFile(c.path, "MM/dd/yyyy", '.', 0, records, &book.importer(), problems).code,
            c.code)
            << c.what;
        EXPECT_EQ(records.size(), 2u) << c.what;
        // The book is shared by the cases. Handing the category list to the importer before the
        // whole file has been accepted would leave x pending here.
        EXPECT_TRUE(book.db.categories->pending.empty()) << c.what;
    }
}

}  // namespace
}  // namespace moxel
