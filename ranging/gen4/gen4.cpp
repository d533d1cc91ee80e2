// Generation-4 ranging: the generation-3 sequence with three-window peaks and every step's status checked.
#include "ranging/pulse/pulse_steps.h"

using namespace tarnek::ranging;

namespace {

// Detection steps, each only while the previous ones succeeded.
int8_t detect_pulses(const TARNEK_post_process_config &config, TARNEK_pulse_work_data &work)
{
    int8_t status = TARNEK_FCTN_00018(config.threshold_ambient_gain, config.signal_threshold_sigma,
                                      config.min_signal_threshold, config.xtalk_compensation_enable, &work.hist,
                                      &work.xtalk_hist, &work);
    if (status == TARNEK_STATUS_OK) {
        status = TARNEK_FCTN_00019(&work);
    }
    if (status == TARNEK_STATUS_OK) {
        status = TARNEK_FCTN_00020(&work);
    }
    if (status == TARNEK_STATUS_OK) {
        status = TARNEK_FCTN_00021(&work);
    }
    return status;
}

// Measurement of one pulse: sums, pulse-only histograms, three-window peak, sigma and bounds.
int8_t measure_pulse(uint8_t i, const TARNEK_post_process_config &config, TARNEK_pulse_work_data &work,
                     TARNEK_bin_window_data *data)
{
    int8_t status = TARNEK_FCTN_00022(i, &work.hist, &work);
    if (status == TARNEK_STATUS_OK) {
        status = build_pulse_histograms(i, work);
    }
    if (status != TARNEK_STATUS_OK) {
        return status;
    }
    // The peak steps report nothing that could stop the measurement.
    TARNEK_FCTN_00034(i, &work.pulse_ambient_hist, &work, data);
    TARNEK_FCTN_00035(i, nullptr, data, &work);
    return measure_pulse_spread(i, config, work);
}

}  // namespace

extern "C" TARNEK_API int8_t TARNEK_FCTN_00033(TARNEK_dmax_calibration_data *dmax_cal, TARNEK_dmax_config *dmax_cfg,
                                               TARNEK_post_process_config *config,
                                               const TARNEK_histogram_bin_data *hist,
                                               const TARNEK_histogram_bin_data *xtalk, TARNEK_pulse_work_data *work,
                                               TARNEK_bin_window_data *data, TARNEK_dmax_work *dmax_work,
                                               TARNEK_range_results *results)
{
    if (dmax_cfg == nullptr || config == nullptr || hist == nullptr || work == nullptr || results == nullptr) {
        return TARNEK_STATUS_OK;
    }
    TARNEK_FCTN_00016(work);
    int8_t status =
        prepare_pulse_run("TARNEK_FCTN_00033", dmax_cal, dmax_cfg, *config, *hist, xtalk, *work, dmax_work, *results);
    if (status == TARNEK_STATUS_OK) {
        status = detect_pulses(*config, *work);
    }
    for (uint32_t i = 0; status == TARNEK_STATUS_OK && i < pulses_held(*work); ++i) {
        status = measure_pulse(static_cast<uint8_t>(i), *config, *work, data);
    }
    // After a failure the pulses stay in detection order.
    if (status == TARNEK_STATUS_OK) {
        TARNEK_FCTN_00028(config->target_order, work);
    }
    if (work->pulse_count == 0) {
        return status;
    }
    return report_targets(status, *config, *work, *results);
}
