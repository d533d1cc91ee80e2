/* A C caller of the processing driver, written as a host author writes one: the whole crosstalk
 * argument is passed as it is, with no cast (a mismatched prototype fails this build). */
#include "c_caller.h"

int8_t c_hist_process(TARNEK_dmax_calibration_data *dmax_cal, TARNEK_dmax_config *dmax_cfg,
                      TARNEK_post_process_config *config, const TARNEK_histogram_bin_data *hist,
                      TARNEK_xtalk_argument *xtalk, TARNEK_range_results *results)
{
    return TARNEK_hist_process_data(dmax_cal, dmax_cfg, config, hist, xtalk, results);
}
