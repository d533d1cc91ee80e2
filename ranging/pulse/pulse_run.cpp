// Preparation of a pulse-ranging run: working histogram, results header, ambient, crosstalk and DMAX.
#include "ranging/pulse/pulse_steps.h"

#include "platform/copy_log.h"

namespace {

constexpr uint8_t kThresholdedAmbientMode = 2;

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

void estimate_and_remove_ambient(const TARNEK_post_process_config &config, TARNEK_histogram_bin_data &hist)
{
    if (config.ambient_estimation_mode == kThresholdedAmbientMode) {
        TARNEK_hist_estimate_ambient_from_thresholded_bins(config.ambient_threshold_sigma, &hist);
    } else {
        TARNEK_hist_estimate_ambient_from_ambient_bins(&hist);
    }
    TARNEK_hist_remove_ambient_bins(&hist);
}

}  // namespace

namespace tarnek::ranging {

int8_t prepare_pulse_run(const char *function, TARNEK_dmax_calibration_data *dmax_cal,
                         TARNEK_dmax_config *dmax_cfg, const TARNEK_post_process_config &config,
                         const TARNEK_histogram_bin_data &hist, const TARNEK_histogram_bin_data *xtalk,
                         TARNEK_pulse_work_data &work, TARNEK_dmax_work *dmax_work,
                         TARNEK_range_results &results)
{
    TARNEK_COPY_RECORD(&work.hist, &hist, function);
    write_results_header(hist, results);
    TARNEK_hist_calc_zero_distance_phase(&work.hist);
    estimate_and_remove_ambient(config, work.hist);
    if (config.xtalk_compensation_enable != 0 && xtalk != nullptr) {
        TARNEK_FCTN_00004(xtalk, &work.hist, &work.xtalk_hist);
    }
    // The DMAX uses the detection's own noise multiplier, whatever the configuration record was sent with.
    dmax_cfg->signal_threshold_sigma = config.signal_threshold_sigma;
    for (uint32_t k = 0; k < TARNEK_DMAX_REFLECTANCES; ++k) {
        const int8_t status = TARNEK_FCTN_00001(dmax_cfg->dmax_reflectance[k], dmax_cal, dmax_cfg, &work.hist,
                                                dmax_work, &results.ambient_dmax[k]);
        if (status != TARNEK_STATUS_OK) {
            return status;
        }
    }
    return TARNEK_STATUS_OK;
}

}  // namespace tarnek::ranging
