// The interpolated peak position of a bin, shared by generation 2 and the three-window peak of generation 4.
#ifndef TARNEK_RANGING_SHARED_PEAK_POSITION_H
#define TARNEK_RANGING_SHARED_PEAK_POSITION_H

#include <cstdint>

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"

namespace tarnek::ranging {

// The peak near bin: its centre moved by half the balance of the side sums over the signal of the bin,
// in 1/2048 bin, unwrapped and not limited. The shift is first formed in 1/4096 bin, as
// balance x 2^24 / (signal x 2^13) rounded, then added to the doubled centre and the sum halved, rounded.
// signal is never 0 here; with |balance| < 2^34 and |signal| < 2^33 every product stays inside 64 bits.
inline int64_t peak_position(uint32_t bin, int64_t balance, int64_t signal)
{
    const int64_t shift = fx::rounded_div_i64(balance * (int64_t{1} << 24), signal * (int64_t{1} << 13));
    const int64_t doubled_centre = 2 * (int64_t{bin} * kPhasePerBin + kPhasePerBin / 2);
    return fx::rounded_div_i64(doubled_centre + shift, 2);
}

}  // namespace tarnek::ranging

#endif
