// Generation-3 ranging: pulses found against per-bin thresholds, peaks by the difference filter.
#include "ranging/pulse/pulse_steps.h"

using namespace tarnek::ranging;

extern "C" TARNEK_API int8_t TARNEK_FCTN_00017(TARNEK_dmax_calibration_data *dmax_cal, TARNEK_dmax_config *dmax_cfg,
                                               TARNEK_post_process_config *config,
                                               const TARNEK_histogram_bin_data *hist,
                                               const TARNEK_histogram_bin_data *xtalk, TARNEK_pulse_work_data *work,
                                               TARNEK_dmax_work *dmax_work, TARNEK_range_results *results)
{
    if (dmax_cfg == nullptr || config == nullptr || hist == nullptr || work == nullptr || results == nullptr) {
        return TARNEK_STATUS_OK;
    }
    init_pulse_work(*work);
    const int8_t status =
        prepare_pulse_run("TARNEK_FCTN_00017", dmax_cal, dmax_cfg, *config, *hist, xtalk, *work, dmax_work, *results);
    if (status != TARNEK_STATUS_OK) {
        return status;
    }

    // The step statuses of detection and measurement are not examined here: every step continues on
    // whatever the previous one left.
    TARNEK_FCTN_00018(config->threshold_ambient_gain, config->signal_threshold_sigma, config->min_signal_threshold,
                      config->xtalk_compensation_enable, &work->hist, &work->xtalk_hist, work);
    find_start_bin(*work);
    number_pulses(*work);
    TARNEK_FCTN_00021(work);

    for (uint32_t i = 0; i < pulses_held(*work); ++i) {
        TARNEK_pulse_data &pulse = work->pulses[i];
        const uint8_t index = static_cast<uint8_t>(i);
        sum_pulse_events(pulse, work->hist, *work);
        build_pulse_histograms(index, *work);
        difference_filter(pulse, work->pulse_ambient_hist, *work);
        find_zero_crossing(pulse, config->zero_crossing_min_step, *work);
        measure_pulse_spread(index, *config, *work);
    }

    TARNEK_FCTN_00028(config->target_order, work);
    return report_targets(TARNEK_STATUS_OK, *config, *work, *results);
}
