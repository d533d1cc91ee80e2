/* Every exported function of tarnek_driver.so, with C linkage. */
#ifndef TARNEK_DRIVER_H
#define TARNEK_DRIVER_H

#include <stdint.h>

#include "tarnek_records.h"
#include "tarnek_working.h"

#if defined(__GNUC__) || defined(__clang__)
#define TARNEK_API __attribute__((visibility("default")))
#else
#define TARNEK_API
#endif

/* Statuses returned by the processing functions (signed 8-bit). */
#define TARNEK_STATUS_OK 0
#define TARNEK_STATUS_UNKNOWN_GENERATION (-4)
#define TARNEK_STATUS_ZERO_DIVISOR (-15)

/* The records passed to one call must not overlap one another: each function reads and writes its
 * records as separate objects. (Requests of the service whose records overlap are processed as given.) */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Processing service ---- */
TARNEK_API int tarnek_daemon_init(void);
TARNEK_API void tarnek_daemon_run(void);
TARNEK_API void *tarnek_daemon_run_internal(void *arg);
TARNEK_API int tarnek_daemon_deinit(void);

/* ---- Records ---- */
TARNEK_API void TARNEK_init_histogram_bin_data_struct(int32_t bin_value, uint16_t count,
                                                      TARNEK_histogram_bin_data *hist);
TARNEK_API void TARNEK_copy_xtalk_bin_data_to_histogram_data_struct(const TARNEK_xtalk_bin_data *xtalk_data,
                                                                    TARNEK_histogram_bin_data *hist);

/* ---- Fixed-point conversions ---- */
TARNEK_API uint32_t TARNEK_calc_pll_period_us(uint16_t oscillator_frequency);
TARNEK_API uint32_t TARNEK_calc_pll_period_mm(uint16_t oscillator_frequency);
TARNEK_API uint32_t TARNEK_duration_maths(uint32_t pll_period, uint32_t width, uint32_t window, uint32_t periods);
TARNEK_API uint32_t TARNEK_events_per_spad_maths(int32_t events, uint16_t spad_count, uint32_t duration);
TARNEK_API uint32_t TARNEK_rate_maths(int32_t events, uint32_t duration);
TARNEK_API uint32_t TARNEK_rate_per_spad_maths(uint32_t frac_bits, uint32_t rate, uint16_t spad_count,
                                               uint32_t max_value);
TARNEK_API int32_t TARNEK_range_maths(uint16_t oscillator_frequency, uint16_t phase, uint16_t zero_phase,
                                      uint8_t frac_bits, int32_t gain, int32_t offset_mm);
TARNEK_API uint32_t TARNEK_isqrt(uint32_t num);
TARNEK_API uint8_t TARNEK_decode_vcsel_period(uint8_t code);
TARNEK_API void TARNEK_decode_row_col(uint8_t spad_number, uint8_t *row, uint8_t *col);
TARNEK_API void TARNEK_hist_calc_zero_distance_phase(TARNEK_histogram_bin_data *hist);

/* ---- Ambient estimation and removal ---- */
TARNEK_API void TARNEK_hist_estimate_ambient_from_thresholded_bins(int32_t threshold_sigma,
                                                                   TARNEK_histogram_bin_data *hist);
TARNEK_API void TARNEK_hist_estimate_ambient_from_ambient_bins(TARNEK_histogram_bin_data *hist);
TARNEK_API void TARNEK_hist_remove_ambient_bins(TARNEK_histogram_bin_data *hist);
TARNEK_API void TARNEK_hist_find_min_max_bin_values(TARNEK_histogram_bin_data *hist);

/* ---- Histogram processing driver ---- */
/* Ranges one measured histogram into results. xtalk is the whole 244-byte crosstalk argument of a
 * histogram-processing request: the crosstalk shape is read, and the expected crosstalk histogram
 * behind it is rebuilt by every call, so the caller must hand over the full argument, not the 72-byte
 * shape alone. (The parameter once named the shape's type; the binary interface is the same.) */
TARNEK_API int8_t TARNEK_hist_process_data(TARNEK_dmax_calibration_data *dmax_cal, TARNEK_dmax_config *dmax_cfg,
                                           TARNEK_post_process_config *config,
                                           const TARNEK_histogram_bin_data *hist, TARNEK_xtalk_argument *xtalk,
                                           TARNEK_range_results *results);

/* ---- Crosstalk alignment and subtraction ---- */
/* Subtracts ref, aligned by zero phase, from target (no bin below 0); aligned gets what was subtracted. */
TARNEK_API void TARNEK_FCTN_00004(const TARNEK_histogram_bin_data *ref, TARNEK_histogram_bin_data *target,
                                  TARNEK_histogram_bin_data *aligned);

/* ---- Generation 2 ---- */
/* Generation 2: ranges a histogram bin by bin over window sums; the histograms are only read. */
TARNEK_API int8_t TARNEK_FCTN_00003(TARNEK_post_process_config *config, const TARNEK_histogram_bin_data *hist,
                                    const TARNEK_histogram_bin_data *xtalk, TARNEK_window_sums *window_sums_1,
                                    TARNEK_window_sums *window_sums_2, TARNEK_window_sums *window_sums_3,
                                    TARNEK_gen2_candidates *candidates, TARNEK_range_results *results);
/* Window sums of every bin of a histogram for one half width. */
TARNEK_API void TARNEK_FCTN_00005(uint8_t half_width, const TARNEK_histogram_bin_data *hist,
                                  TARNEK_window_sums *sums);
/* Generation-2 threshold: flags the bins whose window total exceeds the ambient plus its noise. */
TARNEK_API void TARNEK_FCTN_00006(int32_t sigma, const TARNEK_window_sums *sums,
                                  TARNEK_gen2_candidates *candidates);
/* Generation-2 peak shape: flags peak-shaped bins, the first of two adjacent ones. */
TARNEK_API void TARNEK_FCTN_00007(const TARNEK_window_sums *sums, TARNEK_gen2_candidates *candidates);
/* Generation-2 sigma of every candidate bin; a bin without a sigma stops being a candidate. */
TARNEK_API void TARNEK_FCTN_00008(uint8_t sigma_ref, const TARNEK_window_sums *sums,
                                  const TARNEK_window_sums *xtalk_sums, TARNEK_gen2_candidates *candidates);
/* Generation-2 interpolated peak phase of every candidate bin (the second argument is not read). */
TARNEK_API void TARNEK_FCTN_00009(const TARNEK_window_sums *sums, const void *unused,
                                  TARNEK_gen2_candidates *candidates);
/* Generation-2 results: the header and one entry per qualifying candidate, four at most. */
TARNEK_API void TARNEK_FCTN_00010(int32_t min_signal, uint16_t max_sigma, const TARNEK_histogram_bin_data *hist,
                                  const TARNEK_window_sums *sums, const TARNEK_gen2_candidates *candidates,
                                  TARNEK_range_results *results);
/* Interpolated peak phase in general form, with side and centre offsets; -15 and 0xFFFF for no excess. */
TARNEK_API int8_t TARNEK_FCTN_00015(uint8_t bin, int32_t lower, int32_t centre, int32_t upper,
                                    int32_t side_offset_1, int32_t centre_offset_1, int32_t side_offset_2,
                                    int32_t centre_offset_2, uint8_t period, uint32_t *phase);
/* The same general phase interpolation as TARNEK_FCTN_00015. */
TARNEK_API int8_t TARNEK_FCTN_00036(uint8_t bin, int32_t lower, int32_t centre, int32_t upper,
                                    int32_t side_offset_1, int32_t centre_offset_1, int32_t side_offset_2,
                                    int32_t centre_offset_2, uint8_t period, uint32_t *phase);

/* ---- Rate and range ---- */
/* Rate step: timing words, durations, rates and per-SPAD figures of a range entry; -15 without timing. */
TARNEK_API int8_t TARNEK_FCTN_00011(uint16_t pulse_width, uint16_t oscillator_frequency, uint32_t periods_elapsed,
                                    uint16_t spad_count, TARNEK_range_data *entry);
/* Range step: the low, peak and high phases of a range entry in millimetres. */
TARNEK_API void TARNEK_FCTN_00012(uint16_t gain, int16_t offset_mm, TARNEK_range_data *entry);

/* ---- Sigma estimation ---- */
/* Sums of the half_width bins before and after a bin, cyclic over the bin count, and the bin itself. */
TARNEK_API void TARNEK_FCTN_00013(uint8_t bin, uint8_t half_width, const TARNEK_histogram_bin_data *hist,
                                  int32_t *lower_out, int32_t *centre_out, int32_t *upper_out);
/* Sigma from window sums with crosstalk, as the generations estimate it; -15 and 0xFFFF if not computable. */
TARNEK_API int8_t TARNEK_FCTN_00014(uint8_t sigma_ref, int32_t lower, int32_t centre, int32_t upper,
                                    int32_t signal_lower, int32_t signal_upper, int32_t xtalk_centre,
                                    int32_t xtalk_lower, int32_t xtalk_upper, int32_t ambient,
                                    uint16_t oscillator_frequency, uint16_t *sigma_out);
/* Variant of TARNEK_FCTN_00014 that rounds every quotient and limits only the result. */
TARNEK_API int8_t TARNEK_FCTN_00045(uint8_t sigma_ref, int32_t lower, int32_t centre, int32_t upper,
                                    int32_t signal_lower, int32_t signal_upper, int32_t xtalk_centre,
                                    int32_t xtalk_lower, int32_t xtalk_upper, int32_t ambient,
                                    uint16_t oscillator_frequency, uint16_t *sigma_out);
/* Sigma of a finished range entry from its peak rate, also stored in the entry. */
TARNEK_API uint16_t TARNEK_FCTN_00042(uint8_t rate_factor, uint8_t rate_scale, uint8_t floor_term,
                                      TARNEK_range_data *entry);
/* Sigma of a finished range entry from its ambient rate, also stored in the entry. */
TARNEK_API uint16_t TARNEK_FCTN_00044(uint8_t signal_term, uint8_t ambient_factor, uint8_t floor_term,
                                      TARNEK_range_data *entry);
/* Root-sum-square of two values, 65535 when either is 65536 or more. */
TARNEK_API uint32_t TARNEK_FCTN_00043(uint32_t a, uint32_t b);
/* Index of the highest set bit of value, by halving the given width. */
TARNEK_API uint32_t TARNEK_FCTN_00046(uint64_t value, uint32_t width);

/* ---- Generations 3 and 4 and their pulse steps ---- */
/* Generation 3: ranges a histogram by pulses with difference-filter peaks, and its five DMAX values. */
TARNEK_API int8_t TARNEK_FCTN_00017(TARNEK_dmax_calibration_data *dmax_cal, TARNEK_dmax_config *dmax_cfg,
                                    TARNEK_post_process_config *config, const TARNEK_histogram_bin_data *hist,
                                    const TARNEK_histogram_bin_data *xtalk, TARNEK_pulse_work_data *work,
                                    TARNEK_dmax_work *dmax_work, TARNEK_range_results *results);
/* Generation 4: ranges a histogram by pulses with three-window peaks, and its five DMAX values. */
TARNEK_API int8_t TARNEK_FCTN_00033(TARNEK_dmax_calibration_data *dmax_cal, TARNEK_dmax_config *dmax_cfg,
                                    TARNEK_post_process_config *config, const TARNEK_histogram_bin_data *hist,
                                    const TARNEK_histogram_bin_data *xtalk, TARNEK_pulse_work_data *work,
                                    TARNEK_bin_window_data *data, TARNEK_dmax_work *dmax_work,
                                    TARNEK_range_results *results);
/* Initialises the pulse working record (all but the period, the thresholds and the pulse records). */
TARNEK_API void TARNEK_FCTN_00016(TARNEK_pulse_work_data *work);
/* Per-bin detection thresholds from the ambient (and crosstalk) level, and the flags of the bins above. */
TARNEK_API int8_t TARNEK_FCTN_00018(uint16_t gain, uint8_t sigma, int32_t min_threshold, uint8_t xtalk_on,
                                    const TARNEK_histogram_bin_data *hist,
                                    const TARNEK_histogram_bin_data *xtalk_hist, TARNEK_pulse_work_data *work);
/* Start bin of the circular pulse scan: the first empty bin followed by an above-threshold bin. */
TARNEK_API int8_t TARNEK_FCTN_00019(TARNEK_pulse_work_data *work);
/* Numbers the runs of above-threshold bins in scan order, eight at most. */
TARNEK_API int8_t TARNEK_FCTN_00020(TARNEK_pulse_work_data *work);
/* Records the boundaries of every numbered run in its pulse record. */
TARNEK_API int8_t TARNEK_FCTN_00021(TARNEK_pulse_work_data *work);
/* Ambient, total and signal events over the window of pulse i. */
TARNEK_API int8_t TARNEK_FCTN_00022(uint8_t i, const TARNEK_histogram_bin_data *hist,
                                    TARNEK_pulse_work_data *work);
/* Copy of src in which every bin of the period outside the window of pulse i holds value. */
TARNEK_API int8_t TARNEK_FCTN_00023(uint8_t i, const TARNEK_histogram_bin_data *src, TARNEK_pulse_work_data *work,
                                    int32_t value, TARNEK_histogram_bin_data *dst);
/* Difference-filter output over the window of pulse i. */
TARNEK_API int8_t TARNEK_FCTN_00024(uint8_t i, const TARNEK_histogram_bin_data *hist,
                                    TARNEK_pulse_work_data *work);
/* Last rising zero crossing of the filter output above min_step: the peak bin and phase of pulse i. */
TARNEK_API int8_t TARNEK_FCTN_00025(uint8_t i, uint16_t min_step, TARNEK_pulse_work_data *work);
/* Interpolated phase of a zero crossing between bin and the next one, within the period. */
TARNEK_API int8_t TARNEK_FCTN_00031(uint8_t bin, int32_t current, int32_t following, uint8_t period,
                                    uint32_t *out);
/* Initialises the per-bin three-window record. */
TARNEK_API void TARNEK_FCTN_00032(TARNEK_bin_window_data *data);
/* Lower, centre and upper sums and excesses of every bin of the window of pulse i. */
TARNEK_API int8_t TARNEK_FCTN_00034(uint8_t i, const TARNEK_histogram_bin_data *hist,
                                    TARNEK_pulse_work_data *work, TARNEK_bin_window_data *data);
/* Three-window peak bin and phase of pulse i (the second argument is not read). */
TARNEK_API int8_t TARNEK_FCTN_00035(uint8_t i, const void *unused, TARNEK_bin_window_data *data,
                                    TARNEK_pulse_work_data *work);
/* Sigma of a pulse around its peak bin from its pulse-only histograms; 0xFFFF if not computable. */
TARNEK_API int8_t TARNEK_FCTN_00026(uint8_t peak_bin, uint8_t sigma_ref, uint8_t period, uint8_t half_width,
                                    uint8_t xtalk_on, const TARNEK_histogram_bin_data *ambient_hist,
                                    const TARNEK_histogram_bin_data *signal_hist,
                                    const TARNEK_histogram_bin_data *xtalk_hist, uint16_t *out);
/* Low and high phase bounds of pulse i from its edge centroids, widened to enclose its peak. */
TARNEK_API int8_t TARNEK_FCTN_00027(uint8_t i, uint8_t clip, const TARNEK_histogram_bin_data *hist,
                                    TARNEK_pulse_work_data *work);
/* Event-weighted centroid phase of the positions first to last; 65535 without positive events. */
TARNEK_API int8_t TARNEK_FCTN_00030(int16_t first, int16_t last, uint8_t period, uint8_t clip,
                                    const TARNEK_histogram_bin_data *hist, uint32_t *out);
/* Orders the pulse records by signal events (order 2) or by peak phase. */
TARNEK_API int8_t TARNEK_FCTN_00028(uint8_t order, TARNEK_pulse_work_data *work);
/* Fills a range entry from a pulse, with its range status (19, 6 or 5). */
TARNEK_API void TARNEK_FCTN_00029(uint8_t index, uint8_t min_margin, uint8_t max_margin, uint16_t max_sigma,
                                  const TARNEK_histogram_bin_data *hist, const TARNEK_pulse_data *pulse,
                                  TARNEK_range_data *entry);

/* ---- Ambient DMAX ---- */
/* Ambient DMAX of one target reflectance, with its intermediate values in the working record. */
TARNEK_API int8_t TARNEK_FCTN_00001(uint16_t target_reflectance, const TARNEK_dmax_calibration_data *dmax_cal,
                                    const TARNEK_dmax_config *dmax_cfg, const TARNEK_histogram_bin_data *hist,
                                    TARNEK_dmax_work *dmax_work, int16_t *dmax_mm);
TARNEK_API int8_t TARNEK_hist_ambient_dmax(uint16_t target_reflectance,
                                           const TARNEK_dmax_calibration_data *dmax_cal,
                                           const TARNEK_dmax_config *dmax_cfg,
                                           const TARNEK_histogram_bin_data *hist, int16_t *dmax_mm);
/* DMAX distance formula: reference distance L x sqrt(S) over the root of x^2 = K x + T, rounded. */
TARNEK_API uint32_t TARNEK_FCTN_00002(uint32_t threshold, uint32_t signal, uint32_t distance, uint32_t noise_sigma);

/* ---- Crosstalk correction of the measured histogram ---- */
/* Merges the repeated bin groups of a measured histogram into one averaged group per sequence code. */
TARNEK_API int8_t TARNEK_FCTN_00039(const TARNEK_histogram_bin_data *measured, TARNEK_histogram_bin_data *merged);
/* Whole-bin offset that aligns other to ref by their zero distance phases. */
TARNEK_API int32_t TARNEK_FCTN_00038(const TARNEK_histogram_bin_data *ref, const TARNEK_histogram_bin_data *other);
/* Crosstalk rate of the plane model over the region of interest (the sixth argument is not read). */
TARNEK_API int8_t TARNEK_FCTN_00040(uint32_t plane_offset, int16_t x_gradient, int16_t y_gradient, int8_t x_offset,
                                    int8_t y_offset, uint16_t unused, uint8_t roi_centre_spad, uint8_t roi_size,
                                    int32_t *xtalk_rate);
/* Expected crosstalk histogram: the shape scaled to the crosstalk rate of the measurement. */
TARNEK_API int8_t TARNEK_FCTN_00041(const TARNEK_histogram_bin_data *merged, const TARNEK_xtalk_bin_data *shape,
                                    uint32_t xtalk_rate, TARNEK_histogram_bin_data *expected);
/* Subtracts a crosstalk histogram bin by bin from start_bin on, each bin stopping at 0. */
TARNEK_API int8_t TARNEK_FCTN_00055(TARNEK_histogram_bin_data *hist, const TARNEK_histogram_bin_data *xtalk,
                                    uint8_t start_bin);
/* One-shot crosstalk correction: rate over the region, scaled shape, subtracted after the ambient bins. */
TARNEK_API int8_t TARNEK_FCTN_00054(const TARNEK_xtalk_plane_params *plane, const TARNEK_roi_params *roi,
                                    const TARNEK_xtalk_bin_data *shape, const TARNEK_histogram_bin_data *measured,
                                    TARNEK_histogram_bin_data *corrected, TARNEK_histogram_bin_data *xtalk);

/* ---- Crosstalk calibration ---- */
TARNEK_API int8_t TARNEK_xtalk_calibration_process_data(const TARNEK_xtalk_calibration_input *input,
                                                        TARNEK_xtalk_bin_data *shape,
                                                        TARNEK_xtalk_plane_model *plane);
/* Crosstalk calibration: sample rates and the two plane gradients. */
TARNEK_API int8_t TARNEK_FCTN_00047(const TARNEK_xtalk_calibration_input *input, TARNEK_xtalk_calibration_work *work,
                                    int16_t *x_gradient, int16_t *y_gradient);
/* Crosstalk calibration: the plane offset from the centre sample. */
TARNEK_API int8_t TARNEK_FCTN_00048(const TARNEK_xtalk_rate_sample *sample, TARNEK_xtalk_calibration_work *work,
                                    uint32_t *plane_offset);
/* Crosstalk calibration: ambient removal, noise threshold, window and shape of a histogram. */
TARNEK_API int8_t TARNEK_FCTN_00049(TARNEK_histogram_bin_data *hist, TARNEK_xtalk_calibration_work *work,
                                    const TARNEK_xtalk_rate_sample *sample, uint8_t window_start_bin,
                                    uint8_t window_end_bin, TARNEK_xtalk_bin_data *shape);
/* Subtracts a value from every bin of a histogram, without a clamp. */
TARNEK_API void TARNEK_FCTN_00037(TARNEK_histogram_bin_data *hist, int32_t value);
/* Noise threshold: factor times the square root of the ambient (taken as at least 1). */
TARNEK_API int8_t TARNEK_FCTN_00051(uint8_t factor, int32_t ambient, int32_t *threshold);
/* Crosstalk calibration: ambient bins removed, the window rotated into place and applied with a threshold. */
TARNEK_API int8_t TARNEK_FCTN_00052(TARNEK_histogram_bin_data *hist, int32_t threshold, uint8_t window_start_bin,
                                    uint8_t window_end_bin);
/* Crosstalk calibration: the 12-bin shape of a processed histogram. */
TARNEK_API int8_t TARNEK_FCTN_00053(const TARNEK_histogram_bin_data *hist, const TARNEK_xtalk_rate_sample *sample,
                                    TARNEK_xtalk_calibration_work *work, TARNEK_xtalk_bin_data *shape);

/* ---- Dual-reflectance crosstalk samples ---- */
TARNEK_API int8_t TARNEK_generate_dual_reflectance_xtalk_samples(TARNEK_dual_reflectance_histograms *histograms,
                                                                 uint16_t value, uint8_t subtract_direction,
                                                                 void *output);
/* One dual-reflectance pair: optional ambient removal, then one histogram subtracted from the other. */
TARNEK_API int8_t TARNEK_FCTN_00050(TARNEK_histogram_bin_data *hist_a, TARNEK_histogram_bin_data *hist_b,
                                    const void *unused, uint8_t remove_ambient, uint8_t subtract_direction);

#ifdef __cplusplus
}
#endif

#endif /* TARNEK_DRIVER_H */
