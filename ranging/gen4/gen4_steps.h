// Steps that only generation 4 takes: its peak, found from three windows per bin of the pulse window.
#ifndef TARNEK_RANGING_GEN4_GEN4_STEPS_H
#define TARNEK_RANGING_GEN4_GEN4_STEPS_H

#include <cstdint>

#include "tarnek/tarnek_driver.h"

namespace tarnek::ranging {

// The lower, centre and upper sums of every bin of the window of pulse i and their two excesses.
void fill_bin_windows(uint8_t i, const TARNEK_histogram_bin_data *hist, const TARNEK_pulse_work_data &work,
                      TARNEK_bin_window_data &windows);

// The last bin of the window whose excesses show a peak: the pulse's peak bin and phase.
void find_window_peak(TARNEK_pulse_data &pulse, TARNEK_bin_window_data &windows, const TARNEK_pulse_work_data &work);

// The peak step of generation 4: the windows over the ambient-filled pulse histogram, then the peak. Without
// a per-bin record there is nothing to find the peak in.
void find_three_window_peak(uint8_t i, const TARNEK_post_process_config &config, TARNEK_pulse_work_data &work,
                            TARNEK_bin_window_data *windows);

}  // namespace tarnek::ranging

#endif
