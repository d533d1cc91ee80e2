// The window sums around one bin: the h bins before it, the bin itself and the h bins after it.
#include "ranging/sigma/sigma_steps.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"
#include "tarnek/tarnek_driver.h"

using namespace tarnek::fx;
using tarnek::kHistBins;

namespace {

// Entry m of the bins, or 0 where the index lies beyond the array (a bin count above 24 names bins the
// record cannot hold; they contribute nothing).
int32_t bin_or_zero(const TARNEK_histogram_bin_data &hist, uint32_t m)
{
    return m < kHistBins ? hist.bin_data[m] : 0;
}

}  // namespace

namespace tarnek::ranging {

// The counter is wide enough for any 8-bit half width, so a half width above 127 still visits exactly
// 2h + 1 positions.
BinWindow window_around(uint32_t bin, uint32_t half_width, const TARNEK_histogram_bin_data &hist)
{
    BinWindow w{0, bin_or_zero(hist, bin), 0};
    const int32_t n = hist.bin_count;
    if (n == 0) {
        return w;
    }
    const int32_t start = as_i32(bin) - as_i32(half_width);
    for (uint32_t k = 0; k < half_width; ++k) {
        w.lower = wrap_add_i32(w.lower, bin_or_zero(hist, as_u32(floor_mod_i32(start + as_i32(k), n))));
    }
    for (uint32_t k = half_width + 1; k <= 2 * half_width; ++k) {
        w.upper = wrap_add_i32(w.upper, bin_or_zero(hist, as_u32(floor_mod_i32(start + as_i32(k), n))));
    }
    return w;
}

}  // namespace tarnek::ranging

extern "C" TARNEK_API void TARNEK_FCTN_00013(uint8_t bin, uint8_t half_width, const TARNEK_histogram_bin_data *hist,
                                             int32_t *lower_out, int32_t *centre_out, int32_t *upper_out)
{
    if (hist == nullptr || lower_out == nullptr || centre_out == nullptr || upper_out == nullptr) {
        return;
    }
    const tarnek::ranging::BinWindow w = tarnek::ranging::window_around(bin, half_width, *hist);
    *lower_out = w.lower;
    *centre_out = w.centre;
    *upper_out = w.upper;
}
