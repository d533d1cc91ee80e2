// Generation-3 ranging: pulses found against per-bin thresholds, peaks by the difference filter.
#include "ranging/generations.h"

#include "ranging/gen3/gen3_steps.h"
#include "ranging/pulse/pulse_steps.h"

namespace tarnek::ranging {

int8_t range_generation_3(TARNEK_dmax_calibration_data *dmax_cal, TARNEK_dmax_config *dmax_cfg,
                          const TARNEK_post_process_config *config, const TARNEK_histogram_bin_data *hist,
                          const TARNEK_histogram_bin_data *xtalk, TARNEK_pulse_work_data *work,
                          TARNEK_dmax_work *dmax_work, TARNEK_range_results *results, dmax::DmaxSet *dmax_set)
{
    return run_pulse_ranging("TARNEK_FCTN_00017", find_difference_filter_peak, dmax_cal, dmax_cfg, config, hist,
                             xtalk, work, nullptr, dmax_work, results, dmax_set);
}

}  // namespace tarnek::ranging

extern "C" TARNEK_API int8_t TARNEK_FCTN_00017(TARNEK_dmax_calibration_data *dmax_cal, TARNEK_dmax_config *dmax_cfg,
                                               TARNEK_post_process_config *config,
                                               const TARNEK_histogram_bin_data *hist,
                                               const TARNEK_histogram_bin_data *xtalk, TARNEK_pulse_work_data *work,
                                               TARNEK_dmax_work *dmax_work, TARNEK_range_results *results)
{
    return tarnek::ranging::range_generation_3(dmax_cal, dmax_cfg, config, hist, xtalk, work, dmax_work, results,
                                               nullptr);
}
