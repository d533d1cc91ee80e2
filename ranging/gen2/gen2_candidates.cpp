// Generation-2 candidate search: noise threshold, peak shape and the sigma of each candidate bin.
#include "ranging/gen2/gen2_steps.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"
#include "arithmetic/noise_threshold.h"
#include "ranging/shared/sentinels.h"
#include "ranging/sigma/sigma_steps.h"

using namespace tarnek::fx;
using tarnek::kHistBins;

namespace {

// A bin stays a candidate only while it has both the peak shape and the signal above threshold; a
// flag byte counts as set when it is non-zero, so a candidate flag is always 0 or 1.
uint8_t candidate_flag(const TARNEK_gen2_candidates &c, uint32_t i)
{
    return (c.peak_shape[i] != 0 && c.above_threshold[i] != 0) ? 1 : 0;
}

// The bin after i in the cyclic order, or false when it lies beyond the arrays.
bool next_bin(uint32_t i, uint32_t bin_count, uint32_t &j)
{
    j = mod_u32(i + 1u, bin_count);
    return j < kHistBins;
}

// A bin looks like a peak when neither half of its window falls short of the other plus the ambient
// (and it is not flat), or when only its lower half falls short but the next bin is already falling.
uint8_t peak_shape_of(const TARNEK_window_sums &sums, uint32_t i)
{
    const int32_t lower_excess = sums.lower_excess[i];
    const int32_t upper_excess = sums.upper_excess[i];
    if (lower_excess >= 0 && upper_excess >= 0) {
        return (lower_excess != 0 || upper_excess != 0) ? 1 : 0;
    }
    uint32_t j = 0;
    if (lower_excess < 0 && upper_excess >= 0 && next_bin(i, sums.bin_count, j)) {
        return (sums.lower_excess[j] >= 0 && sums.upper_excess[j] < 0) ? 1 : 0;
    }
    return 0;
}

}  // namespace

namespace tarnek::ranging {

void mark_above_threshold(int32_t sigma, const TARNEK_window_sums &sums, TARNEK_gen2_candidates &candidates)
{
    take_bin_layout(sums, candidates);
    candidates.threshold = level_plus_noise(sums.ambient_per_window, sigma);
    const BinSpan span = bin_span(candidates.first_bin, candidates.bin_count);
    for (uint32_t i = span.begin; i < span.end; ++i) {
        candidates.above_threshold[i] = sums.window_total[i] > candidates.threshold ? 1 : 0;
        candidates.candidate[i] = candidate_flag(candidates, i);
    }
}

void mark_peak_shapes(const TARNEK_window_sums &sums, TARNEK_gen2_candidates &candidates)
{
    take_bin_layout(sums, candidates);
    const BinSpan span = bin_span(candidates.first_bin, candidates.bin_count);
    for (uint32_t i = span.begin; i < span.end; ++i) {
        candidates.peak_shape[i] = peak_shape_of(sums, i);
        candidates.candidate[i] = candidate_flag(candidates, i);
    }
    // Of two adjacent peak bins only the first is kept. The sweep wraps: the last bin can clear bin 0
    // after bin 0's candidate flag has been taken, and bin 0 may lie below first_bin.
    for (uint32_t i = span.begin; i < span.end; ++i) {
        uint32_t j = 0;
        if (candidates.peak_shape[i] == 1 && next_bin(i, candidates.bin_count, j) &&
            candidates.peak_shape[j] == 1) {
            candidates.peak_shape[j] = 0;
        }
        candidates.candidate[i] = candidate_flag(candidates, i);
    }
}

void estimate_candidate_sigmas(uint8_t sigma_ref, const TARNEK_window_sums &sums,
                               const TARNEK_window_sums &xtalk_sums, TARNEK_gen2_candidates &candidates)
{
    take_bin_layout(sums, candidates);
    const BinSpan span = bin_span(candidates.first_bin, candidates.bin_count);
    for (uint32_t i = span.begin; i < span.end; ++i) {
        uint16_t sigma = kNoSigma;
        if (candidates.candidate[i] != 0) {
            // The signal side sums stand in for themselves: generation 2 has no separate signal histogram.
            const SigmaSums in{{sums.lower_sum[i], sums.centre[i], sums.upper_sum[i]},
                               sums.lower_sum[i],
                               sums.upper_sum[i],
                               {xtalk_sums.lower_sum[i], xtalk_sums.centre[i], xtalk_sums.upper_sum[i]},
                               sums.ambient_per_bin};
            if (window_sigma(sigma_ref, in, sums.oscillator_frequency, sigma) != TARNEK_STATUS_OK) {
                candidates.candidate[i] = 0;
                sigma = kNoSigma;
            }
        }
        candidates.candidate_sigma[i] = sigma;
    }
}

}  // namespace tarnek::ranging

extern "C" TARNEK_API void TARNEK_FCTN_00006(int32_t sigma, const TARNEK_window_sums *sums,
                                             TARNEK_gen2_candidates *candidates)
{
    if (sums != nullptr && candidates != nullptr) {
        tarnek::ranging::mark_above_threshold(sigma, *sums, *candidates);
    }
}

extern "C" TARNEK_API void TARNEK_FCTN_00007(const TARNEK_window_sums *sums, TARNEK_gen2_candidates *candidates)
{
    if (sums != nullptr && candidates != nullptr) {
        tarnek::ranging::mark_peak_shapes(*sums, *candidates);
    }
}

extern "C" TARNEK_API void TARNEK_FCTN_00008(uint8_t sigma_ref, const TARNEK_window_sums *sums,
                                             const TARNEK_window_sums *xtalk_sums, TARNEK_gen2_candidates *candidates)
{
    if (sums != nullptr && xtalk_sums != nullptr && candidates != nullptr) {
        tarnek::ranging::estimate_candidate_sigmas(sigma_ref, *sums, *xtalk_sums, *candidates);
    }
}
