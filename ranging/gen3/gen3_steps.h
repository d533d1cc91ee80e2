// Steps that only generation 3 takes: its peak, found by a difference filter over the pulse window.
#ifndef TARNEK_RANGING_GEN3_GEN3_STEPS_H
#define TARNEK_RANGING_GEN3_GEN3_STEPS_H

#include <cstdint>

#include "tarnek/tarnek_driver.h"

namespace tarnek::ranging {

// Difference-filter output over the window of one pulse.
void difference_filter(const TARNEK_pulse_data &pulse, const TARNEK_histogram_bin_data &hist,
                       TARNEK_pulse_work_data &work);

// Last rising zero crossing of the filter output in the window: the pulse's peak bin and phase.
void find_zero_crossing(TARNEK_pulse_data &pulse, uint16_t min_step, TARNEK_pulse_work_data &work);

// Linear interpolation of the crossing between the bin starting at pos and the next one.
uint32_t interpolate_crossing(uint32_t pos, int32_t current, int32_t following, uint32_t period);

// The peak step of generation 3: the filter over the ambient-filled pulse histogram, then its crossing.
void find_difference_filter_peak(uint8_t i, const TARNEK_post_process_config &config, TARNEK_pulse_work_data &work,
                                 TARNEK_bin_window_data *unused);

}  // namespace tarnek::ranging

#endif
