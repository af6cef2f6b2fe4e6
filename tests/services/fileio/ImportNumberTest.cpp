/*
 * Checks parseImportNumber and parseOfxAmount, which turn amount text from a bank file into a
 * double, with ok() telling whether it read. The first two tests pin the accepted and refused
 * spellings of the general reader, where the caller's separator fixes the decimal mark. The last
 * pins the OFX reader, which takes the mark from the text and needs the separator only where three
 * digits follow it.
 */
#include <gtest/gtest.h>

#include <string>

#include "ImportNumber.h"

namespace moxel {
namespace {

TEST(ImportNumberTest, ReadsAmountsAsBankFilesWriteThem) {
    struct Case {
        const char* text;
        char separator;
        double expected;
    };
    // The limit is on significant digits, not length: 0.000000000000000000123 reads because its
    // zeros do not count, and 999999999999999 has the full 15 allowed. The no-break space literals
    // are split because a hex escape takes in any hex digits that follow it.
    const Case cases[] = {
        {"-1,234.56", '.', -1234.56},
        {"1.234,56", ',', 1234.56},
        {"1 234,56", ',', 1234.56},
        {"1\xC2\xA0"
         "234\xC2\xA0"
         "567,5",
         ',', 1234567.5},
        {"1'234.50", '.', 1234.5},
        {"(12.00)", '.', -12.0},
        {"($1,280.80)", '.', -1280.8},
        {"(-12)", '.', -12.0},
        {"+00000000000000.2400", '.', 0.24},
        {"-00000000000000.9700", '.', -0.97},
        {"$20", '.', 20.0},
        {"12,00 EUR", ',', 12.0},
        {"-12,00 \xE2\x82\xAC", ',', -12.0},
        {"12-", '.', -12.0},
        {"10 %", '.', 10.0},
        {".5", '.', 0.5},
        {"7.", '.', 7.0},
        {"\xD8\xAF.\xD8\xA7.\xE2\x80\x8F"
         "4.750",
         '.', 4.75},  // currency sign, RTL mark
        {"115.8331", '.', 115.8331},
        {"999999999999999", '.', 999999999999999.0},
        {"0.000000000000000000123", '.', 1.23e-19},
        {"12.500000000000000000000", '.', 12.5},
    };
    for (const auto& c : cases) {
        const ImportNumber n = parseImportNumber(c.text, c.separator);
        EXPECT_TRUE(n.ok()) << c.text << ": " << n.problem;
        EXPECT_DOUBLE_EQ(n.value, c.expected) << c.text;
    }
}

TEST(ImportNumberTest, ReportsWhatIsNoPlainDecimal) {
    struct Case {
        std::string text;
        char separator;
    };
    // One digit past the limit is enough: 1234567890123456 has 16. Groups must be threes of one
    // kind, so 1,23 is refused rather than read as 123.
    const Case cases[] = {
        {"NaN", '.'},
        {"inf", '.'},
        {"1,2,3.4.5", '.'},
        {"1.2.3", '.'},
        {"1e309", '.'},
        {"1E5", '.'},
        {"0x1A", '.'},
        {"12345678901234567890123456", '.'},  // beyond what a double holds exactly
        {"1234567890123456", '.'},
        {"0.1234567890123456", '.'},
        {"1,23", '.'},  // a decimal comma where "." was chosen
        {"1.23", ','},
        {"1234,567.5", '.'},
        {"1,234 567.5", '.'},  // two kinds of grouping
        {",500", '.'},
        {"12.00)", '.'},
        {"((12))", '.'},
        {"--12", '.'},
        {"-12-", '.'},
        {"12 34", '.'},
        {"", '.'},
        {"abc", '.'},
        {".", '.'},
        {"-", '.'},
        {"Amount due 12", '.'},  // more text than a currency
        {std::string(100000, '9'), '.'},
        {"0." + std::string(100000, '1'), '.'},
    };
    for (const auto& c : cases) {
        const ImportNumber n = parseImportNumber(c.text, c.separator);
        // Cut to 40 characters so that a failing 100000-digit case stays readable.
        EXPECT_FALSE(n.ok()) << c.text.substr(0, 40) << " read as " << n.value;
    }
    // The third argument switches off parentheses as a minus sign, which the two-argument call
    // accepts.
    EXPECT_FALSE(parseImportNumber("(12)", '.', false).ok());
}

TEST(ImportNumberTest, OfxAmountsTellTheirDecimalMark) {
    struct Case {
        const char* text;
        char separator;
        bool ok;
        double expected;
    };
    // One or two digits after a mark can only be decimals, so -250,00 reads whatever the
    // separator. Three could be a group: 1.234 under a comma is refused, not taken for 1234.
    const Case cases[] = {
        {"-250,00", '.', true, -250.0},
        {"-250.00", ',', true, -250.0},
        {"12,5", '.', true, 12.5},
        {"+3", '.', true, 3.0},
        {"0.00", '.', true, 0.0},
        {"1,234", ',', true, 1.234},  // three decimals only under the chosen separator
        {"1,234", '.', false, 0},
        {"1.234", ',', false, 0},
        {"1.234,56", ',', false, 0},  // OFX has no grouping
        {"1,234.56", '.', false, 0},
        {"$12.00", '.', false, 0},
        {"NaN", '.', false, 0},
        {"1e3", '.', false, 0},
        {"-", '.', false, 0},
    };
    for (const auto& c : cases) {
        const ImportNumber n = parseOfxAmount(c.text, c.separator);
        EXPECT_EQ(n.ok(), c.ok) << c.text;
        // Refused texts are compared too, so a failure must leave the value at 0.
        EXPECT_DOUBLE_EQ(n.value, c.expected) << c.text;
    }
}

}  // namespace
}  // namespace moxel
