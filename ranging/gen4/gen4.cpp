// Generation-4 ranging: the pulses of generation 3 with their peaks found by three windows per bin.
#include "ranging/generations.h"

#include "ranging/gen4/gen4_steps.h"
#include "ranging/pulse/pulse_steps.h"

namespace tarnek::ranging {

int8_t range_generation_4(TARNEK_dmax_calibration_data *dmax_cal, TARNEK_dmax_config *dmax_cfg,
                          const TARNEK_post_process_config *config, const TARNEK_histogram_bin_data *hist,
                          const TARNEK_histogram_bin_data *xtalk, TARNEK_pulse_work_data *work,
                          TARNEK_bin_window_data *windows, TARNEK_dmax_work *dmax_work,
                          TARNEK_range_results *results, dmax::DmaxSet *dmax_set)
{
    return run_pulse_ranging("TARNEK_FCTN_00033", find_three_window_peak, dmax_cal, dmax_cfg, config, hist, xtalk,
                             work, windows, dmax_work, results, dmax_set);
}

}  // namespace tarnek::ranging

extern "C" TARNEK_API int8_t TARNEK_FCTN_00033(TARNEK_dmax_calibration_data *dmax_cal, TARNEK_dmax_config *dmax_cfg,
                                               TARNEK_post_process_config *config,
                                               const TARNEK_histogram_bin_data *hist,
                                               const TARNEK_histogram_bin_data *xtalk, TARNEK_pulse_work_data *work,
                                               TARNEK_bin_window_data *data, TARNEK_dmax_work *dmax_work,
                                               TARNEK_range_results *results)
{
    return tarnek::ranging::range_generation_4(dmax_cal, dmax_cfg, config, hist, xtalk, work, data, dmax_work,
                                               results, nullptr);
}
