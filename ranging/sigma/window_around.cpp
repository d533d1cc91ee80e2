// Window sums: the sums around one bin, and the per-bin window sums record of a whole histogram.
#include "ranging/gen2/gen2_steps.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"

using namespace tarnek::fx;
using tarnek::kHistBins;

namespace {

struct BinWindow {
    int32_t lower;
    int32_t centre;
    int32_t upper;
};

// Entry m of the bins, or 0 where the index lies beyond the array (a bin count above 24 names bins the
// record cannot hold; they contribute nothing).
int32_t bin_or_zero(const TARNEK_histogram_bin_data &hist, uint32_t m)
{
    return m < kHistBins ? hist.bin_data[m] : 0;
}

// The h bins before and after bin, counted cyclically over the bin count. The counter is wide enough
// for any 8-bit half width, so a half width above 127 still visits exactly 2h + 1 positions; without
// bins (count 0) there are no neighbours and both side sums stay 0.
BinWindow window_around(uint32_t bin, uint32_t h, const TARNEK_histogram_bin_data &hist)
{
    BinWindow w{0, bin_or_zero(hist, bin), 0};
    const int32_t n = hist.bin_count;
    if (n == 0) {
        return w;
    }
    const int32_t start = as_i32(bin) - as_i32(h);
    for (uint32_t k = 0; k < h; ++k) {
        w.lower = wrap_add_i32(w.lower, bin_or_zero(hist, as_u32(floor_mod_i32(start + as_i32(k), n))));
    }
    for (uint32_t k = h + 1; k <= 2 * h; ++k) {
        w.upper = wrap_add_i32(w.upper, bin_or_zero(hist, as_u32(floor_mod_i32(start + as_i32(k), n))));
    }
    return w;
}

}  // namespace

extern "C" TARNEK_API void TARNEK_FCTN_00013(uint8_t bin, uint8_t half_width, const TARNEK_histogram_bin_data *hist,
                                             int32_t *lower_out, int32_t *centre_out, int32_t *upper_out)
{
    if (hist == nullptr || lower_out == nullptr || centre_out == nullptr || upper_out == nullptr) {
        return;
    }
    const BinWindow w = window_around(bin, half_width, *hist);
    *lower_out = w.lower;
    *centre_out = w.centre;
    *upper_out = w.upper;
}

extern "C" TARNEK_API void TARNEK_FCTN_00005(uint8_t half_width, const TARNEK_histogram_bin_data *hist,
                                             TARNEK_window_sums *sums)
{
    if (hist == nullptr || sums == nullptr) {
        return;
    }
    sums->first_bin = hist->first_bin;
    sums->bin_capacity = hist->bin_capacity;
    sums->bin_count = hist->bin_count;
    sums->oscillator_frequency = hist->oscillator_frequency;
    sums->vcsel_period = hist->vcsel_period;
    sums->window_width = low_u8(2u * half_width + 1u);
    sums->ambient_per_bin = hist->ambient_per_bin;
    sums->ambient_per_window = wrap_mul_i32(sums->ambient_per_bin, sums->window_width);
    const int32_t ambient = sums->ambient_per_bin;
    const tarnek::ranging::BinSpan span = tarnek::ranging::bin_span(hist->first_bin, hist->bin_count);
    for (uint32_t i = span.begin; i < span.end; ++i) {
        const BinWindow w = window_around(i, half_width, *hist);
        sums->lower_sum[i] = w.lower;
        sums->centre[i] = w.centre;
        sums->upper_sum[i] = w.upper;
        sums->window_total[i] = wrap_add_i32(wrap_add_i32(w.lower, w.centre), w.upper);
        sums->side_difference[i] = as_i32(abs_u32(wrap_sub_i32(w.lower, w.upper)));
        // How far each half of the window, centre included, outweighs the other half and the ambient.
        sums->lower_excess[i] = wrap_sub_i32(wrap_sub_i32(wrap_add_i32(w.lower, w.centre), w.upper), ambient);
        sums->upper_excess[i] = wrap_sub_i32(wrap_sub_i32(wrap_add_i32(w.centre, w.upper), w.lower), ambient);
    }
}
