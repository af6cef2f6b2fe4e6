#include <gtest/gtest.h>

#include "ImportNumber.h"

namespace moxel {
namespace {

TEST(ImportNumberTest, ReadsAmountsAsBankFilesWriteThem) {
    struct Case {
        const char* text;
        char separator;
        double expected;
    };
    const Case cases[] = {
        {"-1,234.56", '.', -1234.56},
        {"1.234,56", ',', 1234.56},
        {"(12.00)", '.', -12.0},
        {"($1,280.80)", '.', -1280.8},
        {"(-12)", '.', -12.0},
        {"12.00)", '.', 12.0},
        {"+00000000000000.2400", '.', 0.24},
        {"-00000000000000.9700", '.', -0.97},
        {"$20", '.', 20.0},
        {"1.2.3", '.', 0.0},
        {"", '.', 0.0},
        {"abc", '.', 0.0},
        {".", '.', 0.0},
        {"12-", '.', 12.0},
        {"-", '.', 0.0},
        {"10 %", '.', 10.0},
        {".5", '.', 0.5},
        {"7.", '.', 7.0},
        {"\xD8\xAF.\xD8\xA7.\xE2\x80\x8F"
         "4.750",
         '.', 4.75},  // currency sign, RTL mark
        {"115.8331", '.', 115.8331},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(parseImportNumber(c.text, c.separator), c.expected) << c.text;
}

TEST(ImportNumberTest, AHugeRunOfDigitsIsNoCrash) {
    EXPECT_EQ(parseImportNumber(std::string(100000, '9'), '.'), 0.0);
    EXPECT_DOUBLE_EQ(parseImportNumber("0." + std::string(100000, '1'), '.'), 0.1111111111111111);
}

}  // namespace
}  // namespace moxel
