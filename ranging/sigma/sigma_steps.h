// Window sums around one bin and the sigma estimated from them, for generation 2 and the pulse sigma.
#ifndef TARNEK_RANGING_SIGMA_SIGMA_STEPS_H
#define TARNEK_RANGING_SIGMA_SIGMA_STEPS_H

#include <cstdint>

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
CyclicBins bins_round_count(const TARNEK_histogram_bin_data &hist);

// The same window with the sides taken from bins_round_count(hist), for many windows of one histogram.
BinWindow window_around(uint32_t bin, uint32_t half_width, const TARNEK_histogram_bin_data &hist,
                        const CyclicBins &sides);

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
