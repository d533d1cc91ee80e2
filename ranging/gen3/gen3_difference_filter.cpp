// Difference-filter peak: the filter over a pulse window, its rising zero crossing and the interpolation.
#include "ranging/gen3/gen3_steps.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"
#include "ranging/pulse/pulse_steps.h"

using namespace tarnek::fx;
using tarnek::bins_in_array;
using tarnek::kHistBins;
using tarnek::kPhasePerBin;

namespace tarnek::ranging {

void difference_filter(const TARNEK_pulse_data &pulse, const TARNEK_histogram_bin_data &hist,
                       TARNEK_pulse_work_data &work)
{
    if (pulse.start_bin > pulse.end_bin) {
        return;
    }
    const uint32_t period = work.period_bins;
    const int32_t w = pulse.filter_half_width;
    const uint32_t count = bins_in_array(hist.bin_count);
    for (uint32_t k = pulse.start_bin; k <= pulse.end_bin; ++k) {
        const uint32_t b = physical_bin(k, period);
        // A bin beyond the arrays (a period longer than the array) has no filter output to hold.
        if (b >= kHistBins) {
            continue;
        }
        work.filter_output[b] = 0;
        work.filter_reserved[b] = 0;
        if (b >= count) {
            continue;
        }
        // The w bins before k are added and the w bins from k on subtracted, indices modulo the
        // period after the 8-bit wrap of the unwrapped index.
        int32_t sum = 0;
        for (int32_t l = 0; l < 2 * w; ++l) {
            const int64_t unwrapped = int64_t{period} + k + l - w;
            const uint32_t m = physical_bin(low_u8(as_u64(unwrapped)), period);
            if (m < count) {
                sum = l < w ? wrap_add_i32(sum, hist.bin_data[m]) : wrap_sub_i32(sum, hist.bin_data[m]);
                work.filter_output[b] = sum;
            }
        }
    }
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

void find_zero_crossing(TARNEK_pulse_data &pulse, uint16_t min_step, TARNEK_pulse_work_data &work)
{
    if (pulse.start_bin >= pulse.end_bin) {
        return;
    }
    const uint32_t period = work.period_bins;
    const uint32_t count = bins_in_array(work.bin_count);
    for (uint32_t k = pulse.start_bin; k < pulse.end_bin; ++k) {
        const uint32_t b = physical_bin(k, period);
        const uint32_t b1 = physical_bin(k + 1, period);
        if (b >= count || b1 >= count) {
            continue;
        }
        const int32_t current = work.filter_output[b];
        const int32_t following = work.filter_output[b1];
        const bool rises = current <= 0 && following >= 1;
        if (rises && as_u32(wrap_sub_i32(following, current)) > min_step) {
            pulse.peak_bin = low_u8(k);
            pulse.peak_phase = interpolate_crossing(k * kPhasePerBin, current, following, period);
        }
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
