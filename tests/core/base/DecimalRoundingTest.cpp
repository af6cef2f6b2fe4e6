/*
 * Checks decimal rounding with halves going away from zero, first on a table of chosen values,
 * then against a second implementation. The table runs each row with both signs and compares
 * exactly, so an expected value is the double nearest to the decimal written there. The edge tests
 * cover NaN, infinities and the largest double. The last test feeds about a million generated
 * values to the fast function and to the one working through decimal text, and demands identical
 * bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "CaseName.h"
#include "base/DecimalRounding.h"

namespace moxel {
namespace {

struct RoundCase {
    double value;
    int decimals;
    double rounded;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RoundCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const RoundCase& c, std::ostream* os) {
    *os << test::shortest(c.value) << " to " << c.decimals << " decimals";
}

class DecimalRoundingTest : public ::testing::TestWithParam<RoundCase> {};

TEST_P(DecimalRoundingTest, HalvesGoAwayFromZero) {
    const auto& c = GetParam();
    EXPECT_EQ(roundHalfAwayFromZero(c.value, c.decimals), c.rounded)
        << c.value << " to " << c.decimals << " decimals";
    // Rounding must be symmetric about zero. For the 0.0 row this can't tell -0.0 from 0.0, since
    // they compare equal; the byte comparison further down can.
    EXPECT_EQ(roundHalfAwayFromZero(-c.value, c.decimals), -c.rounded)
        << -c.value << " to " << c.decimals << " decimals";
}

// Rows follow the decimal digits, not the binary value: 1.005 is held as about
// 1.00499999999999989, yet must give 1.01. In the other direction, 0.49999999999999994 must give
// 0, although adding 0.5 to it in doubles already makes 1.0.
INSTANTIATE_TEST_SUITE_P(
    Values, DecimalRoundingTest,
    ::testing::Values(
        // Exact halves.
        RoundCase{0.125, 2, 0.13}, RoundCase{2.5, 0, 3.0}, RoundCase{0.5, 0, 1.0},
        // Halves that a double holds a little below the half.
        RoundCase{1.005, 2, 1.01}, RoundCase{2.675, 2, 2.68}, RoundCase{0.285, 2, 0.29},
        RoundCase{8.325, 2, 8.33}, RoundCase{1.255, 2, 1.26},
        // Carries through every digit.
        RoundCase{9.995, 2, 10.0}, RoundCase{99.5, 0, 100.0}, RoundCase{0.999, 2, 1.0},
        // Below and above a half.
        RoundCase{1.0049, 2, 1.0}, RoundCase{0.49999999999999994, 0, 0.0}, RoundCase{2.4, 0, 2.0},
        RoundCase{2.51, 0, 3.0}, RoundCase{1.23456, 3, 1.235},
        // Nothing to round.
        RoundCase{12.3, 2, 12.3}, RoundCase{7.0, 0, 7.0}, RoundCase{0.1234567, 255, 0.1234567},
        RoundCase{1e150, 200, 1e150}, RoundCase{4.9e-324, 2, 0.0}, RoundCase{0.0, 2, 0.0}),
    test::PrintedName());

TEST(DecimalRoundingEdgeTest, NotANumberAndInfinityStay) {
    // NaN is unequal to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(roundHalfAwayFromZero(std::nan(""), 2)));
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(roundHalfAwayFromZero(inf, 2), inf);
    EXPECT_EQ(roundHalfAwayFromZero(-inf, 0), -inf);
    const double largest = std::numeric_limits<double>::max();
    EXPECT_EQ(roundHalfAwayFromZero(largest, 0), largest);
}

// Values a book holds: amounts of cents and mills, prices, rates, sums of them, the same near
// every half, and values at the edges of the shortcut (10^12 scaled, tiny, negative zero).
std::vector<double> valuesLikeABooks() {
    // With 10^12 as the edge, 99999999999.995 falls on both sides of it: scaled for one decimal it
    // is 999999999999.95, for two it is 9999999999999.5.
    std::vector<double> values{0.0, -0.0, 4.9e-324, 0.005, 0.015, 1.005, 2.675, 1e12, 999999999999.5,
                               99999999999.995, 9999999999.9951, 0.49999999999999994};
    // The fixed seed repeats the same values on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937_64 random(7);
    std::uniform_int_distribution<long long> cents(-1'000'000'000'000LL, 1'000'000'000'000LL);
    std::uniform_real_distribution<double> real(-1e6, 1e6);
    std::uniform_int_distribution<int> tens(-8, 14);
    for (int i = 0; i < 200'000; ++i) {
        const double cent = static_cast<double>(cents(random));
        values.push_back(cent / 100.0);
        // A cent of 1234 gives 1.2345, and -1234 gives -1.2335, so both signs land next to a half.
        values.push_back(cent / 1000.0 + 0.0005);  // a half at the third decimal
        values.push_back(cent / 100.0 * 1.1);      // sums and products of amounts
        values.push_back(real(random));
        // Magnitudes reach from tiny fractions up to about 10^20, far beyond the shortcut's edge.
        values.push_back(real(random) * std::pow(10.0, tens(random)));
    }
    return values;
}

TEST(DecimalRoundingEdgeTest, TheShortcutRoundsAsTheDecimalText) {
    for (const double value : valuesLikeABooks())
        for (int decimals : {0, 1, 2, 3, 4, 6, 7}) {
            const double fast = roundHalfAwayFromZero(value, decimals);
            const double text = roundHalfAwayFromZeroByText(value, decimals);
            // Comparing bytes also catches a lost minus sign on zero. ASSERT stops at the first
            // mismatch instead of flooding the log.
            ASSERT_EQ(std::memcmp(&fast, &text, sizeof fast), 0)
                << test::shortest(value) << " to " << decimals << ": " << test::shortest(fast)
                << " against " << test::shortest(text);
        }
}

}  // namespace
}  // namespace moxel
