// Difference-filter peak: the filter over a pulse window, its rising zero crossing and the interpolation.
#include "ranging/gen3/gen3_steps.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"
#include "ranging/pulse/pulse_steps.h"
#include "ranging/shared/cyclic_sums.h"

using namespace tarnek::fx;
using tarnek::bins_in_array;
using tarnek::kHistBins;
using tarnek::kPhasePerBin;

namespace {

// The filter's bins are addressed on the 8-bit scale of unwrapped bin numbers: place u (0 to 255) stands
// for physical bin u mod period (u itself with a period of 0), which adds its value when it lies below
// the bin count and nothing otherwise. Over a period that fits in the scale the places repeat the
// period's bins; the scale's end cuts the last repetition short. A run of places is the difference of two
// sums from place 0, upto(x), which count on round the scale: t turns of it and the places of the rest.
class FilterScale {
public:
    FilterScale(const int32_t *bins, uint32_t count, uint32_t period)
        : bins_(bins, min_of(count, circle(period)), circle(period)), turn_(bins_.upto(kScalePlaces))
    {
    }

    int32_t upto(uint32_t x) const
    {
        const uint32_t turns = x / kScalePlaces;
        const int32_t whole = as_i32(wrap_mul_u32(turns, as_u32(turn_)));
        return wrap_add_i32(whole, bins_.upto(x % kScalePlaces));
    }

private:
    static constexpr uint32_t kScalePlaces = 256;
    // The places the bins go round: the period, or with a period of 0 the whole scale.
    static uint32_t circle(uint32_t period) { return period == 0 ? kScalePlaces : period; }

    tarnek::ranging::CyclicBins bins_;
    int32_t turn_;
};

}  // namespace

namespace tarnek::ranging {

// filter_output[b] = (sum of the w places before the 8-bit place of period + k) - (sum of the w places
// from it on), over the places that stand for bins below the count: the sum the filter builds term by
// term, which it stores after each such term, so that the last stored value is the whole sum. Where the
// window holds a physical bin more than once, the last unwrapped bin that maps to it sets its outputs, so
// only the window's last period is computed.
void difference_filter(const TARNEK_pulse_data &pulse, const TARNEK_histogram_bin_data &hist,
                       TARNEK_pulse_work_data &work)
{
    if (pulse.start_bin > pulse.end_bin) {
        return;
    }
    const uint32_t period = work.period_bins;
    const uint32_t w = pulse.filter_half_width;
    const uint32_t count = bins_in_array(hist.bin_count);
    const FilterScale scale(hist.bin_data, count, period);
    const uint32_t end = pulse.end_bin + 1u;
    const uint32_t first = period != 0 && end - pulse.start_bin > period ? end - period : pulse.start_bin;
    // A bin beyond the arrays (a period longer than the array) has no filter output to hold.
    for_each_held_bin(first, end, period, kHistBins, [&](uint32_t k, uint32_t b) {
        work.filter_output[b] = 0;
        work.filter_reserved[b] = 0;
        if (b >= count) {
            return;
        }
        // The w places from before, then the w places from before + w: the place of period + k.
        const uint32_t before = low_u8(as_u64(int64_t{period} + k - w));
        const int32_t centre = scale.upto(before + w);
        const int32_t lower = wrap_sub_i32(centre, scale.upto(before));
        work.filter_output[b] = wrap_sub_i32(lower, wrap_sub_i32(scale.upto(before + 2 * w), centre));
    });
}

// The crossing lies |current| / (following - current) of a bin past pos: frac = (|current| x 2048 +
// step / 2) / step with the half shifted arithmetically (not a rounded division, which halves toward
// zero), half a bin when both outputs are equal.
uint32_t interpolate_crossing(uint32_t pos, int32_t current, int32_t following, uint32_t period)
{
    const int32_t step = wrap_sub_i32(following, current);
    int32_t frac = int32_t{kPhasePerBin / 2};
    if (step != 0) {
        const int32_t scaled = as_i32(wrap_mul_u32(abs_u32(current), kPhasePerBin));
        frac = div_i32(wrap_add_i32(asr_i32(step, 1), scaled), step);
    }
    return phase_in_period(wrap_add_i32(as_i32(pos), frac), period);
}

// Every crossing overwrites the peak bin and phase of the one before, so only the last crossing is
// interpolated.
void find_zero_crossing(TARNEK_pulse_data &pulse, uint16_t min_step, TARNEK_pulse_work_data &work)
{
    if (pulse.start_bin >= pulse.end_bin) {
        return;
    }
    const uint32_t period = work.period_bins;
    const uint32_t count = bins_in_array(work.bin_count);
    bool found = false;
    uint32_t last_k = 0;
    int32_t last_current = 0;
    int32_t last_following = 0;
    for_each_held_bin(pulse.start_bin, pulse.end_bin, period, count, [&](uint32_t k, uint32_t b) {
        const uint32_t b1 = next_physical_bin(b, period);
        if (b1 >= count) {
            return;
        }
        const int32_t current = work.filter_output[b];
        const int32_t following = work.filter_output[b1];
        const bool rises = current <= 0 && following >= 1;
        if (rises && as_u32(wrap_sub_i32(following, current)) > min_step) {
            found = true;
            last_k = k;
            last_current = current;
            last_following = following;
        }
    });
    if (found) {
        pulse.peak_bin = low_u8(last_k);
        pulse.peak_phase = interpolate_crossing(last_k * kPhasePerBin, last_current, last_following, period);
    }
}

void find_difference_filter_peak(uint8_t i, const TARNEK_post_process_config &config, TARNEK_pulse_work_data &work,
                                 TARNEK_bin_window_data * /*unused*/)
{
    TARNEK_pulse_data &pulse = work.pulses[i];
    difference_filter(pulse, work.pulse_ambient_hist, work);
    find_zero_crossing(pulse, config.zero_crossing_min_step, work);
}

}  // namespace tarnek::ranging

extern "C" TARNEK_API int8_t TARNEK_FCTN_00024(uint8_t i, const TARNEK_histogram_bin_data *hist,
                                               TARNEK_pulse_work_data *work)
{
    const TARNEK_pulse_data *pulse = tarnek::ranging::pulse_at(work, i);
    if (pulse != nullptr && hist != nullptr) {
        tarnek::ranging::difference_filter(*pulse, *hist, *work);
    }
    return TARNEK_STATUS_OK;
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00025(uint8_t i, uint16_t min_step, TARNEK_pulse_work_data *work)
{
    TARNEK_pulse_data *pulse = tarnek::ranging::pulse_at(work, i);
    if (pulse != nullptr) {
        tarnek::ranging::find_zero_crossing(*pulse, min_step, *work);
    }
    return TARNEK_STATUS_OK;
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00031(uint8_t bin, int32_t current, int32_t following, uint8_t period,
                                               uint32_t *out)
{
    if (out != nullptr) {
        *out = tarnek::ranging::interpolate_crossing(uint32_t{bin} * tarnek::kPhasePerBin, current, following,
                                                     period);
    }
    return TARNEK_STATUS_OK;
}
