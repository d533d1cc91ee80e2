// The three ranging generations, as the histogram processing driver runs them.
#ifndef TARNEK_RANGING_GENERATIONS_H
#define TARNEK_RANGING_GENERATIONS_H

#include <cstdint>

#include "dmax/ambient_dmax.h"
#include "tarnek/tarnek_records.h"
#include "tarnek/tarnek_working.h"

namespace tarnek::ranging {

// Each fills the results from the histogram (and, with compensation on, the crosstalk histogram) with
// the working records it is given and returns the status; the histograms are only read. A missing
// configuration, histogram, working record or results (or DMAX configuration) makes it return 0 at once.

// Generation 2: bin-by-bin search over window sums.
int8_t range_generation_2(const TARNEK_post_process_config *config, const TARNEK_histogram_bin_data *hist,
                          const TARNEK_histogram_bin_data *xtalk, TARNEK_window_sums *window_sums_1,
                          TARNEK_window_sums *window_sums_2, TARNEK_window_sums *window_sums_3,
                          TARNEK_gen2_candidates *candidates, TARNEK_range_results *results);

// Generation 3: pulses, with their peaks found by the difference filter; writes byte 1 of dmax_cfg.
// dmax_set, which may be null, keeps the DMAX values of a first run for a second run of the same call.
int8_t range_generation_3(TARNEK_dmax_calibration_data *dmax_cal, TARNEK_dmax_config *dmax_cfg,
                          const TARNEK_post_process_config *config, const TARNEK_histogram_bin_data *hist,
                          const TARNEK_histogram_bin_data *xtalk, TARNEK_pulse_work_data *work,
                          TARNEK_dmax_work *dmax_work, TARNEK_range_results *results, dmax::DmaxSet *dmax_set);

// Generation 4: the same pulses, with their peaks found by three windows per bin.
int8_t range_generation_4(TARNEK_dmax_calibration_data *dmax_cal, TARNEK_dmax_config *dmax_cfg,
                          const TARNEK_post_process_config *config, const TARNEK_histogram_bin_data *hist,
                          const TARNEK_histogram_bin_data *xtalk, TARNEK_pulse_work_data *work,
                          TARNEK_bin_window_data *windows, TARNEK_dmax_work *dmax_work,
                          TARNEK_range_results *results, dmax::DmaxSet *dmax_set);

}  // namespace tarnek::ranging

#endif
