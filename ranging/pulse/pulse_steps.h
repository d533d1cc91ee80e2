// Internal steps of pulse ranging shared by generation 3, generation 4 and the exported step functions.
#ifndef TARNEK_RANGING_PULSE_PULSE_STEPS_H
#define TARNEK_RANGING_PULSE_PULSE_STEPS_H

#include <cstdint>

#include "arithmetic/fixed_point.h"
#include "dmax/ambient_dmax.h"
#include "ranging/shared/sentinels.h"
#include "tarnek/tarnek_driver.h"

namespace tarnek::ranging {

// ---- The working record and its bin arithmetic ----

// Pulse record i of the working record, or null when i lies beyond the pulse array.
inline TARNEK_pulse_data *pulse_at(TARNEK_pulse_work_data *work, uint32_t i)
{
    return work == nullptr || i >= TARNEK_MAX_PULSES ? nullptr : &work->pulses[i];
}

// Number of pulse records a loop over pulse_count may visit.
inline uint32_t pulses_held(const TARNEK_pulse_work_data &work)
{
    return fx::min_of<uint32_t>(work.pulse_count, TARNEK_MAX_PULSES);
}

// Physical bin of an unwrapped bin number; a period of 0 leaves the number as it is.
inline uint32_t physical_bin(uint32_t k, uint32_t period) { return fx::mod_u32(k, period); }

// Physical bin of the unwrapped bin after the one whose physical bin is b.
inline uint32_t next_physical_bin(uint32_t b, uint32_t period) { return b + 1 == period ? 0 : b + 1; }

// Calls visit(k, b, length) for the unwrapped bins k .. k + length - 1 from first up to end (excluded)
// whose physical bins b .. b + length - 1 (b = k mod period) lie below limit, one run of consecutive
// physical bins at a time, in increasing k. A bin at or above the limit starts a run of such bins that
// lasts to the end of its period, so the walk goes on from the next period's first bin; with a period of
// 0 the physical bin is k itself and no later bin lies below the limit either.
template <typename Visit>
void for_each_held_run(uint32_t first, uint32_t end, uint32_t period, uint32_t limit, Visit visit)
{
    uint32_t k = first;
    uint32_t b = physical_bin(first, period);
    while (k < end) {
        if (b >= limit) {
            if (period == 0) {
                return;
            }
            k += period - b;
            b = 0;
            continue;
        }
        // The run ends at the limit, at the end of the period or at the end of the walk.
        uint32_t length = fx::min_of(end - k, limit - b);
        if (period != 0) {
            length = fx::min_of(length, period - b);
        }
        visit(k, b, length);
        k += length;
        b += length;
        if (b == period) {
            b = 0;
        }
    }
}

// Calls visit(k, b) for each unwrapped bin of the runs of for_each_held_run, in increasing k.
template <typename Visit>
void for_each_held_bin(uint32_t first, uint32_t end, uint32_t period, uint32_t limit, Visit visit)
{
    for_each_held_run(first, end, period, limit, [&visit](uint32_t k, uint32_t b, uint32_t length) {
        for (uint32_t j = 0; j < length; ++j) {
            visit(k + j, b + j);
        }
    });
}

// Exclusive end of the circular scan from start over one period. The scan counter is a byte, so the
// scan stops after unwrapped bin 255 even where start + period would run past it.
inline uint32_t scan_end(uint32_t start, uint32_t period) { return fx::min_of<uint32_t>(start + period, 256u); }

// Peak position s (1/2048 bin, unwrapped) as a phase within the period: negative positions become 0,
// the position is reduced into the period, and the result is limited to 65535.
uint32_t phase_in_period(int64_t s, uint32_t period);

// Initialisation of the working record (everything except period_bins, thresholds and pulses).
void init_pulse_work(TARNEK_pulse_work_data &work);

// ---- Detection ----

// Per-bin thresholds from the ambient level (and the crosstalk, when on and given) and the flags of the
// bins above them.
void set_bin_thresholds(uint16_t gain, uint8_t sigma, int32_t min_threshold, uint8_t xtalk_on,
                        const TARNEK_histogram_bin_data &hist, const TARNEK_histogram_bin_data *xtalk_hist,
                        TARNEK_pulse_work_data &work);

// Start bin of the circular scan: the first empty bin followed by an above-threshold bin.
void find_start_bin(TARNEK_pulse_work_data &work);

// Numbers the runs of above-threshold bins in scan order.
void number_pulses(TARNEK_pulse_work_data &work);

// Records the boundaries of every numbered run in its pulse record.
void mark_pulse_boundaries(TARNEK_pulse_work_data &work);

// Thresholds, start bin, numbering and boundaries: the pulses of the working histogram.
void detect_pulses(const TARNEK_post_process_config &config, TARNEK_pulse_work_data &work);

// ---- Measurement ----

// Ambient, total and signal events over the window of one pulse.
void sum_pulse_events(TARNEK_pulse_data &pulse, const TARNEK_histogram_bin_data &hist,
                      const TARNEK_pulse_work_data &work);

// A copy of src in which every bin of the period outside the window of pulse i holds value (a missing
// src fails the copy, which is logged, and the value is still written).
void copy_pulse_only(uint8_t i, const TARNEK_histogram_bin_data *src, const TARNEK_pulse_work_data &work,
                     int32_t value, TARNEK_histogram_bin_data &dst);

// The three pulse-only histograms of pulse i: ambient-filled, signal only, crosstalk only.
void build_pulse_histograms(uint8_t i, TARNEK_pulse_work_data &work);

// Sigma around the peak bin from the pulse-only histograms; kNoSigma when it cannot be computed.
uint16_t pulse_sigma(uint8_t peak_bin, uint8_t sigma_ref, uint8_t period, uint8_t half_width, uint8_t xtalk_on,
                     const TARNEK_histogram_bin_data &ambient_hist, const TARNEK_histogram_bin_data &signal_hist,
                     const TARNEK_histogram_bin_data *xtalk_hist);

// Event-weighted centroid of the positions first .. last, 65535 when their events are not positive.
uint32_t centroid_phase(int32_t first, int32_t last, uint32_t period, uint8_t clip,
                        const TARNEK_histogram_bin_data &hist);

// Low and high phase bounds of a pulse from its edge centroids, widened to enclose its peak phase.
void set_phase_bounds(TARNEK_pulse_data &pulse, uint8_t clip, const TARNEK_histogram_bin_data &hist,
                      uint32_t period);

// Sigma and phase bounds of pulse i; a pulse without a peak gets neither.
void measure_pulse_spread(uint8_t i, const TARNEK_post_process_config &config, TARNEK_pulse_work_data &work);

// ---- Ordering and reporting ----

// Bubble sort of the pulses: by signal events, largest first, for order 2, else by peak phase.
void order_pulses(uint8_t order, TARNEK_pulse_work_data &work);

// One range entry from a pulse, with its range status.
void fill_entry(uint8_t index, uint8_t min_margin, uint8_t max_margin, uint16_t max_sigma,
                const TARNEK_histogram_bin_data &hist, const TARNEK_pulse_data &pulse, TARNEK_range_data &entry);

// Reports the ordered, qualifying pulses as entries of the results; returns the final status.
int8_t report_targets(int8_t status, const TARNEK_post_process_config &config, TARNEK_pulse_work_data &work,
                      TARNEK_range_results &results);

// ---- The run of generations 3 and 4 ----

// The peak step of a generation: the peak bin and peak phase of pulse i, from the pulse-only histograms
// that the run has just built, with the generation's own per-bin record when it has one.
using PeakStep = void (*)(uint8_t i, const TARNEK_post_process_config &config, TARNEK_pulse_work_data &work,
                          TARNEK_bin_window_data *windows);

// The whole run of a generation: working record, prepared histogram, DMAX values, detection, the
// measurement of every pulse with the generation's peak step, ordering and reporting. Returns the first
// non-zero DMAX status, else the reporting status; without a DMAX configuration, configuration,
// histogram, working record or results it returns 0 at once. function names the generation in the log
// of a failed copy. dmax_set, which may be null, keeps the DMAX values from one run for the next run of
// the same call (ambient_dmax_of_reflectances).
int8_t run_pulse_ranging(const char *function, PeakStep find_peak, TARNEK_dmax_calibration_data *dmax_cal,
                         TARNEK_dmax_config *dmax_cfg, const TARNEK_post_process_config *config,
                         const TARNEK_histogram_bin_data *hist, const TARNEK_histogram_bin_data *xtalk,
                         TARNEK_pulse_work_data *work, TARNEK_bin_window_data *windows, TARNEK_dmax_work *dmax_work,
                         TARNEK_range_results *results, dmax::DmaxSet *dmax_set);

}  // namespace tarnek::ranging

#endif
