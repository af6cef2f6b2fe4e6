// The readers against real bank files of other projects' test suites, checked against what their
// manifest says each file holds. The files are read in place from the shared folder beside the
// checkout; without it the tests are skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "BesideProgram.h"
#include "Book.h"
#include "CsvReader.h"
#include "OfxReader.h"
#include "QifReader.h"

namespace moxel {
namespace {

using test::dateOf;

// The paths in the manifest are relative to this folder. Its MANIFEST.tsv is also what decides
// whether the tests run or are skipped.
const std::filesystem::path kSamples = test::besideProgram(MOXEL_IMPORT_SAMPLES);

// One row of the manifest. The tests choose their files by format, mostly by its prefix, and role
// tells which outcome to expect from the reader. What expected holds differs by format: a flat
// object for OFX, a list of sections for QIF, a delimiter and a line count for CSV.
struct Sample {
    std::string file;
    std::string format;
    std::string role;
    nlohmann::json expected;
};

// Reads the tab-separated manifest anew on each call. A row with fewer than twelve fields is
// passed over, and a column of expectations that is not valid JSON throws. If the file can't be
// opened the result is empty, which the tests notice by their minimum number of files checked.
std::vector<Sample> manifest() {
    std::vector<Sample> samples;
    std::ifstream in(kSamples / "MANIFEST.tsv");
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (fields.size() < 12)
            continue;
        samples.push_back({fields[0], fields[4], fields[11], nlohmann::json::parse(fields[6])});
    }
    return samples;
}

// "2009-04-01" as a date-time; 0 for a date that does not exist ("2012-02-31").
TDateTime isoDate(const std::string& text) {
    int y = 0, m = 0, d = 0;
    // The month is tested before it serves as an index, so the order of these conditions matters.
    // For "2012-02-31" the leap-year row gives 29 days, 31 is more, and the result is 0.
    if (std::sscanf(text.c_str(), "%d-%d-%d", &y, &m, &d) != 3 || m < 1 || m > 12 || d < 1 ||
        d > DayTime::daysInMonth[DayTime::isLeapYear(y) ? 1 : 0][m - 1])
        return 0.0;
    return dateOf(y, m, d);
}

// The manifest keeps its amounts as JSON strings. A JSON number here would make get<std::string>()
// throw, as would text that does not start with a number in stod.
double number(const nlohmann::json& value) {
    return std::stod(value.get<std::string>());
}

// Where our readers read a file otherwise than the manifest's count, on purpose.
const std::map<std::string, size_t> kOfxCountsByDesign = {
    // Its only transaction holds the text "*snipped*": no amount, so nothing to import but a
    // reported row (the manifest's note says so; its count is of the raw STMTTRN elements).
    {"ofxparser-php/ofxdata-banking-xml200.ofx", 0},
};

class SampleFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but TearDown still runs and finds the
        // problem list empty.
        if (!std::filesystem::exists(kSamples / "MANIFEST.tsv"))
            GTEST_SKIP() << "no sample files at " << kSamples;
    }
    std::string path(const Sample& s) const { return (kSamples / s.file).string(); }
    // The sample files read right: nothing of them is reported.
    void TearDown() override { EXPECT_TRUE(problems.empty()) << describeImportProblems(problems); }
    test::PinnedClock pinned;  // today is 2024-03-15
    // Handed to each reader call of a test and checked in TearDown. A test that expects reported
    // rows has to clear it before it ends.
    ImportProblems problems;
};

TEST_F(SampleFilesTest, OfxFilesGiveTheManifestsTransactions) {
    int checked = 0;
    for (const Sample& s : manifest()) {
        // rfind with position 0 can match only at the start, so this is a prefix test that takes
        // in any format beginning with "ofx".
        if (s.format.rfind("ofx", 0) != 0)
            continue;
        SCOPED_TRACE(s.file);
        ++checked;
        std::vector<ImportRecord> records;
        const FileStatus status = ParseOfxFile(path(s), '.', 0, records, problems);
        // A file with nothing but investments is refused with its own status code and leaves no
        // records, so the comparisons below don't apply to it.
        if (s.role.rfind("investment", 0) == 0) {
            EXPECT_EQ(status.code, FileStatus::kInvestmentOnly) << status.message;
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_TRUE(status.ok()) << status.message;
        const auto& e = s.expected;
        const auto byDesign = kOfxCountsByDesign.find(s.file);
        // Every transaction is read or reported: the broken ones ("no date, empty date, invalid
        // date", an amount of "$120") are reported, none dated today or read as 0.
        EXPECT_EQ(records.size() + problems.size(), e.value("count", 0u))
            << describeImportProblems(problems);
        // The sum above would also hold if good rows were reported as problems, so the split
        // between the two is checked here. The file listed by design must give 0 records, its one
        // transaction being the one problem. A malformed file is held to valid_count if the
        // manifest has it; otherwise the default, records.size(), makes the check pass. For the
        // rest no problem is allowed, so the number of records equals the count.
        if (byDesign != kOfxCountsByDesign.end())
            EXPECT_EQ(records.size(), byDesign->second);
        else if (s.role == "malformed")
            EXPECT_EQ(records.size(), e["tests"].value("valid_count", records.size()));
        else
            EXPECT_TRUE(problems.empty()) << describeImportProblems(problems);
        // The problems of this file are accounted for by now. Left in place, those of a malformed
        // file could reach TearDown, which expects none.
        problems.clear();
        if (records.empty())
            continue;
        if (e.contains("sum")) {
            double sum = 0.0;
            for (const auto& r : records) sum += r.amount;
            EXPECT_NEAR(sum, number(e["sum"]), 1e-6);
        }
        // Earliest and latest are searched for, since the records need not stand in date order.
        TDateTime first = records.front().date, last = first;
        for (const auto& r : records) {
            first = std::min(first, r.date);
            last = std::max(last, r.date);
        }
        for (const auto& [key, value] :
             {std::pair{"first_date", first}, std::pair{"last_date", last}}) {
            if (!e.contains(key))
                continue;
            // The whole part of a date-time is the day and the fraction the time, so floor() drops
            // a time of day that the manifest's plain dates don't have.
            EXPECT_DOUBLE_EQ(std::floor(value), isoDate(e[key])) << key;
        }
        if (e.contains("tests") && e["tests"].contains("payee")) {
            EXPECT_EQ(records.front().payee, e["tests"]["payee"].get<std::string>());
            // What the manifest calls memo is held in the record's name.
            EXPECT_EQ(records.front().name, e["tests"]["memo"].get<std::string>());
        }
        // "txn[0]" is the literal name of a key, not an index into an array. It describes the
        // first record of the file.
        if (e.contains("tests") && e["tests"].contains("txn[0]")) {
            const auto& txn = e["tests"]["txn[0]"];
            EXPECT_DOUBLE_EQ(records.front().amount, number(txn["amount"]));
            if (txn.contains("payee")) {
                EXPECT_EQ(records.front().payee, txn["payee"].get<std::string>());
            }
            if (txn.contains("fitid")) {
                EXPECT_EQ(records.front().transactionId, txn["fitid"].get<std::string>());
            }
        }
    }
    // Guards against passing without having tested anything, for instance when the manifest's
    // format names change and no row matches the prefix.
    EXPECT_GT(checked, 20);
}

TEST_F(SampleFilesTest, OfxTextsAreDecoded) {
    std::vector<ImportRecord> records;
    // Latin-1 bytes under a CHARSET:1252 header.
    ASSERT_TRUE(ParseOfxFile((kSamples / "ofxparser-php/ofxdata-bb-two-stmtrs.ofx").string(), '.',
                             0, records, problems)
                    .ok());
    // The letters from U+00C0 to U+00FF begin with the byte C3 in UTF-8: é is E9 in Latin-1 and
    // becomes C3 A9. One such byte in a name or payee shows that the text was converted.
    bool accented = false;
    for (const auto& r : records)
        accented = accented || r.name.find("\xC3") != std::string::npos ||
                   r.payee.find("\xC3") != std::string::npos;
    EXPECT_TRUE(accented);
    // Memos with quotes and a bare ampersand.
    ASSERT_TRUE(ParseOfxFile((kSamples / "ofxparser-php/ofxdata-memoWithAmpersand.ofx").string(),
                             '.', 0, records, problems)
                    .ok());
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const ImportRecord& r) {
        return r.name.find('&') != std::string::npos;
    }));
}

TEST_F(SampleFilesTest, QifFilesGiveTheManifestsTransactions) {
    // One book serves all the files, so the categories they bring along gather in it. The check
    // after the loop relies on that.
    test::Book book;
    int checked = 0;
    for (const Sample& s : manifest()) {
        if (s.format.rfind("qif", 0) != 0)
            continue;
        SCOPED_TRACE(s.file);
        ++checked;
        std::vector<ImportRecord> records;
        const FileStatus status =
            ParseQifFile(path(s), "MM/dd/yyyy", '.', 0, records, &book.importer(), problems);
        if (s.role == "investment-only") {
            EXPECT_EQ(status.code, FileStatus::kInvestmentOnly) << status.message;
            continue;
        }
        ASSERT_TRUE(status.ok()) << status.message;
        size_t expectedRecords = 0, splitTransactions = 0, splitLines = 0, withClass = 0;
        double sum = 0.0;
        std::string firstDate, lastDate;
        // A QIF file can hold several sections. The expected figures are added up over the account
        // types listed here, and sections of another type, such as category lists, are passed
        // over.
        for (const auto& section : s.expected["sections"]) {
            const std::string header = section["header"];
            if (header != "!Type:Bank" && header != "!Type:Oth A" && header != "!Type:CCard" &&
                header != "!Type:Cash")
                continue;
            splitTransactions += section.value("split_txns", 0u);
            splitLines += section.value("split_lines", 0u);
            expectedRecords += section.value("records", 0u);
            withClass += section.value("with_class", 0u);
            sum += section.contains("sum_T") ? number(section["sum_T"]) : 0.0;
            // The first section that names a date sets firstDate, while lastDate moves on with
            // each section and keeps its value where a section names none.
            if (firstDate.empty())
                firstDate = section.value("first_date_raw", "");
            lastDate = section.value("last_date_raw", lastDate);
        }
        EXPECT_EQ(records.size(), expectedRecords);
        double total = 0.0;
        std::set<int64_t> groups;
        std::set<int64_t> classedGroups;
        size_t lines = 0, classedPlain = 0;
        // A split may be spread over several records that share a splitGroup, so transactions are
        // counted by distinct group and amounts are taken from the lines. A record without split
        // lines counts with its own amount.
        for (const auto& r : records) {
            if (r.splitLines.empty()) {
                total += r.amount;
                classedPlain += r.project.empty() ? 0 : 1;
                continue;
            }
            groups.insert(r.splitGroup);
            for (const ImportSplitLine& line : r.splitLines) {
                total += line.amount;
                ++lines;
                // The manifest counts transactions with a class, not lines. A split with two
                // classed lines enters the set once and adds 1, just as a classed plain record
                // does.
                if (!line.project().empty())
                    classedGroups.insert(r.splitGroup);
            }
        }
        EXPECT_NEAR(total, sum, 1e-9);
        EXPECT_EQ(groups.size(), splitTransactions);
        EXPECT_EQ(lines, splitLines);
        EXPECT_EQ(classedGroups.size() + classedPlain, withClass);
        if (!records.empty()) {
            EXPECT_DOUBLE_EQ(records.front().date, ParseDateTime(firstDate, "MM/dd/yyyy", ""));
            const TDateTime last = ParseDateTime(lastDate, "MM/dd/yyyy", "");
            // The last date is looked for among all records, so its record may stand anywhere in
            // the file.
            EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                                    [&](const ImportRecord& r) { return r.date == last; }));
        }
    }
    EXPECT_GE(checked, 6);
    // The category lists of test.qif and test_oth_a.qif: Investments with Stocks and Bonds, once.
    const auto top = book.db.categories->children(CategoryDirectory::kCategories);
    // Two files bring the same list. Reading it twice must find the existing categories instead of
    // adding a second Investments.
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0]->categoryName, "Investments");
    EXPECT_EQ(book.db.categories->children(top[0]->id()).size(), 2u);
}

TEST_F(SampleFilesTest, QifSplitsTransfersAndClasses) {
    test::Book book;
    std::vector<ImportRecord> records;
    // This file has two-digit years, hence the shorter pattern; the date check below expects 2000
    // for its year.
    ASSERT_TRUE(ParseQifFile((kSamples / "quiffen/test_split.qif").string(), "MM/dd/yy", '.', 0,
                             records, &book.importer(), problems)
                    .ok());
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].splitLines.size(), 2u);
    // A split line names either an account, for a transfer, or a category, and each is read
    // through its own accessor.
    EXPECT_EQ(records[0].splitLines[0].account(), "An Account");
    EXPECT_DOUBLE_EQ(records[0].splitLines[0].amount, -9.0);
    EXPECT_EQ(records[0].splitLines[1].category(), "A Category");
    EXPECT_EQ(records[0].payee, "A Payee");
    EXPECT_DOUBLE_EQ(records[0].date, dateOf(2000, 1, 1));

    ASSERT_TRUE(ParseQifFile((kSamples / "quiffen/test.qif").string(), "MM/dd/yyyy", '.', 0,
                             records, &book.importer(), problems)
                    .ok());
    // The vector is used again from the first file. Finding the opening balance at index 0 shows
    // that the parser replaces its contents rather than appending.
    EXPECT_EQ(records[0].name, kQifOpeningBalance);
    const auto phone = std::find_if(records.begin(), records.end(),
                                    [](const ImportRecord& r) { return r.payee == "T-Mobile"; });
    ASSERT_NE(phone, records.end());
    ASSERT_EQ(phone->splitLines.size(), 2u);
    EXPECT_EQ(phone->splitLines[1].category(), "Bills:Cell Phone");
    // The class of a QIF line comes back as the project, and the category above is free of it.
    EXPECT_EQ(phone->splitLines[1].project(), "Test class");
    EXPECT_EQ(phone->splitLines[1].memo(), "new account");
}

TEST_F(SampleFilesTest, CsvFilesGiveTheirRows) {
    int checked = 0;
    for (const Sample& s : manifest()) {
        if (s.format != "csv")
            continue;
        SCOPED_TRACE(s.file);
        ++checked;
        const std::string delimiterName = s.expected["delimiter"];
        // The manifest writes a tab as the word "tab"; for other delimiters the first character of
        // the text is taken.
        const char delimiter = delimiterName == "tab" ? '\t' : delimiterName[0];
        CsvRows rows;
        size_t maxColumns = 0;
        const FileStatus status = ReadCsvFile(path(s), delimiter, 0, rows, maxColumns, problems);
        // Row counts are compared with one added for the header: 3 data lines must give 4 rows.
        ASSERT_TRUE(status.ok()) << status.message;
        // A header line and the data lines.
        EXPECT_EQ(rows.size(), s.expected["data_lines"].get<size_t>() + 1);
        // A wrong delimiter would leave each line as a single column, which the row count alone
        // would not show.
        EXPECT_GT(maxColumns, 1u);
    }
    EXPECT_GE(checked, 10);
}

TEST_F(SampleFilesTest, CsvEncodingsAndAmounts) {
    // Uses EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one.
    auto read = [&](const char* file, char delimiter) {
        CsvRows rows;
        size_t maxColumns = 0;
        EXPECT_TRUE(
            ReadCsvFile((kSamples / file).string(), delimiter, 0, rows, maxColumns, problems).ok())
            << file;
        return rows;
    };
    // The same rows in UTF-8 and in Windows-1252.
    EXPECT_EQ(read("hledger/sample.fr.cp1252.csv", ','), read("hledger/sample.fr.utf8.csv", ','));
    // The literal is cut after \xAC because a hex escape takes in all the hex digits that follow,
    // and the 2 and 0 of "20" would become part of it. The é before "clair" further down is cut
    // for the same reason, c being a hex digit.
    EXPECT_EQ(read("hledger/sample.csv", ',')[3][1],
              "COFFEE \xE2\x80\x94 \xE2\x82\xAC"
              "20 RECEIVED");

    test::PinnedClock pinned;
    std::vector<ImportRecord> records;
    ASSERT_TRUE(CsvRowsToImportRecords(read("hledger/t.iso8859-1.csv", ','),
                                       {CsvColumn::kDate, CsvColumn::kName, CsvColumn::kAmount}, 1,
                                       "yyyy-MM-dd", "", '.', records, problems));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_DOUBLE_EQ(records[0].date, dateOf(2025, 1, 1));
    EXPECT_EQ(records[0].name,
              "\xC3\xA9"
              "clair");
    EXPECT_DOUBLE_EQ(records[0].amount, 1.0);

    using namespace CsvColumn;
    ASSERT_TRUE(CsvRowsToImportRecords(read("hledger/monefy.csv", ','),
                                       {kDate, kAccount, kCategory, kAmount}, 2, "dd/MM/yyyy", "",
                                       '.', records, problems));
    ASSERT_EQ(records.size(), 8u);
    EXPECT_DOUBLE_EQ(records[2].amount, 1280.8);
    // Day first: with dd/MM/yyyy the result is 6 December, where the month-first reading would
    // give 12 June.
    EXPECT_DOUBLE_EQ(records[2].date, dateOf(2021, 12, 6));

    // The position in this list is the column in the file, so the kNone entries have to stay to
    // keep the later ones in place: the date is the fourth column and the debit the tenth. Amounts
    // come in two columns here, which is why the checks below look at debit and not at amount.
    const std::vector<CsvColumnType> ynab = {kAccount, kNone, kNone, kDate,  kPayee,  kNone,
                                             kNone,    kNone, kName, kDebit, kCredit, kStatus};
    ASSERT_TRUE(CsvRowsToImportRecords(read("hledger/ynab4-rtl.csv", ','), ynab, 2, "yyyy/MM/dd",
                                       "", '.', records, problems));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_DOUBLE_EQ(records[0].debit, 4.75);
    EXPECT_DOUBLE_EQ(records[1].debit, 93.21);
    EXPECT_DOUBLE_EQ(records[1].date, dateOf(2022, 12, 11));
}

TEST_F(SampleFilesTest, EmptyQifFileGivesNoRecord) {
    test::Book book;
    // Starts with one record in the vector, so that finding it empty proves the parser cleared it.
    // With an empty vector the check would hold even if the parser did nothing.
    std::vector<ImportRecord> records(1);
    EXPECT_TRUE(ParseQifFile((kSamples / "quiffen/empty.qif").string(), "MM/dd/yyyy", '.', 0,
                             records, &book.importer(), problems)
                    .ok());
    EXPECT_TRUE(records.empty());
}

}  // namespace
}  // namespace moxel
