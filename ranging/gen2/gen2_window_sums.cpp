// The window sums record of generation 2: per bin the window around it, its total and the excesses.
#include "ranging/gen2/gen2_steps.h"

#include "arithmetic/fixed_point.h"
#include "ranging/sigma/sigma_steps.h"

using namespace tarnek::fx;

namespace tarnek::ranging {

void fill_window_sums(uint8_t half_width, const TARNEK_histogram_bin_data &hist, TARNEK_window_sums &sums)
{
    sums.first_bin = hist.first_bin;
    sums.bin_capacity = hist.bin_capacity;
    sums.bin_count = hist.bin_count;
    sums.oscillator_frequency = hist.oscillator_frequency;
    sums.vcsel_period = hist.vcsel_period;
    sums.window_width = low_u8(2u * half_width + 1u);
    sums.ambient_per_bin = hist.ambient_per_bin;
    sums.ambient_per_window = wrap_mul_i32(sums.ambient_per_bin, sums.window_width);
    const int32_t ambient = sums.ambient_per_bin;
    const BinSpan span = bin_span(hist.first_bin, hist.bin_count);
    if (span.begin >= span.end) {
        return;
    }
    const CyclicBins sides = bins_round_count(hist);
    windows_of_run(span.begin, span.end - span.begin, half_width, hist, sides, [&](uint32_t i, const BinWindow &w) {
        sums.lower_sum[i] = w.lower;
        sums.centre[i] = w.centre;
        sums.upper_sum[i] = w.upper;
        sums.window_total[i] = wrap_add_i32(wrap_add_i32(w.lower, w.centre), w.upper);
        sums.side_difference[i] = as_i32(abs_u32(wrap_sub_i32(w.lower, w.upper)));
        // How far each half of the window, centre included, outweighs the other half and the ambient.
        sums.lower_excess[i] = wrap_sub_i32(wrap_sub_i32(wrap_add_i32(w.lower, w.centre), w.upper), ambient);
        sums.upper_excess[i] = wrap_sub_i32(wrap_sub_i32(wrap_add_i32(w.centre, w.upper), w.lower), ambient);
    });
}

}  // namespace tarnek::ranging

extern "C" TARNEK_API void TARNEK_FCTN_00005(uint8_t half_width, const TARNEK_histogram_bin_data *hist,
                                             TARNEK_window_sums *sums)
{
    if (hist != nullptr && sums != nullptr) {
        tarnek::ranging::fill_window_sums(half_width, *hist, *sums);
    }
}
