// Steps of generation 2: window sums, then threshold, peak shape, sigma, phase and report of candidate bins.
#ifndef TARNEK_RANGING_GEN2_GEN2_STEPS_H
#define TARNEK_RANGING_GEN2_GEN2_STEPS_H

#include <cstdint>

#include "arithmetic/hist_bounds.h"
#include "tarnek/tarnek_driver.h"

namespace tarnek::ranging {

// The per-bin loops of the generation-2 steps, first_bin .. bin_count - 1, kept inside the 24-entry
// arrays whatever counts the record carries (empty when first_bin is not below the end).
struct BinSpan {
    uint32_t begin;
    uint32_t end;
};

constexpr BinSpan bin_span(uint8_t first_bin, uint8_t bin_count)
{
    return BinSpan{first_bin, bins_in_array(bin_count)};
}

// Every candidate step starts by taking the bin layout of the window sums it works on.
inline void take_bin_layout(const TARNEK_window_sums &sums, TARNEK_gen2_candidates &candidates)
{
    candidates.first_bin = sums.first_bin;
    candidates.bin_capacity = sums.bin_capacity;
    candidates.bin_count = sums.bin_count;
}

// The window sums of every bin for one half width.
void fill_window_sums(uint8_t half_width, const TARNEK_histogram_bin_data &hist, TARNEK_window_sums &sums);

// Flags the bins whose window total exceeds the ambient over the window plus sigma/16 times its root.
void mark_above_threshold(int32_t sigma, const TARNEK_window_sums &sums, TARNEK_gen2_candidates &candidates);

// Flags the bins that have the shape of a peak, keeping the first of two adjacent ones.
void mark_peak_shapes(const TARNEK_window_sums &sums, TARNEK_gen2_candidates &candidates);

// Sigma of every candidate bin; a bin whose sigma cannot be computed stops being a candidate.
void estimate_candidate_sigmas(uint8_t sigma_ref, const TARNEK_window_sums &sums,
                               const TARNEK_window_sums &xtalk_sums, TARNEK_gen2_candidates &candidates);

// Interpolated peak phase of every candidate bin; a bin without signal stops being a candidate.
void interpolate_candidate_phases(const TARNEK_window_sums &sums, TARNEK_gen2_candidates &candidates);

// The results header and one entry per qualifying candidate, the four lowest bins at most.
void report_candidates(int32_t min_signal, uint16_t max_sigma, const TARNEK_histogram_bin_data &hist,
                       const TARNEK_window_sums &sums, const TARNEK_gen2_candidates &candidates,
                       TARNEK_range_results &results);

}  // namespace tarnek::ranging

#endif
