/*
 * Checks the way from CSV text to import records in two stages: text or a file is cut into rows of
 * cells, then the cells are mapped to record fields by a list of column types. A failure of the
 * whole input comes back as a status, while a single bad row is left out and reported with its
 * number, its text and a reason. The helper for the first stage checks the reader's general
 * promises on each call, and the fixture for the second fixes the date and time patterns, the
 * decimal comma and the clock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "Book.h"
#include "CsvReader.h"
#include "ImportLimits.h"
#include "TempFile.h"
#include "TextCodec.h"

namespace moxel {
namespace {

using test::dateOf;
using Cells = std::vector<std::string>;

// Cuts the text and checks what must hold for each input: the status is ok and maxColumns equals
// the width of the widest row. A caller that passes no list for the problems expects none, so
// there a reported problem fails the test.
CsvRows cut(std::string_view text, char delimiter, ImportProblems* reported = nullptr) {
    CsvRows rows;
    // Wider than the rows cut here, so a reader that left the value alone or only ever raised it
    // would fail the comparison below.
    size_t maxColumns = 99;
    ImportProblems problems;
    const FileStatus status = ReadCsvText(text, delimiter, rows, maxColumns, problems);
    // Replaces the caller's list, so one list can serve several calls and holds the problems of
    // the last.
    if (reported)
        *reported = problems;
    else
        EXPECT_TRUE(problems.empty()) << describeImportProblems(problems);
    EXPECT_TRUE(status.ok()) << status.message;
    size_t widest = 0;
    for (const auto& row : rows) widest = std::max(widest, row.size());
    EXPECT_EQ(maxColumns, widest);
    return rows;
}

// One input with the delimiter to cut it by and the rows it must give; the description is also
// read by the test, to tell whether a problem is expected.
struct CutCase {
    const char* what;
    std::string text;
    char delimiter;
    CsvRows rows;
};

// GoogleTest finds this by the argument's type and prints the description for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.what;
}

class CsvCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CsvCutTest, CutsRfc4180Fields) {
    ImportProblems problems;
    EXPECT_EQ(cut(GetParam().text, GetParam().delimiter, &problems), GetParam().rows)
        << GetParam().what;
    // Only a quote that never closes is reported.
    const bool unclosed = std::string_view(GetParam().what).find("unclosed") != std::string::npos;
    // The expectation hangs on the word "unclosed" in the case's description, so rewording a
    // description can change what is checked.
    EXPECT_EQ(problems.size(), unclosed ? 1u : 0u) << GetParam().what;
}

// Line ends alone make no row, but a line holding one space does, and a trailing delimiter adds an
// empty last cell. After an unclosed quote the cutting goes on at the next line: of a;"b and c,
// only the row c is left.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvCutTest,
    ::testing::Values(
        CutCase{"quoted delimiter and doubled quotes",
                "a;\"b;c\";\"say \"\"hi\"\"\"",
                ';',
                {{"a", "b;c", "say \"hi\""}}},
        CutCase{
            "a quote before the delimiter inside a field", "\"x\"\";y\";z", ';', {{"x\";y", "z"}}},
        CutCase{"a field of quotes only", "\"\"\"\"\"\";x", ';', {{"\"\"", "x"}}},
        CutCase{"quoted line break", "\"x;y\nz\";w\nnext", ';', {{"x;y\nz", "w"}, {"next"}}},
        CutCase{"quoted CR LF", "\"a\r\nb\"\r\nc", ',', {{"a\r\nb"}, {"c"}}},
        CutCase{"trailing delimiter", "a;b;", ';', {{"a", "b", ""}}},
        CutCase{"a blank line is a row", " ", ';', {{" "}}},
        CutCase{"empty lines give no row", "a\n\n\r\nb\r\rc\n", ';', {{"a"}, {"b"}, {"c"}}},
        CutCase{"CR alone ends a record", "a,b\rc,d", ',', {{"a", "b"}, {"c", "d"}}},
        CutCase{"comma", "1,\"2,5\",x", ',', {{"1", "2,5", "x"}}},
        CutCase{"tab", "1\t\"a\tb\"\t", '\t', {{"1", "a\tb", ""}}},
        CutCase{"pipe", "1|2||3", '|', {{"1", "2", "", "3"}}},
        CutCase{"other delimiters stay text", "1,2;3", ';', {{"1,2", "3"}}},
        CutCase{"an unquoted field keeps its quotes", "ab\"c;d", ';', {{"ab\"c", "d"}}},
        CutCase{"text after the closing quote is kept", "\"ab\"c;d", ';', {{"abc", "d"}}},
        CutCase{"an unclosed quote leaves out its row only", "a;\"b\nc", ';', {{"c"}}},
        CutCase{"an empty quoted field", "\"\";\"\"", ';', {{"", ""}}},
        CutCase{"rows of different lengths", "a\nb;c;d", ';', {{"a"}, {"b", "c", "d"}}}));

TEST(CsvReaderTest, ReadsFilesInTheirEncoding) {
    test::TempFolder folder;
    const std::string rows = "Date;Name;Amount\r\n05.01.2023;Caf\xC3\xA9;-3,50\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        int encoding;
    };
    // Each character here has a code below 256, so its UTF-16 unit is that byte and a zero byte:
    // the zero comes second in little-endian order and first in big-endian.
    std::string utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
    for (unsigned char c : std::string("Date;Name;Amount\r\n05.01.2023;Caf\xE9;-3,50\r\n")) {
        utf16le += static_cast<char>(c);
        utf16le += '\0';
        utf16be += '\0';
        utf16be += static_cast<char>(c);
    }
    // Encoding 0 leaves the choice to the reader, which must tell UTF-8, Windows-1252 and UTF-16
    // LE apart; the other numbers name one encoding. The byte E9 before a semicolon is not valid
    // UTF-8, so that text reads rightly only as a single-byte encoding. A byte order mark must not
    // end up in the first cell, which has to be plain "Date".
    const Case cases[] = {
        {"UTF-8", rows, 0},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + rows, 0},
        {"UTF-8 forced", "\xEF\xBB\xBF" + rows, 4},
        {"Windows-1252", "Date;Name;Amount\r\n05.01.2023;Caf\xE9;-3,50\r\n", 0},
        {"ANSI forced", "Date;Name;Amount\r\n05.01.2023;Caf\xE9;-3,50\r\n", 1},
        {"UTF-16 LE", utf16le, 0},
        {"UTF-16 BE", utf16be, 3},
    };
    for (const auto& c : cases) {
        CsvRows table;
        size_t maxColumns = 0;
        ImportProblems problems;
        const std::string path = folder.write("in.csv", c.bytes);
        const FileStatus status = ReadCsvFile(path, ';', c.encoding, table, maxColumns, problems);
        ASSERT_TRUE(status.ok()) << c.what << ": " << status.message;
        EXPECT_EQ(table,
                  (CsvRows{{"Date", "Name", "Amount"}, {"05.01.2023", "Caf\xC3\xA9", "-3,50"}}))
            << c.what;
        EXPECT_EQ(maxColumns, 3u);
    }
}

TEST(CsvReaderTest, AFailedReadLeavesTheTableAsItWas) {
    test::TempFolder folder;
    const CsvRows before{{"keep"}};
    struct Case {
        const char* what;
        std::string path;
        int encoding;
        FileStatus::Code code;
    };
    // The strings with zero bytes are given their length, as a plain literal would end at the
    // first zero. The UTF-16 text has 7 bytes, a mark of two and then five, so its last unit is
    // cut in half. A line of kMaxCsvColumns delimiters holds one field more than that and so is
    // just over the limit.
    const Case cases[] = {
        {"missing", folder.file("none.csv"), 0, FileStatus::kMissing},
        {"not UTF-8", folder.write("a.csv", "Caf\xE9"), 4, FileStatus::kBadEncoding},
        {"binary", folder.write("b.csv", std::string("\x89PNG\r\n\x1A\n\0\0", 10)), 0,
         FileStatus::kNotText},
        {"too many fields", folder.write("c.csv", std::string(kMaxCsvColumns, ';')), 0,
         FileStatus::kTooLarge},
        {"odd-length UTF-16",
         folder.write("d.csv", std::string("\xFF\xFE"
                                           "a\0;\0b",
                                           7)),
         0, FileStatus::kBadEncoding},
        {"too many rows",
         folder.write("e.csv",
                      [] {
                          std::string rows;
                          // Running up to and including the limit gives one row too many.
                          for (size_t i = 0; i <= kMaxImportRecords; ++i) rows += "a\n";
                          return rows;
                      }()),
         0, FileStatus::kTooLarge},
        {"too many fields in all",
         folder.write("f.csv",
                      [] {
                          // One delimiter fewer than the column limit gives exactly kMaxCsvColumns
                          // fields, so no row is too wide by itself.
                          const std::string row = std::string(kMaxCsvColumns - 1, ';') + "\n";
                          std::string rows;
                          // The division counts the rows so far, without remainder because whole
                          // rows are appended; the loop ends at the first count whose cells
                          // together exceed kMaxCsvCells.
                          while (rows.size() / row.size() * kMaxCsvColumns <= kMaxCsvCells)
                              rows += row;
                          return rows;
                      }()),
         0, FileStatus::kTooLarge},
        {"over the size limit",
         [&] {
             const std::string path = folder.write("g.csv", "a;b\n");
             // Growing the file to one byte over the limit avoids building a text of that size in
             // memory.
             std::filesystem::resize_file(path, kMaxImportFileBytes + 1);  // sparse
             return path;
         }(),
         0, FileStatus::kTooLarge},
    };
    for (const auto& c : cases) {
        CsvRows rows = before;
        // The outputs start with marks of their own. After a failure the rows and the problem
        // passed in must still be there, while maxColumns is not kept at 7 but set to 0.
        size_t maxColumns = 7;
        ImportProblems problems = {{9, "kept", "as it was"}};
        EXPECT_EQ(ReadCsvFile(c.path, ';', c.encoding, rows, maxColumns, problems).code, c.code)
            << c.what;
        EXPECT_EQ(rows, before) << c.what;
        EXPECT_EQ(problems.size(), 1u) << c.what;
        EXPECT_EQ(maxColumns, 0u) << c.what;
    }
}

TEST(CsvReaderTest, AHugeQuotedLineIsReadInOnePass) {
    // One field of 800,000 bytes over as many lines as a field may span: linear in the text, one
    // row, one cell.
    std::string text = "\"";
    // Each piece is five bytes in the text and four in the cell, as its doubled quote becomes one,
    // hence the 200,000 times 4 expected below. A break after every 200th piece makes 1,000 line
    // breaks.
    for (int i = 0; i < 200000; ++i) text += i % 200 == 199 ? "x;\"\"\n" : "x;\"\" ";
    text += "\";end";
    const CsvRows rows = cut(text, ';');
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 2u);
    EXPECT_EQ(rows[0][0].size(), 200000u * 4);
    EXPECT_EQ(rows[0][1], "end");
}

TEST(CsvReaderTest, AnUnclosedQuoteSwallowsNoLines) {
    // The quote opened in the second row never closes: that row is left out, the others stay.
    ImportProblems problems;
    // The empty second line gives no row but still counts as a line, so the unclosed quote is
    // reported in row 3, while the table holds the header and the two good rows.
    const CsvRows rows = cut(
        "Date;Text;Amount\r\n\r\n05.01.2023;\"unclosed;1\r\n06.01.2023;b;2\r\n07.01.2023;c;3\r\n",
        ';', &problems);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], (Cells{"06.01.2023", "b", "2"}));
    EXPECT_EQ(rows[2], (Cells{"07.01.2023", "c", "3"}));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].row, 3u);  // the line of the file
    EXPECT_EQ(problems[0].text, "05.01.2023;\"unclosed;1");
    EXPECT_EQ(problems[0].reason,
              "a quoted field opened in this row is not closed before the end of the file");
    // A quoted field may run over lines, up to the reader's limit of lines.
    std::string text = "a;\"x";
    // This quote does close, but only after kMaxCsvFieldLines + 1 line breaks, which is past the
    // limit. The row that opened it is left out and the lines after it are cut as rows of their
    // own, so the first row is "line".
    for (size_t i = 0; i < kMaxCsvFieldLines + 1; ++i) text += "\nline";
    text += "\";b\nnext;1\n";
    const CsvRows cutOff = cut(text, ';', &problems);
    ASSERT_FALSE(cutOff.empty());
    EXPECT_EQ(cutOff[0], (Cells{"line"}));
    EXPECT_EQ(cutOff.back(), (Cells{"next", "1"}));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].row, 1u);
    EXPECT_EQ(problems[0].reason,
              "a quoted field opened in this row is not closed within 1000 lines");
    // The row after a field of several lines is numbered by its line of the file.
    EXPECT_EQ(cut("a;\"x\ny\";b\nc;\"d\n", ';', &problems), (CsvRows{{"a", "x\ny", "b"}}));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].row, 3u);
}

TEST(CsvReaderTest, KeepsOnlyWhatIsRead) {
    // A million empty lines make no room for a million rows.
    std::string text(1'000'000, '\n');
    text.append("a;b\n");
    const CsvRows rows = cut(text, ';');
    EXPECT_EQ(rows.size(), 1u);
    // The capacity is compared because the size would not show room reserved by counting line
    // ends. Returning the vector from the helper does not copy it, so this is the capacity that
    // the reading left.
    EXPECT_LT(rows.capacity(), 1000u);
}

// Runs the mapping from cells to records with the patterns dd.MM.yyyy and HH:mm and a decimal
// comma, under a clock that stands still.
class CsvMappingTest : public ::testing::Test {
  protected:
    // Rows count from 1, so a firstRow of 2 skips a header. The mapping must return true even when
    // it leaves rows out; the problems are not checked here, so a test that expects none notices a
    // lost row by the number of records.
    std::vector<ImportRecord> map(const CsvRows& rows, const std::vector<CsvColumnType>& types,
                                  int firstRow = 1) {
        std::vector<ImportRecord> records;
        problems.clear();
        EXPECT_TRUE(CsvRowsToImportRecords(rows, types, firstRow, "dd.MM.yyyy", "HH:mm", ',',
                                           records, problems));
        return records;
    }
    // Holds the problems of the last map call only, as each call clears it first.
    ImportProblems problems;
    // Undated rows can take today's date, so the clock has to stay pinned for as long as the
    // fixture lives.
    test::PinnedClock pinned;
};

TEST_F(CsvMappingTest, FillsRecordFieldsByColumnType) {
    using namespace CsvColumn;
    // Types and cells are matched by position, 25 of each, so a type added here needs a cell at
    // the same place in the row below.
    const std::vector<CsvColumnType> types = {kName,
                                              kComment,
                                              kDate,
                                              kAmount,
                                              kCategory,
                                              kFamilyMember,
                                              kPayee,
                                              kProject,
                                              kTags,
                                              kWithdrawAccount,
                                              kTargetAccount,
                                              kDebit,
                                              kCredit,
                                              kPrice,
                                              kQuantity,
                                              kTax,
                                              kAmountWithoutTax,
                                              kCustomField1,
                                              kFavorite,
                                              kCustomField2,
                                              kStatus,
                                              kTime,
                                              kAlternativeDate,
                                              kAmortization,
                                              kNone};
    const CsvRows rows = {{" Lunch ", "note",       "05.01.2023", "-12,50", "Food", "Me",  "Cafe",
                           "Work",    "a\nb",       "Cash",       "Bank",   "3,5",  "4,5", "-5",
                           "2",       "1,25",       "11,25",      "c1",     "x",    "c2",  "r",
                           "14:30",   "06.01.2023", "-2,9",       "ignored"}};
    const auto records = map(rows, types);
    ASSERT_EQ(records.size(), 1u);
    const ImportRecord& r = records[0];
    // The spaces around the cell's text are trimmed.
    EXPECT_EQ(r.name, "Lunch");
    EXPECT_EQ(r.comment, "note");
    EXPECT_DOUBLE_EQ(r.date, dateOf(2023, 1, 5));
    EXPECT_DOUBLE_EQ(r.amount, -12.5);
    EXPECT_TRUE(r.hasAmount);
    EXPECT_EQ(r.category, "Food");
    EXPECT_EQ(r.familyMember, "Me");
    EXPECT_EQ(r.payee, "Cafe");
    EXPECT_EQ(r.project, "Work");
    // A line break inside the cell separates the tags.
    EXPECT_EQ(r.tags, (Cells{"a", "b"}));
    EXPECT_EQ(r.withdrawAccount, "Cash");
    EXPECT_EQ(r.targetAccount, "Bank");
    EXPECT_DOUBLE_EQ(r.debit, 3.5);
    EXPECT_TRUE(r.hasDebit);
    EXPECT_DOUBLE_EQ(r.credit, 4.5);
    EXPECT_TRUE(r.hasCredit);
    // The price loses its sign: -5 is stored as 5, whereas the amount above keeps its minus.
    EXPECT_DOUBLE_EQ(r.price, 5.0);
    EXPECT_TRUE(r.hasPrice);
    EXPECT_DOUBLE_EQ(r.quantity, 2.0);
    EXPECT_TRUE(r.hasQuantity);
    EXPECT_DOUBLE_EQ(r.tax, 1.25);
    EXPECT_TRUE(r.hasTax);
    EXPECT_DOUBLE_EQ(r.amountWithoutTax, 11.25);
    EXPECT_TRUE(r.hasAmountWithoutTax);
    EXPECT_EQ(r.customField1, "c1");
    EXPECT_TRUE(r.favorite);
    EXPECT_EQ(r.customField2, "c2");
    EXPECT_EQ(r.status, 1);
    // The time is kept in milliseconds since midnight: 14:30 is 870 minutes, or 52,200,000.
    EXPECT_EQ(r.time, (14 * 60 + 30) * 60'000);
    // Here fromDate is called directly, and it counts months from 0, so 0 is January, while dateOf
    // takes 1. This field also holds the plain day number, without the offset that dateOf adds.
    EXPECT_EQ(r.alternativeDate, DayTime::fromDate(2023, 0, 6).days);
    // The fraction is cut off toward zero: -2,9 gives -2, where rounding or flooring would give
    // -3.
    EXPECT_EQ(r.amortization, -2);
    // The two accounts came from columns with types of their own, which leave the general account
    // field empty.
    EXPECT_EQ(r.account, "");
}

TEST_F(CsvMappingTest, FollowsTheRowRules) {
    using namespace CsvColumn;
    // Header, two category columns, two account columns, a status column, a date column.
    const CsvRows rows = {
        {"Date", "Cat", "Sub", "From", "To", "Status", "Amount"},
        {"05.01.2023", "Food", "Fruit", "Cash", "Bank", "yes", "1"},
        {"", "Food", "", "Cash", "", "", "2"},
        {},
        {"", "", "", "", "", "", "", "only in an untyped column"},
        {"07.01.2023", "", "", "", "", "R", "3,9"},
    };
    const std::vector<CsvColumnType> types = {kDate,    kCategory, kCategory,    kAccount,
                                              kAccount, kStatus,   kAmortization};
    // Five rows follow the header but four records come out: the row with no cells at all gives
    // none, while the one whose typed cells are all empty still does.
    const auto records = map(rows, types, 2);
    ASSERT_EQ(records.size(), 4u);
    // Several category columns are joined with colons into one path; an empty one adds nothing, so
    // the next record has plain "Food".
    EXPECT_EQ(records[0].category, "Food:Fruit");
    // With two account columns filled, the first is the account withdrawn from and the second the
    // target. With only one filled, as in the next record, the name goes to the general account
    // field instead.
    EXPECT_EQ(records[0].withdrawAccount, "Cash");
    EXPECT_EQ(records[0].targetAccount, "Bank");
    EXPECT_EQ(records[0].account, "");
    // Three results are told apart: the letter R in either case gives 1, another text such as
    // "yes" gives 0, and an empty cell gives 255.
    EXPECT_EQ(records[0].status, 0);
    EXPECT_EQ(records[0].amortization, 1);
    // No date: the date of the row before; an empty status cell is uncleared.
    EXPECT_DOUBLE_EQ(records[1].date, dateOf(2023, 1, 5));
    EXPECT_EQ(records[1].category, "Food");
    EXPECT_EQ(records[1].account, "Cash");
    EXPECT_EQ(records[1].status, 255);
    // A row with an empty status cell counts as a row; cells beyond the types are ignored.
    EXPECT_EQ(records[2].status, 255);
    // The running date carries over more than one undated row, until a row brings its own.
    EXPECT_DOUBLE_EQ(records[2].date, dateOf(2023, 1, 5));
    EXPECT_DOUBLE_EQ(records[3].date, dateOf(2023, 1, 7));
    EXPECT_EQ(records[3].status, 1);
    EXPECT_EQ(records[3].amortization, 3);
}

TEST_F(CsvMappingTest, RowsWhoseValuesDoNotReadAreLeftOut) {
    using namespace CsvColumn;
    const CsvRows rows = {
        {"05.01.2023", "-12,50", "", ""},
        {"32.13.2023", "5", "", ""},
        {"06.01.2023", "NaN", "", ""},
        {"07.01.2023", "1,2,3", "", ""},
        {"07.01.2023", "12345678901234567890123456", "", ""},
        {"08.01.2023", "1", "25:99", ""},
        {"08.01.2023", "1", "", "99.99.2023"},
        {"09.01.2023", "7", "", ""},
    };
    // An empty time or alternative date is no error, so the first and last rows become records
    // although those cells are blank.
    const auto records = map(rows, {kDate, kAmount, kTime, kAlternativeDate});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_DOUBLE_EQ(records[0].amount, -12.5);
    EXPECT_DOUBLE_EQ(records[1].amount, 7.0);
    EXPECT_DOUBLE_EQ(records[1].date, dateOf(2023, 1, 9));
    // The numbers count the rows as given, from 1, including those left out before. Each bad row
    // is reported once, with the text of the cell that failed. The number in row 5 has 26 digits,
    // while a double is sure to keep only 15 significant decimal digits.
    const ImportProblems expected = {
        {2, "32.13.2023", "the date does not read as dd.MM.yyyy"},
        {3, "NaN", "the amount does not read as a number"},
        {4, "1,2,3", "the amount does not read as a number"},
        {5, "12345678901234567890123456",
         "the amount has more than 15 significant digits, more than an amount holds exactly"},
        {6, "25:99", "the time does not read as HH:mm"},
        {7, "99.99.2023", "the alternative date does not read as dd.MM.yyyy"},
    };
    EXPECT_EQ(problems, expected) << describeImportProblems(problems);
}

TEST_F(CsvMappingTest, SplitDebitAndCreditColumns) {
    using namespace CsvColumn;
    const CsvRows rows = {{"Date", "Text", "Debit", "Credit"},
                          {"01.02.2023", "Rent", "700,00", ""},
                          {"02.02.2023", "Salary", "", "2.500,00"}};
    const auto records = map(rows, {kDate, kName, kDebit, kCredit}, 2);
    ASSERT_EQ(records.size(), 2u);
    // The flags tell an empty cell from an amount of zero, which the value alone could not.
    EXPECT_TRUE(records[0].hasDebit);
    EXPECT_FALSE(records[0].hasCredit);
    EXPECT_DOUBLE_EQ(records[0].debit, 700.0);
    EXPECT_FALSE(records[1].hasDebit);
    EXPECT_TRUE(records[1].hasCredit);
    // With a comma as the decimal mark the point separates thousands, so 2.500,00 is 2500 and not
    // 2.5.
    EXPECT_DOUBLE_EQ(records[1].credit, 2500.0);
}

TEST_F(CsvMappingTest, RowsBeforeTheFirstRowAndEmptyInputsGiveNothing) {
    // Two blank records serve as a mark: a call that returns false for want of rows or column
    // types must leave them alone.
    std::vector<ImportRecord> records(2);
    ImportProblems problems;
    EXPECT_FALSE(CsvRowsToImportRecords({}, {CsvColumn::kName}, 1, "", "", '.', records, problems));
    EXPECT_FALSE(CsvRowsToImportRecords({{"a"}}, {}, 1, "", "", '.', records, problems));
    EXPECT_EQ(records.size(), 2u);
    // Starting at row 3 of two is no failure: the call returns true and empties the list.
    EXPECT_TRUE(CsvRowsToImportRecords({{"a"}, {"b"}}, {CsvColumn::kName}, 3, "", "", '.', records,
                                       problems));
    EXPECT_TRUE(records.empty());
    // A cell in a column of type none still makes the row a record.
    EXPECT_TRUE(
        CsvRowsToImportRecords({{"x"}}, {CsvColumn::kNone}, 1, "", "", '.', records, problems));
    EXPECT_EQ(records.size(), 1u);
    // A row of today's running date before any dated row.
    EXPECT_TRUE(
        CsvRowsToImportRecords({{"a"}}, {CsvColumn::kName}, 1, "", "", '.', records, problems));
    // Still one record after two calls that each give one, so a successful call replaces the list
    // and does not add to it.
    ASSERT_EQ(records.size(), 1u);
    // The pinned clock stands at noon, but the record gets the whole day without the time.
    EXPECT_DOUBLE_EQ(records[0].date, dateOf(2024, 3, 15));
}

}  // namespace
}  // namespace moxel
