// Window sums around one bin and the sigma estimated from them, for generation 2 and the pulse sigma.
#ifndef TARNEK_RANGING_SIGMA_SIGMA_STEPS_H
#define TARNEK_RANGING_SIGMA_SIGMA_STEPS_H

#include <cstdint>

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"
#include "ranging/shared/cyclic_sums.h"
#include "tarnek/tarnek_records.h"

namespace tarnek::ranging {

// The sums of a window of 2h + 1 bins: the h bins before the centre bin, the bin, the h bins after it.
struct BinWindow {
    int32_t lower;
    int32_t centre;
    int32_t upper;
};

// The window around a bin, its sides counted cyclically over the bin count; bins the array cannot hold
// add nothing, and without bins there are no sides.
BinWindow window_around(uint32_t bin, uint32_t half_width, const TARNEK_histogram_bin_data &hist);

// The bins of a histogram round its bin count, as the sides of its windows take them.
inline CyclicBins bins_round_count(const TARNEK_histogram_bin_data &hist)
{
    return CyclicBins(hist.bin_data, bins_in_array(hist.bin_count), hist.bin_count);
}

// Bin m of the histogram, or 0 where the index lies beyond the array (a bin count above 24 names bins
// the record cannot hold; they contribute nothing).
inline int32_t bin_or_zero(const TARNEK_histogram_bin_data &hist, uint32_t m)
{
    return m < kHistBins ? hist.bin_data[m] : 0;
}

// Where the lower side of a window starts: h places before the bin, counted modulo the bin count.
inline uint32_t lower_side_start(uint32_t bin, uint32_t half_width, const TARNEK_histogram_bin_data &hist)
{
    return fx::as_u32(fx::floor_mod_i32(fx::as_i32(bin) - fx::as_i32(half_width), hist.bin_count));
}

// The same window with the sides taken from bins_round_count(hist), for many windows of one histogram.
// From the start x of the lower side, counted on round the bins: the lower side ends where the centre
// lies, and the upper side starts one place after it.
inline BinWindow window_from(uint32_t x, uint32_t bin, uint32_t half_width, const TARNEK_histogram_bin_data &hist,
                             const CyclicBins &sides)
{
    int32_t at_centre = 0;
    int32_t after_centre = 0;
    sides.upto_and_next(x + half_width, at_centre, after_centre);
    return {fx::wrap_sub_i32(at_centre, sides.upto(x)), bin_or_zero(hist, bin),
            fx::wrap_sub_i32(sides.upto(x + 2 * half_width + 1), after_centre)};
}

inline BinWindow window_around(uint32_t bin, uint32_t half_width, const TARNEK_histogram_bin_data &hist,
                               const CyclicBins &sides)
{
    return window_from(lower_side_start(bin, half_width, hist), bin, half_width, hist, sides);
}

// Calls visit(bin, window) for the bins first, first + 1, ... (length of them) with their windows from
// bins_round_count(hist): from one bin to the next the lower side's start moves on one place round the bins.
template <typename Visit>
void windows_of_run(uint32_t first, uint32_t length, uint32_t half_width, const TARNEK_histogram_bin_data &hist,
                    const CyclicBins &sides, Visit visit)
{
    uint32_t x = lower_side_start(first, half_width, hist);
    for (uint32_t bin = first; bin < first + length; ++bin) {
        visit(bin, window_from(x, bin, half_width, hist, sides));
        x = x + 1 == hist.bin_count ? 0 : x + 1;
    }
}

// What one sigma estimate is made from: the window around the bin, the side sums of the signal alone,
// the window of the crosstalk and the ambient level per bin.
struct SigmaSums {
    BinWindow window;
    int32_t signal_lower;
    int32_t signal_upper;
    BinWindow xtalk;
    int32_t ambient;
};

// Sigma of a bin from its window sums, with the crosstalk; kNoSigma and -15 without an oscillator
// frequency or with a centre equal to the ambient.
int8_t window_sigma(uint8_t sigma_ref, const SigmaSums &sums, uint16_t oscillator_frequency, uint16_t &sigma);

}  // namespace tarnek::ranging

#endif
