// Internal steps of pulse ranging shared by generation 3, generation 4 and the exported step functions.
#ifndef TARNEK_RANGING_PULSE_PULSE_STEPS_H
#define TARNEK_RANGING_PULSE_PULSE_STEPS_H

#include <cstdint>

#include "tarnek/tarnek_driver.h"

namespace tarnek::ranging {

// Peak bin of a pulse whose peak has not been found.
inline constexpr uint8_t kNoPeakBin = 255;
// Phase bound or peak phase that could not be computed, and the largest phase a record stores.
inline constexpr uint32_t kNoPhase = 65535;
// Sigma that could not be computed.
inline constexpr uint16_t kNoSigma = 0xFFFF;

// Pulse record i of the working record, or null when i lies beyond the pulse array.
TARNEK_pulse_data *pulse_at(TARNEK_pulse_work_data *work, uint32_t i);

// Number of pulse records a loop over pulse_count may visit.
uint32_t pulses_held(const TARNEK_pulse_work_data &work);

// Physical bin of an unwrapped bin number; a period of 0 leaves the number as it is.
uint32_t physical_bin(uint32_t k, uint32_t period);

// Exclusive end of the circular scan from start over one period. The scan counter is a byte, so the
// scan stops after unwrapped bin 255 even where start + period would run past it.
uint32_t scan_end(uint32_t start, uint32_t period);

// Peak position s (1/2048 bin, unwrapped) as a phase within the period: negative positions become 0,
// the position is reduced into the period, and the result is limited to 65535.
uint32_t phase_in_period(int64_t s, uint32_t period);

// Initialisation of the working record (everything except period_bins, thresholds and pulses).
void init_pulse_work(TARNEK_pulse_work_data &work);

// Start bin of the circular scan: the first empty bin followed by an above-threshold bin.
void find_start_bin(TARNEK_pulse_work_data &work);

// Numbers the runs of above-threshold bins in scan order.
void number_pulses(TARNEK_pulse_work_data &work);

// Ambient, total and signal events over the window of one pulse.
void sum_pulse_events(TARNEK_pulse_data &pulse, const TARNEK_histogram_bin_data &hist,
                      const TARNEK_pulse_work_data &work);

// Difference-filter output over the window of one pulse.
void difference_filter(const TARNEK_pulse_data &pulse, const TARNEK_histogram_bin_data &hist,
                       TARNEK_pulse_work_data &work);

// Last rising zero crossing of the filter output in the window: the pulse's peak bin and phase.
void find_zero_crossing(TARNEK_pulse_data &pulse, uint16_t min_step, TARNEK_pulse_work_data &work);

// Linear interpolation of the crossing between the bin starting at pos and the next one.
uint32_t interpolate_crossing(uint32_t pos, int32_t current, int32_t following, uint32_t period);

// Event-weighted centroid of the positions first .. last, 65535 when their events are not positive.
uint32_t centroid_phase(int32_t first, int32_t last, uint32_t period, uint8_t clip,
                        const TARNEK_histogram_bin_data &hist);

// Steps shared by both generations before pulse detection: histogram copy, results header, zero
// distance phase, ambient, crosstalk subtraction and the five DMAX values. Returns the first non-zero
// DMAX status, else 0.
int8_t prepare_pulse_run(const char *function, TARNEK_dmax_calibration_data *dmax_cal,
                         TARNEK_dmax_config *dmax_cfg, const TARNEK_post_process_config &config,
                         const TARNEK_histogram_bin_data &hist, const TARNEK_histogram_bin_data *xtalk,
                         TARNEK_pulse_work_data &work, TARNEK_dmax_work *dmax_work,
                         TARNEK_range_results &results);

// The three pulse-only histograms of pulse i; the first non-zero status, else 0.
int8_t build_pulse_histograms(uint8_t i, TARNEK_pulse_work_data &work);

// Sigma and phase bounds of pulse i; the first non-zero status, else 0.
int8_t measure_pulse_spread(uint8_t i, const TARNEK_post_process_config &config, TARNEK_pulse_work_data &work);

// Reports the ordered, qualifying pulses as entries of the results; returns the final status.
int8_t report_targets(int8_t status, const TARNEK_post_process_config &config, TARNEK_pulse_work_data &work,
                      TARNEK_range_results &results);

}  // namespace tarnek::ranging

#endif
