// The window sums around one bin: the h bins before it, the bin itself and the h bins after it.
#include "ranging/sigma/sigma_steps.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"
#include "tarnek/tarnek_driver.h"

using namespace tarnek::fx;
using tarnek::bins_in_array;

namespace tarnek::ranging {

// One window sums only the spans it takes: the h bins before the bin from h places back and the h bins
// after it from one place on, both counted modulo the bin count; a half width of a whole turn or more
// takes every bin once a turn. Without bins there are no sides.
BinWindow window_around(uint32_t bin, uint32_t half_width, const TARNEK_histogram_bin_data &hist)
{
    const BinSpans spans(hist.bin_data, bins_in_array(hist.bin_count));
    const uint32_t upper_start = as_u32(floor_mod_i32(as_i32(bin) + 1, hist.bin_count));
    return {run_round(spans, hist.bin_count, lower_side_start(bin, half_width, hist), half_width),
            bin_or_zero(hist, bin), run_round(spans, hist.bin_count, upper_start, half_width)};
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
