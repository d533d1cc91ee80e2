// Three-window peak: per-bin lower, centre and upper sums over a pulse, and the peak found from them.
#include "ranging/pulse/pulse_steps.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"

using namespace tarnek::fx;
using tarnek::bins_in_array;
using tarnek::kHistBins;

namespace {

// True where the excesses show a peak at the bin, or change sides between the bin and the next.
bool is_window_peak(const TARNEK_bin_window_data &data, uint32_t b, uint32_t b1)
{
    const int32_t f = data.lower_excess[b];
    const int32_t g = data.upper_excess[b];
    if (f == 0 && g > 0) {
        return true;
    }
    if (f > 0 && g >= 0) {
        return true;
    }
    return f < 0 && g >= 0 && data.lower_excess[b1] >= 0 && data.upper_excess[b1] < 0;
}

// Phase of a peak at unwrapped bin k: the bin centre moved by the balance of the side sums relative
// to the bin's own signal.
uint32_t window_peak_phase(uint32_t k, int32_t centre, int32_t lower, int32_t upper, int32_t ambient,
                           uint32_t period)
{
    const int64_t signal = int64_t{centre} - ambient;
    const int64_t balance = int64_t{upper} - lower;
    const int64_t shift = div_i64(balance * 16777216 + signal * 4096, signal * 8192);
    const int64_t doubled = int64_t{k} * 4096 + 2049 + shift;
    return tarnek::ranging::phase_in_period(div_i64(doubled, 2), period);
}

}  // namespace

extern "C" TARNEK_API void TARNEK_FCTN_00032(TARNEK_bin_window_data *data)
{
    if (data == nullptr) {
        return;
    }
    data->first_bin = 0;
    data->bin_capacity = TARNEK_HIST_BINS;
    data->bin_count = 0;
    for (uint32_t b = 0; b < kHistBins; ++b) {
        data->lower_sum[b] = 0;
        data->centre[b] = 0;
        data->upper_sum[b] = 0;
        data->lower_excess[b] = 0;
        data->upper_excess[b] = 0;
        data->peak_flags[b] = 0;
    }
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00034(uint8_t i, const TARNEK_histogram_bin_data *hist,
                                               TARNEK_pulse_work_data *work, TARNEK_bin_window_data *data)
{
    if (work == nullptr || data == nullptr) {
        return TARNEK_STATUS_OK;
    }
    data->first_bin = work->first_bin;
    data->bin_capacity = work->bin_capacity;
    data->bin_count = work->bin_count;
    const TARNEK_pulse_data *pulse = tarnek::ranging::pulse_at(work, i);
    if (pulse == nullptr || hist == nullptr) {
        return TARNEK_STATUS_OK;
    }
    for (uint32_t k = pulse->start_bin; k <= pulse->end_bin; ++k) {
        const uint32_t b = tarnek::ranging::physical_bin(k, work->period_bins);
        // A window stretched over bins beyond the arrays (a period longer than the array) skips them.
        if (b >= kHistBins) {
            continue;
        }
        int32_t lower = 0;
        int32_t centre = 0;
        int32_t upper = 0;
        TARNEK_FCTN_00013(low_u8(b), pulse->filter_half_width, hist, &lower, &centre, &upper);
        data->lower_sum[b] = lower;
        data->centre[b] = centre;
        data->upper_sum[b] = upper;
        const int32_t level = wrap_sub_i32(centre, work->ambient_per_bin);
        data->lower_excess[b] = wrap_sub_i32(wrap_add_i32(level, lower), upper);
        data->upper_excess[b] = wrap_sub_i32(wrap_add_i32(level, upper), lower);
    }
    return TARNEK_STATUS_OK;
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00035(uint8_t i, const void * /*unused*/, TARNEK_bin_window_data *data,
                                               TARNEK_pulse_work_data *work)
{
    TARNEK_pulse_data *pulse = tarnek::ranging::pulse_at(work, i);
    if (pulse == nullptr || data == nullptr || pulse->start_bin >= pulse->end_bin) {
        return TARNEK_STATUS_OK;
    }
    const uint32_t period = work->period_bins;
    const uint32_t count = bins_in_array(work->bin_count);
    const int32_t ambient = work->ambient_per_bin;
    for (uint32_t k = pulse->start_bin; k < pulse->end_bin; ++k) {
        const uint32_t b = tarnek::ranging::physical_bin(k, period);
        const uint32_t b1 = tarnek::ranging::physical_bin(k + 1, period);
        if (b >= count || b1 >= count) {
            continue;
        }
        if (!is_window_peak(*data, b, b1)) {
            data->peak_flags[b] = 0;
            continue;
        }
        data->peak_flags[b] = 1;
        pulse->peak_bin = low_u8(k);
        if (data->centre[b] == ambient) {
            // No signal at the peak bin: no phase can be interpolated, and the bin is not kept as a peak.
            pulse->peak_phase = tarnek::ranging::kNoPhase;
            data->peak_flags[b] = 0;
            continue;
        }
        pulse->peak_phase =
            window_peak_phase(k, data->centre[b], data->lower_sum[b], data->upper_sum[b], ambient, period);
    }
    return TARNEK_STATUS_OK;
}
