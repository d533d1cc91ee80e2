// Side sums around bin 5 that put an interpolated peak phase exactly on a rounding edge, for the two
// peak steps that share the interpolation (generation 2 and the three-window peak).
#ifndef TARNEK_TESTS_PHASE_ROUNDING_H
#define TARNEK_TESTS_PHASE_ROUNDING_H

#include <cstdint>

namespace tarnek::testing {

// Over a signal (centre minus ambient) of this many events, a balance of 1 between the side sums moves
// the peak by exactly half a unit of 1/2048 bin.
inline constexpr int32_t kHalfUnitSignal = 4096;

struct HalfUnitCase {
    int32_t lower, upper;
    uint32_t phase;  // of bin 5, in a period of at least 12 bins
};

// The balance over the signal, in units, rounds a half up; the phase is then halved from 1/4096 bin.
inline constexpr HalfUnitCase kHalfUnitCases[] = {
    {0, 1, (5u * 4096 + 2049 + 1) / 2},  // 0.5 rounds up to 1
    {1, 0, (5u * 4096 + 2049 + 0) / 2},  // -0.5 rounds up to 0
    {0, 5, (5u * 4096 + 2049 + 3) / 2},  // 2.5 rounds up to 3
    {5, 0, (5u * 4096 + 2049 - 2) / 2},  // -2.5 rounds up to -2
};

}  // namespace tarnek::testing

#endif
