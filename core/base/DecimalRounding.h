#pragma once

namespace moxel {

// The value rounded to `decimals` decimal places, halves away from zero, as the decimal number it
// stands for: the shortest decimal text that reads back as the same double (what the user typed
// and sees). Multiplying by a power of ten first would turn 1.005, held as 1.00499999999999989,
// into 1.00; this gives 1.01. A value with no more decimals than asked for, infinity and NaN come
// back unchanged. REQUIRES: decimals >= 0.
double roundHalfAwayFromZero(double value, int decimals);

// roundHalfAwayFromZero by the decimal text alone, the definition the fast route is held to.
double roundHalfAwayFromZeroByText(double value, int decimals);

// A magnitude times 10^decimals, rounded half away from zero as its decimal text (even cut to 15
// significant digits) would round it, when the scaled double alone tells: below 10^12, with no
// more than 6 decimals, and not within a hundredth of a half, where the text and the double
// could disagree. The text route costs some thousand instructions a number; a register formats
// hundreds of thousands. False when the caller must take the text route.
bool roundScaledHalfAwayFromZero(double magnitude, int decimals, unsigned long long& scaled);

// An amount as money with `decimals` decimals shows it: 0 when its magnitude is below one unit of
// the last decimal (0.007 with two decimals), however it would round; otherwise rounded as
// roundHalfAwayFromZero. Never -0, so that no "-0.00" is printed. REQUIRES: decimals >= 0.
double shownMoney(double value, int decimals);

}  // namespace moxel
