// The run of generations 3 and 4: preparation, DMAX, detection, measurement, ordering and reporting.
#include "ranging/pulse/pulse_steps.h"

#include "dmax/ambient_dmax.h"
#include "platform/copy_log.h"
#include "ranging/shared/shared_steps.h"

namespace {

// The records of one pulse-ranging run. The DMAX calibration and working record may be missing (the
// DMAX is then 0); the others are there.
struct PulseRun {
    const char *function;
    TARNEK_dmax_calibration_data *dmax_cal;
    TARNEK_dmax_config &dmax_cfg;
    const TARNEK_post_process_config &config;
    const TARNEK_histogram_bin_data &hist;
    const TARNEK_histogram_bin_data *xtalk;
    TARNEK_pulse_work_data &work;
    TARNEK_dmax_work *dmax_work;
    TARNEK_range_results &results;
    tarnek::dmax::DmaxSet *dmax_set;
};

void write_results_header(const TARNEK_histogram_bin_data &hist, TARNEK_range_results &results)
{
    results.hist_byte_0 = hist.header_0;
    results.hist_byte_1 = hist.header_1;
    results.hist_byte_2 = hist.header_2;
    results.hist_byte_123 = hist.header_3;
    for (int16_t &dmax : results.ambient_dmax) {
        dmax = 0;
    }
    results.reserved_14 = 0;
    results.entry_capacity = TARNEK_MAX_ENTRIES;
    results.entry_count = 0;
}

// Histogram copy, results header, the prepared histogram and the five DMAX values; the first non-zero
// DMAX status, else 0.
int8_t prepare_pulse_run(const PulseRun &run)
{
    TARNEK_pulse_work_data &work = run.work;
    TARNEK_COPY_RECORD(&work.hist, &run.hist, run.function);
    write_results_header(run.hist, run.results);
    tarnek::ranging::prepare_histogram(run.config, work.hist, run.xtalk, work.xtalk_hist);
    // The DMAX uses the detection's own noise multiplier, whatever the configuration record was sent with.
    run.dmax_cfg.signal_threshold_sigma = run.config.signal_threshold_sigma;
    return tarnek::dmax::ambient_dmax_of_reflectances(run.dmax_cal, &run.dmax_cfg, &work.hist, run.dmax_work,
                                                      run.results.ambient_dmax, run.dmax_set);
}

}  // namespace

namespace tarnek::ranging {

// Generation 4 examines the status of every detection and measurement step where generation 3 does not;
// none of those steps can fail, so both generations run this one sequence and differ in the peak step.
int8_t run_pulse_ranging(const char *function, PeakStep find_peak, TARNEK_dmax_calibration_data *dmax_cal,
                         TARNEK_dmax_config *dmax_cfg, const TARNEK_post_process_config *config,
                         const TARNEK_histogram_bin_data *hist, const TARNEK_histogram_bin_data *xtalk,
                         TARNEK_pulse_work_data *work, TARNEK_bin_window_data *windows, TARNEK_dmax_work *dmax_work,
                         TARNEK_range_results *results, dmax::DmaxSet *dmax_set)
{
    if (dmax_cfg == nullptr || config == nullptr || hist == nullptr || work == nullptr || results == nullptr) {
        return TARNEK_STATUS_OK;
    }
    const PulseRun run{function, dmax_cal, *dmax_cfg, *config, *hist, xtalk, *work, dmax_work, *results, dmax_set};
    init_pulse_work(*work);
    const int8_t status = prepare_pulse_run(run);
    if (status != TARNEK_STATUS_OK) {
        return status;
    }
    detect_pulses(*config, *work);
    for (uint32_t i = 0; i < pulses_held(*work); ++i) {
        const uint8_t index = static_cast<uint8_t>(i);
        sum_pulse_events(work->pulses[i], work->hist, *work);
        build_pulse_histograms(index, *work);
        find_peak(index, *config, *work, windows);
        measure_pulse_spread(index, *config, *work);
    }
    order_pulses(config->target_order, *work);
    return report_targets(TARNEK_STATUS_OK, *config, *work, *results);
}

}  // namespace tarnek::ranging
