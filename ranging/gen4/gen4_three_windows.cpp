// Three-window peak: per-bin lower, centre and upper sums over a pulse, and the peak found from them.
#include "ranging/gen4/gen4_steps.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"
#include "ranging/pulse/pulse_steps.h"
#include "ranging/shared/peak_position.h"
#include "ranging/sigma/sigma_steps.h"

using namespace tarnek::fx;
using tarnek::bins_in_array;
using tarnek::kHistBins;

namespace {

// True where the excesses show a peak at the bin, or change sides between the bin and the next.
bool is_window_peak(const TARNEK_bin_window_data &data, uint32_t b, uint32_t b1)
{
    const int32_t lower_excess = data.lower_excess[b];
    const int32_t upper_excess = data.upper_excess[b];
    if (lower_excess == 0 && upper_excess > 0) {
        return true;
    }
    if (lower_excess > 0 && upper_excess >= 0) {
        return true;
    }
    return lower_excess < 0 && upper_excess >= 0 && data.lower_excess[b1] >= 0 && data.upper_excess[b1] < 0;
}

// Phase of a peak at unwrapped bin k: the bin centre moved by the balance of the side sums relative
// to the bin's own signal, reduced into the period and then limited.
uint32_t window_peak_phase(uint32_t k, int32_t centre, int32_t lower, int32_t upper, int32_t ambient,
                           uint32_t period)
{
    const int64_t signal = int64_t{centre} - ambient;
    const int64_t balance = int64_t{upper} - lower;
    return tarnek::ranging::phase_in_period(tarnek::ranging::peak_position(k, balance, signal), period);
}

}  // namespace

namespace tarnek::ranging {

void fill_bin_windows(uint8_t i, const TARNEK_histogram_bin_data *hist, const TARNEK_pulse_work_data &work,
                      TARNEK_bin_window_data &windows)
{
    windows.first_bin = work.first_bin;
    windows.bin_capacity = work.bin_capacity;
    windows.bin_count = work.bin_count;
    if (i >= TARNEK_MAX_PULSES || hist == nullptr) {
        return;
    }
    const TARNEK_pulse_data &pulse = work.pulses[i];
    if (pulse.start_bin > pulse.end_bin) {
        return;
    }
    const uint32_t period = work.period_bins;
    const uint32_t end = pulse.end_bin + 1u;
    // What is stored at a physical bin depends on that bin alone, so a bin the window holds more than
    // once is stored alike each time: the window's last period stores every one of them.
    const uint32_t first = period != 0 && end - pulse.start_bin > period ? end - period : pulse.start_bin;
    const uint32_t half_width = pulse.filter_half_width;
    const CyclicBins sides = bins_round_count(*hist);
    // A window stretched over bins beyond the arrays (a period longer than the array) skips them.
    const auto store = [&windows, &work](uint32_t b, const BinWindow &w) {
        windows.lower_sum[b] = w.lower;
        windows.centre[b] = w.centre;
        windows.upper_sum[b] = w.upper;
        const int32_t level = wrap_sub_i32(w.centre, work.ambient_per_bin);
        windows.lower_excess[b] = wrap_sub_i32(wrap_add_i32(level, w.lower), w.upper);
        windows.upper_excess[b] = wrap_sub_i32(wrap_add_i32(level, w.upper), w.lower);
    };
    for_each_held_run(first, end, period, kHistBins, [&](uint32_t, uint32_t b, uint32_t length) {
        windows_of_run(b, length, half_width, *hist, sides, store);
    });
}

// Every peak overwrites the peak bin and phase of the one before, so only the last peak's phase is worked
// out; the flags of every bin are set as the walk meets them.
void find_window_peak(TARNEK_pulse_data &pulse, TARNEK_bin_window_data &windows, const TARNEK_pulse_work_data &work)
{
    if (pulse.start_bin >= pulse.end_bin) {
        return;
    }
    const uint32_t period = work.period_bins;
    const uint32_t count = bins_in_array(work.bin_count);
    const int32_t ambient = work.ambient_per_bin;
    bool found = false;
    uint32_t last_k = 0;
    uint32_t last_b = 0;
    for_each_held_bin(pulse.start_bin, pulse.end_bin, period, count, [&](uint32_t k, uint32_t b) {
        const uint32_t b1 = next_physical_bin(b, period);
        if (b1 >= count) {
            return;
        }
        const bool peak = is_window_peak(windows, b, b1);
        // No signal at a peak bin: no phase can be interpolated, and the bin is not kept as a peak.
        windows.peak_flags[b] = peak && windows.centre[b] != ambient ? 1 : 0;
        if (peak) {
            found = true;
            last_k = k;
            last_b = b;
        }
    });
    if (!found) {
        return;
    }
    pulse.peak_bin = low_u8(last_k);
    pulse.peak_phase = windows.centre[last_b] == ambient
                           ? kNoPhase
                           : window_peak_phase(last_k, windows.centre[last_b], windows.lower_sum[last_b],
                                               windows.upper_sum[last_b], ambient, period);
}

void find_three_window_peak(uint8_t i, const TARNEK_post_process_config & /*config*/, TARNEK_pulse_work_data &work,
                            TARNEK_bin_window_data *windows)
{
    if (windows != nullptr) {
        fill_bin_windows(i, &work.pulse_ambient_hist, work, *windows);
        find_window_peak(work.pulses[i], *windows, work);
    }
}

}  // namespace tarnek::ranging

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
    if (work != nullptr && data != nullptr) {
        tarnek::ranging::fill_bin_windows(i, hist, *work, *data);
    }
    return TARNEK_STATUS_OK;
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00035(uint8_t i, const void * /*unused*/, TARNEK_bin_window_data *data,
                                               TARNEK_pulse_work_data *work)
{
    TARNEK_pulse_data *pulse = tarnek::ranging::pulse_at(work, i);
    if (pulse != nullptr && data != nullptr) {
        tarnek::ranging::find_window_peak(*pulse, *data, *work);
    }
    return TARNEK_STATUS_OK;
}
