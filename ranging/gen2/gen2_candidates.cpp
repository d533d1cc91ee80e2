// Generation-2 candidate search: noise threshold, peak shape and the sigma of each candidate bin.
#include "ranging/gen2/gen2_steps.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"

using namespace tarnek::fx;
using tarnek::kHistBins;
using tarnek::ranging::bin_span;
using tarnek::ranging::BinSpan;
using tarnek::ranging::take_bin_layout;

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
    const int32_t l = sums.lower_excess[i];
    const int32_t r = sums.upper_excess[i];
    if (l >= 0 && r >= 0) {
        return (l != 0 || r != 0) ? 1 : 0;
    }
    uint32_t j = 0;
    if (l < 0 && r >= 0 && next_bin(i, sums.bin_count, j)) {
        return (sums.lower_excess[j] >= 0 && sums.upper_excess[j] < 0) ? 1 : 0;
    }
    return 0;
}

}  // namespace

extern "C" TARNEK_API void TARNEK_FCTN_00006(int32_t sigma, const TARNEK_window_sums *sums,
                                             TARNEK_gen2_candidates *candidates)
{
    if (sums == nullptr || candidates == nullptr) {
        return;
    }
    take_bin_layout(*sums, *candidates);
    // The ambient over the window plus sigma / 16 times its square root.
    const int32_t ambient = sums->ambient_per_window;
    const int32_t root = as_i32(TARNEK_isqrt(as_u32(ambient)));
    candidates->threshold = wrap_add_i32(ambient, asr_i32(wrap_add_i32(wrap_mul_i32(root, sigma), 7), 4));
    const BinSpan span = bin_span(candidates->first_bin, candidates->bin_count);
    for (uint32_t i = span.begin; i < span.end; ++i) {
        candidates->above_threshold[i] = sums->window_total[i] > candidates->threshold ? 1 : 0;
        candidates->candidate[i] = candidate_flag(*candidates, i);
    }
}

extern "C" TARNEK_API void TARNEK_FCTN_00007(const TARNEK_window_sums *sums, TARNEK_gen2_candidates *candidates)
{
    if (sums == nullptr || candidates == nullptr) {
        return;
    }
    take_bin_layout(*sums, *candidates);
    const BinSpan span = bin_span(candidates->first_bin, candidates->bin_count);
    for (uint32_t i = span.begin; i < span.end; ++i) {
        candidates->peak_shape[i] = peak_shape_of(*sums, i);
        candidates->candidate[i] = candidate_flag(*candidates, i);
    }
    // Of two adjacent peak bins only the first is kept. The sweep wraps: the last bin can clear bin 0
    // after bin 0's candidate flag has been taken, and bin 0 may lie below first_bin.
    for (uint32_t i = span.begin; i < span.end; ++i) {
        uint32_t j = 0;
        if (candidates->peak_shape[i] == 1 && next_bin(i, candidates->bin_count, j) &&
            candidates->peak_shape[j] == 1) {
            candidates->peak_shape[j] = 0;
        }
        candidates->candidate[i] = candidate_flag(*candidates, i);
    }
}

extern "C" TARNEK_API void TARNEK_FCTN_00008(uint8_t sigma_ref, const TARNEK_window_sums *sums,
                                             const TARNEK_window_sums *xtalk_sums, TARNEK_gen2_candidates *candidates)
{
    if (sums == nullptr || xtalk_sums == nullptr || candidates == nullptr) {
        return;
    }
    take_bin_layout(*sums, *candidates);
    const BinSpan span = bin_span(candidates->first_bin, candidates->bin_count);
    for (uint32_t i = span.begin; i < span.end; ++i) {
        uint16_t sigma = tarnek::ranging::kSigmaNotComputable;
        if (candidates->candidate[i] != 0) {
            // The signal side sums stand in for themselves: generation 2 has no separate signal histogram.
            const int8_t status = TARNEK_FCTN_00014(sigma_ref, sums->lower_sum[i], sums->centre[i], sums->upper_sum[i],
                                                    sums->lower_sum[i], sums->upper_sum[i], xtalk_sums->centre[i],
                                                    xtalk_sums->lower_sum[i], xtalk_sums->upper_sum[i],
                                                    sums->ambient_per_bin, sums->oscillator_frequency, &sigma);
            if (status != TARNEK_STATUS_OK) {
                candidates->candidate[i] = 0;
                sigma = tarnek::ranging::kSigmaNotComputable;
            }
        }
        candidates->candidate_sigma[i] = sigma;
    }
}
