#pragma once

namespace moxel {

// The value rounded to `decimals` decimal places, halves away from zero, as the decimal number it
// stands for: the shortest decimal text that reads back as the same double (what the user typed
// and sees). Multiplying by a power of ten first would turn 1.005, held as 1.00499999999999989,
// into 1.00; this gives 1.01. A value with no more decimals than asked for, infinity and NaN come
// back unchanged. REQUIRES: decimals >= 0.
double roundHalfAwayFromZero(double value, int decimals);

}  // namespace moxel
