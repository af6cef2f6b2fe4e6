/*
 * Checks the rules for single CSV fields: quoting for a given delimiter, unquoting, and the
 * apostrophe put before cells that a spreadsheet would run. Quoting and unquoting are also tested
 * as a pair, since a text must come back unchanged whichever delimiter it was written for.
 */
#include <gtest/gtest.h>

#include "CsvField.h"

namespace moxel {
namespace {

TEST(CsvFieldTest, QuotesFieldsThatHoldTheDelimiterAQuoteOrALineBreak) {
    struct Case {
        const char* field;
        char delimiter;
        const char* expected;
    };
    // Only the delimiter in use forces quotes: a,b stays bare with a semicolon. Inner quotes are
    // doubled before the outer pair is added, so a field of two quotes becomes six.
    const Case cases[] = {
        {"x\"y", ';', "\"x\"\"y\""},
        {"a;b", ';', "\"a;b\""},
        {"a,b", ';', "a,b"},
        {"a,b", ',', "\"a,b\""},
        {"a\tb", '\t', "\"a\tb\""},
        {"line\nbreak", ';', "\"line\nbreak\""},
        {"lone\rreturn", ';', "\"lone\rreturn\""},
        {"", ';', ""},
        {" padded ", ';', " padded "},
        {"\"\"", ';', "\"\"\"\"\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteCsvField(c.field, c.delimiter), c.expected) << c.field;
}

TEST(CsvFieldTest, UnquotesAsRfc4180Says) {
    struct Case {
        const char* field;
        const char* expected;
    };
    const Case cases[] = {
        {"\"\"", ""},
        {"\"\"\"\"", "\""},
        {"\"\"\"", "\""},
        {"\"a;b\"", "a;b"},
        {"\"x\"\"y\"", "x\"y"},
        {"plain", "plain"},
        // A field that was never quoted keeps a quote it holds.
        {"abc\"", "abc\""},
        {"a\"b", "a\"b"},
        {"\"unclosed", "unclosed"},
        {"\"closed\"tail", "closedtail"},
    };
    for (const auto& c : cases) EXPECT_EQ(UnquoteCsvField(c.field), c.expected) << c.field;
}

TEST(CsvFieldTest, QuotingThenUnquotingGivesEveryTextBack) {
    // A text that begins with a quote has to be quoted, or unquoting would strip it: a single
    // quote goes out as four and comes back as one.
    for (const char* text : {"", "\"", "\"\"", "\"\"\"", "a\"b", "abc\"", "\"quoted\"", "x;y",
                             "x\";y", "two\r\nlines", "cr\ronly", " ", "plain"}) {
        for (const char delimiter : {';', ',', '\t', '|'})
            EXPECT_EQ(UnquoteCsvField(QuoteCsvField(text, delimiter)), text) << text;
    }
}

TEST(CsvFieldTest, CellsASpreadsheetWouldRunGetAQuote) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The first character alone decides, so a=b stays, and a text that already begins with an
    // apostrophe gets no second one.
    const Case cases[] = {
        {"=SUM(A1:A9)", "'=SUM(A1:A9)"},
        {"+1", "'+1"},
        {"-cmd", "'-cmd"},
        {"@A1", "'@A1"},
        {"\tx", "'\tx"},
        {"\rx", "'\rx"},
        {"a=b", "a=b"},
        {"", ""},
        {"'=x", "'=x"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProtectCsvFormula(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace moxel
