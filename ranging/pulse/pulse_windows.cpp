// Pulse windows: event sums over a pulse and the pulse-only copies of a histogram.
#include "ranging/pulse/pulse_steps.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"
#include "platform/copy_log.h"

using namespace tarnek::fx;
using tarnek::bins_in_array;
using tarnek::kHistBins;

namespace tarnek::ranging {

void sum_pulse_events(TARNEK_pulse_data &pulse, const TARNEK_histogram_bin_data &hist,
                      const TARNEK_pulse_work_data &work)
{
    pulse.ambient_events = 0;
    pulse.total_events = 0;
    if (pulse.start_bin > pulse.end_bin) {
        pulse.signal_events = 0;
        return;
    }
    int32_t ambient = 0;
    int32_t total = 0;
    // A period longer than the array can stretch a window over bins the histogram does not hold; they
    // carry neither events nor ambient.
    // The ambient is added once a bin: a run of bins adds it times their number.
    for_each_held_run(pulse.start_bin, pulse.end_bin + 1u, work.period_bins, kHistBins,
                      [&](uint32_t, uint32_t b, uint32_t length) {
                          ambient = wrap_add_i32(ambient, wrap_mul_i32(work.ambient_per_bin, as_i32(length)));
                          for (uint32_t j = b; j < b + length; ++j) {
                              total = wrap_add_i32(total, hist.bin_data[j]);
                          }
                      });
    pulse.ambient_events = ambient;
    pulse.total_events = total;
    pulse.signal_events = wrap_sub_i32(total, ambient);
}

void copy_pulse_only(uint8_t i, const TARNEK_histogram_bin_data *src, const TARNEK_pulse_work_data &work,
                     int32_t value, TARNEK_histogram_bin_data &dst)
{
    TARNEK_COPY_RECORD(&dst, src, "TARNEK_FCTN_00023");
    const uint32_t period = work.period_bins;
    if (i >= TARNEK_MAX_PULSES || period == 0) {
        return;
    }
    const TARNEK_pulse_data &pulse = work.pulses[i];
    // One pass over the period from the scan's start: every bin outside the pulse's window takes
    // the value; bins at or beyond the period keep the copied values. The unwrapped bins outside the
    // window are those of the scan before its start and those after its end.
    const uint32_t count = bins_in_array(dst.bin_count);
    const uint32_t first = work.start_bin;
    const uint32_t end = scan_end(first, period);
    const auto fill = [&dst, value](uint32_t, uint32_t b, uint32_t length) {
        for (uint32_t j = b; j < b + length; ++j) {
            dst.bin_data[j] = value;
        }
    };
    for_each_held_run(first, min_of<uint32_t>(pulse.start_bin, end), period, count, fill);
    for_each_held_run(max_of<uint32_t>(pulse.end_bin + 1u, first), end, period, count, fill);
}

void build_pulse_histograms(uint8_t i, TARNEK_pulse_work_data &work)
{
    copy_pulse_only(i, &work.hist, work, work.hist.ambient_per_bin, work.pulse_ambient_hist);
    copy_pulse_only(i, &work.hist, work, 0, work.pulse_signal_hist);
    copy_pulse_only(i, &work.xtalk_hist, work, 0, work.pulse_xtalk_hist);
}

}  // namespace tarnek::ranging

extern "C" TARNEK_API int8_t TARNEK_FCTN_00022(uint8_t i, const TARNEK_histogram_bin_data *hist,
                                               TARNEK_pulse_work_data *work)
{
    TARNEK_pulse_data *pulse = tarnek::ranging::pulse_at(work, i);
    if (pulse != nullptr && hist != nullptr) {
        tarnek::ranging::sum_pulse_events(*pulse, *hist, *work);
    }
    return TARNEK_STATUS_OK;
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00023(uint8_t i, const TARNEK_histogram_bin_data *src,
                                               TARNEK_pulse_work_data *work, int32_t value,
                                               TARNEK_histogram_bin_data *dst)
{
    if (dst != nullptr && work != nullptr) {
        tarnek::ranging::copy_pulse_only(i, src, *work, value, *dst);
    }
    return TARNEK_STATUS_OK;
}
