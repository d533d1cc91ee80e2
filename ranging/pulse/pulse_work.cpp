// The pulse working record: its initialisation and the bin and phase arithmetic every pulse step shares.
#include "ranging/pulse/pulse_steps.h"

#include <initializer_list>

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"

using namespace tarnek::fx;

namespace tarnek::ranging {

uint32_t phase_in_period(int64_t s, uint32_t period)
{
    if (s < 1) {
        return 0;
    }
    // Reducing before limiting keeps a peak found in the wrapped part of a window inside the period;
    // below 65535 the order makes no difference.
    const uint64_t reduced = mod_u64(as_u64(s), uint64_t{period} * kPhasePerBin);
    return low_u32(min_of<uint64_t>(reduced, kNoPhase));
}

void init_pulse_work(TARNEK_pulse_work_data &work)
{
    work.first_bin = 0;
    work.bin_capacity = TARNEK_HIST_BINS;
    work.bin_count = 0;
    work.above_threshold_count = 0;
    work.ambient_per_bin = 0;
    work.last_threshold = 0;
    for (uint32_t b = 0; b < kHistBins; ++b) {
        work.threshold_flags[b] = 0;
        work.detect_flags[b] = 0;
        work.pulse_of_bin[b] = 0;
        work.filter_output[b] = 0;
        work.filter_reserved[b] = 0;
    }
    work.start_bin = 0;
    work.max_pulses = TARNEK_MAX_PULSES;
    work.pulse_count = 0;
    // period_bins, bin_thresholds and the pulse records carry over: the detection steps rewrite what
    // they need, and a second run on the same record sees what the first one left.
    for (TARNEK_histogram_bin_data *hist : {&work.hist, &work.xtalk_hist, &work.pulse_ambient_hist,
                                            &work.pulse_signal_hist, &work.pulse_xtalk_hist}) {
        TARNEK_init_histogram_bin_data_struct(0, TARNEK_HIST_BINS, hist);
    }
}

}  // namespace tarnek::ranging

extern "C" TARNEK_API void TARNEK_FCTN_00016(TARNEK_pulse_work_data *work)
{
    if (work != nullptr) {
        tarnek::ranging::init_pulse_work(*work);
    }
}
