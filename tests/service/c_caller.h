/* A C caller of the processing driver. */
#ifndef TARNEK_TESTS_SERVICE_C_CALLER_H
#define TARNEK_TESTS_SERVICE_C_CALLER_H

#include "tarnek/tarnek_driver.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Lets C++ tests reach a C-compiled call of TARNEK_hist_process_data, which gets the arguments in
   the same order and whose result comes back unchanged. */
int8_t c_hist_process(TARNEK_dmax_calibration_data *dmax_cal, TARNEK_dmax_config *dmax_cfg,
                      TARNEK_post_process_config *config, const TARNEK_histogram_bin_data *hist,
                      TARNEK_xtalk_argument *xtalk, TARNEK_range_results *results);

#ifdef __cplusplus
}
#endif

#endif
