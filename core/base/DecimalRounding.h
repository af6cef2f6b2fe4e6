#pragma once

namespace moxel {

// The value rounded to `decimals` decimal places, halves away from zero, as the decimal number it
// stands for: the shortest decimal text that reads back as the same double (what the user typed
// and sees). Multiplying by a power of ten first would turn 1.005, held as 1.00499999999999989,
// into 1.00; this gives 1.01. A value with no more decimals than asked for, infinity and NaN come
// back unchanged. REQUIRES: decimals >= 0.
double roundHalfAwayFromZero(double value, int decimals);

// An amount as money with `decimals` decimals shows it: 0 when its magnitude is below one unit of
// the last decimal (0.007 with two decimals), however it would round; otherwise rounded as
// roundHalfAwayFromZero. Never -0, so that no "-0.00" is printed. REQUIRES: decimals >= 0.
double shownMoney(double value, int decimals);

}  // namespace moxel
