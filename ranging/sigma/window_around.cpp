// The window sums around one bin: the h bins before it, the bin itself and the h bins after it.
#include "ranging/sigma/sigma_steps.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"
#include "tarnek/tarnek_driver.h"

using namespace tarnek::fx;
using tarnek::bins_in_array;
using tarnek::kHistBins;

namespace {

// Entry m of the bins, or 0 where the index lies beyond the array (a bin count above 24 names bins the
// record cannot hold; they contribute nothing).
int32_t bin_or_zero(const TARNEK_histogram_bin_data &hist, uint32_t m)
{
    return m < kHistBins ? hist.bin_data[m] : 0;
}

// The h bins before the bin start h places back and the h bins after it one place on, both counted
// modulo the bin count n; a half width of a whole turn or more takes every bin once a turn. Without bins
// there are no sides.
uint32_t lower_start(uint32_t bin, uint32_t half_width, const TARNEK_histogram_bin_data &hist)
{
    return as_u32(floor_mod_i32(as_i32(bin) - as_i32(half_width), hist.bin_count));
}

}  // namespace

namespace tarnek::ranging {

CyclicBins bins_round_count(const TARNEK_histogram_bin_data &hist)
{
    return CyclicBins(hist.bin_data, bins_in_array(hist.bin_count), hist.bin_count);
}

// From the start x of the lower side, counted on round the bins: the lower side ends where the centre
// lies, and the upper side starts one place after it.
BinWindow window_around(uint32_t bin, uint32_t half_width, const TARNEK_histogram_bin_data &hist,
                        const CyclicBins &sides)
{
    const uint32_t x = lower_start(bin, half_width, hist);
    const int32_t at_centre = sides.upto(x + half_width);
    const int32_t after_centre = sides.upto(x + half_width + 1);
    return {wrap_sub_i32(at_centre, sides.upto(x)), bin_or_zero(hist, bin),
            wrap_sub_i32(sides.upto(x + 2 * half_width + 1), after_centre)};
}

// One window sums only the spans it takes.
BinWindow window_around(uint32_t bin, uint32_t half_width, const TARNEK_histogram_bin_data &hist)
{
    const BinSpans spans(hist.bin_data, bins_in_array(hist.bin_count));
    const uint32_t upper_start = as_u32(floor_mod_i32(as_i32(bin) + 1, hist.bin_count));
    return {run_round(spans, hist.bin_count, lower_start(bin, half_width, hist), half_width), bin_or_zero(hist, bin),
            run_round(spans, hist.bin_count, upper_start, half_width)};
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
