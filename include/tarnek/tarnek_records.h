/* Wire records exchanged with the kernel driver: histogram, configuration, results, DMAX, crosstalk. */
#ifndef TARNEK_RECORDS_H
#define TARNEK_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* A C compiler must accept _Static_assert, which is standard from C11 on, while C++ uses its own
   keyword. Both forms are resolved at compile time and add no code. */
#define TARNEK_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define TARNEK_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Checks one field's offset; every record below is pinned byte by byte. */
#define TARNEK_CHECK_OFFSET(type, field, offset) \
    TARNEK_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " offset")
/* The size check catches what offset checks miss, such as trailing padding or a longer last field.
   In TARNEK_range_data the last checked field sits at byte 74, so a longer reserved_75 would pass
   the offset checks of that record and fail here. The type name is turned into text, so a failed
   build names the record. */
#define TARNEK_CHECK_SIZE(type, size) TARNEK_STATIC_ASSERT(sizeof(type) == (size), #type " size")

/* An int32_t array of this length takes 96 bytes, so the histogram bins fill bytes 24 to 119.
   Changing the number moves the later fields and breaks the pinned offsets, which makes it part of
   the wire format and not a tuning value. A valid index is 0 to 23. */
#define TARNEK_HIST_BINS 24
/* Sizes two byte arrays, at bytes 12 to 17 and 18 to 23 of the histogram. Their 12 bytes together
   bring bin_data to byte 24, a multiple of 4, without padding. */
#define TARNEK_GROUPS 6
/* A crosstalk shape has room for 12 bins and a histogram for 24, so an index that is valid for a
   histogram can run past the end of a shape. */
#define TARNEK_SHAPE_BINS 12
/* Four entries of 76 bytes take 304 bytes, so they fill bytes 20 to 323 of the results and the
   monitor entry follows at 324. */
#define TARNEK_MAX_ENTRIES 4
#define TARNEK_DMAX_REFLECTANCES 5
/* Five samples of 36 bytes take 180 bytes, which is why the samples of the calibration input start
   at byte 8 and end before byte 188. */
#define TARNEK_XTALK_SAMPLES 5
/* Five histograms of 172 bytes take 860 bytes, so the second set starts at 536 + 860 = 1396 and
   the record ends at 2256. */
#define TARNEK_DUAL_PAIRS 5

#ifdef __cplusplus
extern "C" {
#endif

/* One photon-arrival histogram with its bin layout, timing, phase references and ambient estimate. */
typedef struct TARNEK_histogram_bin_data {
    uint8_t header_0;                      /* carried, copied to the results */
    uint8_t header_1;                      /* carried, copied to the results */
    uint8_t header_2;                      /* carried, copied to the results and the shape */
    uint8_t reserved_3;                    /* padding */
    uint32_t header_word;                  /* carried, never interpreted */
    uint8_t first_bin;                     /* bin index: first bin the window filters process */
    uint8_t bin_capacity;                  /* bins: slots of bin_data in use, at most 24 */
    uint8_t bin_count;                     /* bins: valid bins from bin_data[0] */
    uint8_t ambient_bin_count;             /* bins: leading bins of ambient light only */
    uint8_t group_code[TARNEK_GROUPS];     /* per 4 bins: code 0 to 15 (7, 15 ambient), 16 empty */
    uint8_t group_repeats[TARNEK_GROUPS];  /* per group: repeats merged into it, 0 for an empty group */
    int32_t bin_data[TARNEK_HIST_BINS];    /* events per bin */
    uint8_t spare[3];                      /* carried, never read */
    uint8_t header_3;                      /* carried, copied to the results */
    uint16_t spad_count;                   /* SPADs, 8 fractional bits (256 = 1 SPAD) */
    uint16_t reference_phase;              /* phase, 1/2048 bin */
    uint8_t phase_start_bin;               /* bins, added to the zero distance phase (x 2048) */
    uint8_t reference_start_bin;           /* bins, subtracted from the zero distance phase (x 2048) */
    uint16_t pulse_width;                  /* 1/16 bin */
    uint8_t vcsel_period;                  /* period code c: 2c + 2 bins */
    uint8_t reserved_133;                  /* padding */
    uint16_t oscillator_frequency;         /* oscillator word: PLL period = 2^30 / it */
    uint32_t periods_elapsed;              /* periods accumulated, minus 1 */
    uint32_t measurement_duration;         /* duration that turns a per-SPAD crosstalk rate into counts */
    uint32_t spare_word;                   /* carried, never read */
    int32_t min_bin_value;                 /* events: smallest valid bin */
    int32_t max_bin_value;                 /* events: largest valid bin */
    uint16_t zero_distance_phase;          /* phase, 1/2048 bin, 0 to period x 2048 - 1 */
    uint8_t ambient_bins_used;             /* bins averaged into the ambient estimate */
    uint8_t reserved_159;                  /* padding */
    int32_t ambient_sum;                   /* events: sum of the bins averaged */
    int32_t ambient_per_bin;               /* events per bin: the ambient estimate */
    uint8_t roi_centre_spad;               /* SPAD number of the region centre (row and column 0 to 15) */
    uint8_t roi_size;                      /* high nibble width - 1 (columns), low nibble height - 1 (rows) */
    uint8_t reserved_170[2];               /* padding */
} TARNEK_histogram_bin_data;

/* This record is embedded in the crosstalk argument, the calibration input and work records, the
   dual reflectance set and the pulse work record. A change of its size therefore moves fields in
   all of them and trips their checks as well. */
TARNEK_CHECK_SIZE(TARNEK_histogram_bin_data, 172);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, header_0, 0);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, header_1, 1);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, header_2, 2);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, header_word, 4);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, first_bin, 8);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, bin_capacity, 9);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, bin_count, 10);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, ambient_bin_count, 11);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, group_code, 12);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, group_repeats, 18);
/* Byte 24 is the end of the group arrays: 12 + 6 + 6. */
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, bin_data, 24);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, spare, 120);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, header_3, 123);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, spad_count, 124);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, reference_phase, 126);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, phase_start_bin, 128);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, reference_start_bin, 129);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, pulse_width, 130);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, vcsel_period, 132);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, oscillator_frequency, 134);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, periods_elapsed, 136);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, measurement_duration, 140);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, spare_word, 144);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, min_bin_value, 148);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, max_bin_value, 152);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, zero_distance_phase, 156);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, ambient_bins_used, 158);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, ambient_sum, 160);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, ambient_per_bin, 164);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, roi_centre_spad, 168);
TARNEK_CHECK_OFFSET(TARNEK_histogram_bin_data, roi_size, 169);

/* Configuration of one post-processing run: generation, thresholds, limits, crosstalk plane, monitor. */
typedef struct TARNEK_post_process_config {
    uint8_t algo_generation;                     /* generation 2, 3 or 4; any other value fails with -4 */
    uint8_t target_order;                        /* 2: largest signal first; else nearest first */
    uint8_t gen2_detect_half_width;              /* bins: half width of the detection windows (generation 2) */
    uint8_t gen2_range_half_width;               /* bins: half width of the ranging windows (generation 2) */
    uint8_t ambient_estimation_mode;             /* 2: from the bins below a threshold; else from the ambient bins */
    uint8_t ambient_threshold_sigma;             /* multiplier, 4 fractional bits (16 = 1.0); mode 2 only */
    uint8_t signal_threshold_sigma;              /* multiplier, 4 fractional bits (16 = 1.0) */
    uint8_t reserved_7;                          /* reserved */
    uint16_t threshold_ambient_gain;             /* gain, 12 fractional bits (4096 = 1.0) */
    uint8_t reserved_10[2];                      /* reserved */
    int32_t min_signal_threshold;                /* events: lower bound of every per-bin threshold */
    uint16_t zero_crossing_min_step;             /* filter output units: rise across the peak crossing (generation 3) */
    uint8_t reserved_18[2];                      /* reserved */
    int32_t min_signal_events;                   /* events: a target needs more signal than this */
    uint8_t sigma_estimator_ref;                 /* sigma reference term: (it x 128)^2 joins the variance */
    uint8_t reserved_25;                         /* reserved */
    uint16_t max_sigma;                          /* sigma limit: x 32 for generations 3 and 4, as is for generation 2 */
    int16_t range_offset_mm;                     /* mm */
    uint16_t range_gain;                         /* range gain, 13 fractional bits (8192 = 1.0) */
    uint8_t min_phase_margin;                    /* 1/8 bin (x 256 phase units) below the zero distance phase */
    uint8_t max_phase_margin;                    /* 1/8 bin (x 256 phase units) above the zero distance phase */
    uint8_t reserved_34[6];                      /* reserved */
    uint8_t xtalk_compensation_enable;           /* non-zero: compensation on; the pass number while processing */
    uint8_t reserved_41[3];                      /* reserved */
    uint32_t xtalk_plane_offset;                 /* crosstalk rate at the array centre / 4 */
    int16_t xtalk_plane_x_gradient;              /* crosstalk rate per SPAD column */
    int16_t xtalk_plane_y_gradient;              /* crosstalk rate per SPAD row */
    int16_t xtalk_monitor_min_range_mm;          /* mm, exclusive */
    int16_t xtalk_monitor_max_range_mm;          /* mm, exclusive */
    uint16_t xtalk_monitor_max_signal_per_spad;  /* signal events per SPAD / 16, exclusive */
    uint16_t xtalk_monitor_max_sigma;            /* sigma / 32, exclusive */
    uint8_t reserved_60[2];                      /* reserved */
    uint16_t xtalk_monitor_max_range_spread_mm;  /* mm: high range - low range, exclusive */
} TARNEK_post_process_config;

TARNEK_CHECK_SIZE(TARNEK_post_process_config, 64);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, algo_generation, 0);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, target_order, 1);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, gen2_detect_half_width, 2);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, gen2_range_half_width, 3);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, ambient_estimation_mode, 4);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, ambient_threshold_sigma, 5);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, signal_threshold_sigma, 6);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, threshold_ambient_gain, 8);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, min_signal_threshold, 12);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, zero_crossing_min_step, 16);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, min_signal_events, 20);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, sigma_estimator_ref, 24);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, max_sigma, 26);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, range_offset_mm, 28);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, range_gain, 30);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, min_phase_margin, 32);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, max_phase_margin, 33);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, xtalk_compensation_enable, 40);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, xtalk_plane_offset, 44);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, xtalk_plane_x_gradient, 48);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, xtalk_plane_y_gradient, 50);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, xtalk_monitor_min_range_mm, 52);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, xtalk_monitor_max_range_mm, 54);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, xtalk_monitor_max_signal_per_spad, 56);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, xtalk_monitor_max_sigma, 58);
TARNEK_CHECK_OFFSET(TARNEK_post_process_config, xtalk_monitor_max_range_spread_mm, 62);

/* range_status of a reported target: what generations 3 and 4 (valid, sigma above max_sigma x 32, peak
 * phase outside the phase margins) and generation 2 write, and the preset of the crosstalk monitor. */
#define TARNEK_RANGE_STATUS_VALID 19u
#define TARNEK_RANGE_STATUS_SIGMA_ABOVE_LIMIT 6u
#define TARNEK_RANGE_STATUS_PHASE_OUTSIDE_MARGINS 5u
#define TARNEK_RANGE_STATUS_GENERATION_2 9u
#define TARNEK_RANGE_STATUS_MONITOR_PRESET 0u

/* One reported target: bins, event counts, durations, rates, sigma, phases, ranges and status. */
typedef struct TARNEK_range_data {
    uint8_t target_index;             /* index in entries, 0 to 3 */
    uint8_t reserved_1[3];            /* reserved */
    uint32_t reserved_4;              /* written 0 */
    uint8_t start_bin;                /* bin, unwrapped: last below threshold before the pulse */
    uint8_t first_above_bin;          /* bin, unwrapped: first above threshold */
    uint8_t peak_bin;                 /* bin, unwrapped: where the peak was found */
    uint8_t last_above_bin;           /* bin, unwrapped: last above threshold */
    uint8_t end_bin;                  /* bin, unwrapped: first below threshold after the pulse */
    uint8_t above_bin_count;          /* bins above threshold */
    uint16_t peak_width;              /* 1/16 bin: the histogram's pulse_width */
    uint8_t window_bins;              /* bins of the pulse window */
    uint8_t reserved_17;              /* reserved */
    uint16_t oscillator_frequency;    /* oscillator word, as in the histogram */
    uint16_t zero_distance_phase;     /* phase, 1/2048 bin */
    uint16_t spad_count;              /* SPADs, 8 fractional bits (256 = 1 SPAD) */
    uint32_t period_count;            /* periods accumulated, minus 1 */
    uint32_t peak_duration;           /* duration over peak_width */
    uint32_t window_duration;         /* duration over window_bins x 16 */
    int32_t ambient_events;           /* events over the window */
    int32_t total_events;             /* events over the window */
    int32_t signal_events;            /* events: total - ambient */
    uint16_t peak_signal_rate;        /* events per duration, 7 fractional bits, at most 65535 */
    uint16_t window_signal_rate;      /* events per duration, 7 fractional bits, at most 65535 */
    uint16_t ambient_rate;            /* events per duration, 7 fractional bits, at most 65535 */
    uint16_t total_rate_per_spad;     /* rate per SPAD, 6 more fractional bits, at most 65535 */
    uint32_t signal_events_per_spad;  /* signal events per SPAD per duration */
    uint16_t sigma;                   /* sigma estimate, 1/32 mm; 0xFFFF none */
    uint16_t low_phase;               /* phase, 1/2048 bin */
    uint16_t peak_phase;              /* phase, 1/2048 bin, within one period */
    uint16_t high_phase;              /* phase, 1/2048 bin */
    int16_t low_range_mm;             /* mm */
    int16_t peak_range_mm;            /* mm */
    int16_t high_range_mm;            /* mm */
    uint8_t range_status;             /* TARNEK_RANGE_STATUS_* */
    uint8_t reserved_75;              /* reserved */
} TARNEK_range_data;

TARNEK_CHECK_SIZE(TARNEK_range_data, 76);
TARNEK_CHECK_OFFSET(TARNEK_range_data, target_index, 0);
TARNEK_CHECK_OFFSET(TARNEK_range_data, reserved_4, 4);
TARNEK_CHECK_OFFSET(TARNEK_range_data, start_bin, 8);
TARNEK_CHECK_OFFSET(TARNEK_range_data, first_above_bin, 9);
TARNEK_CHECK_OFFSET(TARNEK_range_data, peak_bin, 10);
TARNEK_CHECK_OFFSET(TARNEK_range_data, last_above_bin, 11);
TARNEK_CHECK_OFFSET(TARNEK_range_data, end_bin, 12);
TARNEK_CHECK_OFFSET(TARNEK_range_data, above_bin_count, 13);
TARNEK_CHECK_OFFSET(TARNEK_range_data, peak_width, 14);
TARNEK_CHECK_OFFSET(TARNEK_range_data, window_bins, 16);
TARNEK_CHECK_OFFSET(TARNEK_range_data, oscillator_frequency, 18);
TARNEK_CHECK_OFFSET(TARNEK_range_data, zero_distance_phase, 20);
TARNEK_CHECK_OFFSET(TARNEK_range_data, spad_count, 22);
TARNEK_CHECK_OFFSET(TARNEK_range_data, period_count, 24);
TARNEK_CHECK_OFFSET(TARNEK_range_data, peak_duration, 28);
TARNEK_CHECK_OFFSET(TARNEK_range_data, window_duration, 32);
TARNEK_CHECK_OFFSET(TARNEK_range_data, ambient_events, 36);
TARNEK_CHECK_OFFSET(TARNEK_range_data, total_events, 40);
TARNEK_CHECK_OFFSET(TARNEK_range_data, signal_events, 44);
TARNEK_CHECK_OFFSET(TARNEK_range_data, peak_signal_rate, 48);
TARNEK_CHECK_OFFSET(TARNEK_range_data, window_signal_rate, 50);
TARNEK_CHECK_OFFSET(TARNEK_range_data, ambient_rate, 52);
TARNEK_CHECK_OFFSET(TARNEK_range_data, total_rate_per_spad, 54);
TARNEK_CHECK_OFFSET(TARNEK_range_data, signal_events_per_spad, 56);
TARNEK_CHECK_OFFSET(TARNEK_range_data, sigma, 60);
TARNEK_CHECK_OFFSET(TARNEK_range_data, low_phase, 62);
TARNEK_CHECK_OFFSET(TARNEK_range_data, peak_phase, 64);
TARNEK_CHECK_OFFSET(TARNEK_range_data, high_phase, 66);
TARNEK_CHECK_OFFSET(TARNEK_range_data, low_range_mm, 68);
TARNEK_CHECK_OFFSET(TARNEK_range_data, peak_range_mm, 70);
TARNEK_CHECK_OFFSET(TARNEK_range_data, high_range_mm, 72);
TARNEK_CHECK_OFFSET(TARNEK_range_data, range_status, 74);

/* The output of one post-processing run; bytes 400 to 415 are reserved and never written. */
typedef struct TARNEK_range_results {
    uint8_t hist_byte_0;                             /* the histogram's header_0 */
    uint8_t hist_byte_1;                             /* the histogram's header_1 */
    uint8_t hist_byte_2;                             /* the histogram's header_2 */
    uint8_t hist_byte_123;                           /* the histogram's header_3 */
    int16_t ambient_dmax[TARNEK_DMAX_REFLECTANCES];  /* mm, per dmax_reflectance (generations 3 and 4) */
    uint16_t reserved_14;                            /* written 0 by generations 3 and 4 */
    uint8_t reserved_16;                             /* reserved */
    uint8_t entry_capacity;                          /* entries: always 4 */
    uint8_t entry_count;                             /* valid entries, 0 to 4 */
    uint8_t reserved_19;                             /* reserved */
    TARNEK_range_data entries[TARNEK_MAX_ENTRIES];   /* the targets, in reporting order */
    TARNEK_range_data xtalk_monitor;                 /* the crosstalk-monitor entry */
    uint8_t reserved_400[16];                        /* reserved, never written */
} TARNEK_range_results;

TARNEK_CHECK_SIZE(TARNEK_range_results, 416);
TARNEK_CHECK_OFFSET(TARNEK_range_results, hist_byte_0, 0);
TARNEK_CHECK_OFFSET(TARNEK_range_results, hist_byte_1, 1);
TARNEK_CHECK_OFFSET(TARNEK_range_results, hist_byte_2, 2);
TARNEK_CHECK_OFFSET(TARNEK_range_results, hist_byte_123, 3);
TARNEK_CHECK_OFFSET(TARNEK_range_results, ambient_dmax, 4);
TARNEK_CHECK_OFFSET(TARNEK_range_results, reserved_14, 14);
TARNEK_CHECK_OFFSET(TARNEK_range_results, entry_capacity, 17);
TARNEK_CHECK_OFFSET(TARNEK_range_results, entry_count, 18);
TARNEK_CHECK_OFFSET(TARNEK_range_results, entries, 20);
TARNEK_CHECK_OFFSET(TARNEK_range_results, xtalk_monitor, 324);
TARNEK_CHECK_OFFSET(TARNEK_range_results, reserved_400, 400);

/* Reference measurement on a known target; the library reads bytes 0 to 9 only. */
typedef struct TARNEK_dmax_calibration_data {
    uint16_t ref_spad_count;   /* SPADs, 8 fractional bits; 0: no calibration */
    uint16_t ref_signal_rate;  /* signal rate on the reference target, 7 fractional bits */
    uint16_t ref_distance_mm;  /* mm */
    uint16_t ref_reflectance;  /* reflectance, in the unit of the target reflectances */
    uint16_t signal_scale;     /* factor, 8 fractional bits (256 = 1.0) */
} TARNEK_dmax_calibration_data;

TARNEK_CHECK_SIZE(TARNEK_dmax_calibration_data, 10);
TARNEK_CHECK_OFFSET(TARNEK_dmax_calibration_data, ref_spad_count, 0);
TARNEK_CHECK_OFFSET(TARNEK_dmax_calibration_data, ref_signal_rate, 2);
TARNEK_CHECK_OFFSET(TARNEK_dmax_calibration_data, ref_distance_mm, 4);
TARNEK_CHECK_OFFSET(TARNEK_dmax_calibration_data, ref_reflectance, 6);
TARNEK_CHECK_OFFSET(TARNEK_dmax_calibration_data, signal_scale, 8);

/* Detection thresholds and target reflectances of the DMAX; the library reads bytes 0, 1 and 4 to 25. */
typedef struct TARNEK_dmax_config {
    uint8_t signal_noise_sigma;                           /* multiplier, 4 fractional bits (16 = 1.0) */
    uint8_t signal_threshold_sigma;                       /* multiplier, 4 fractional bits (16 = 1.0) */
    uint8_t reserved_2[2];                                /* not read */
    uint32_t min_total_events;                            /* events: signal plus ambient in a detectable bin */
    uint32_t min_pulse_events;                            /* events: signal over the pulse width */
    uint16_t dmax_reflectance[TARNEK_DMAX_REFLECTANCES];  /* reflectances of the five ambient_dmax results */
    uint16_t dmax_spad_count;                             /* SPADs, 8 fractional bits */
    uint16_t ambient_rate_limit;                          /* ambient limit on the SPAD count */
    uint8_t reserved_26[2];                               /* not read */
} TARNEK_dmax_config;

/* Bytes of each DMAX record that the library reads; the rest belongs to the kernel driver. */
#define TARNEK_DMAX_CALIBRATION_USED_BYTES 10u
/* Smaller than sizeof(TARNEK_dmax_config), which is 28, so a length check against this constant
   accepts a record without its two tail bytes. A copy of sizeof bytes from such a buffer would
   read past its end. */
#define TARNEK_DMAX_CONFIG_USED_BYTES 26u

TARNEK_CHECK_SIZE(TARNEK_dmax_config, 28);
TARNEK_CHECK_OFFSET(TARNEK_dmax_config, signal_noise_sigma, 0);
TARNEK_CHECK_OFFSET(TARNEK_dmax_config, signal_threshold_sigma, 1);
TARNEK_CHECK_OFFSET(TARNEK_dmax_config, min_total_events, 4);
TARNEK_CHECK_OFFSET(TARNEK_dmax_config, min_pulse_events, 8);
TARNEK_CHECK_OFFSET(TARNEK_dmax_config, dmax_reflectance, 12);
TARNEK_CHECK_OFFSET(TARNEK_dmax_config, dmax_spad_count, 22);
TARNEK_CHECK_OFFSET(TARNEK_dmax_config, ambient_rate_limit, 24);

/* The normalised 12-bin crosstalk shape with the histogram metadata needed to align it. */
typedef struct TARNEK_xtalk_bin_data {
    uint8_t header_2;                      /* copied from the histogram */
    uint8_t reserved_1[3];                 /* padding */
    uint32_t header_word;                  /* copied from the histogram */
    uint8_t first_bin;                     /* bin index, copied from the histogram */
    uint8_t bin_capacity;                  /* bins, copied from the histogram */
    uint8_t bin_count;                     /* valid entries of bin_data, at most 12 */
    uint8_t reserved_11;                   /* padding */
    uint32_t bin_data[TARNEK_SHAPE_BINS];  /* shape, 1/1024 of the normalising count */
    uint16_t reference_phase;              /* phase, 1/2048 bin, copied from the histogram */
    uint8_t phase_start_bin;               /* bins, copied from the histogram */
    uint8_t reference_start_bin;           /* bins, copied from the histogram */
    uint16_t pulse_width;                  /* 1/16 bin, copied from the histogram */
    uint16_t oscillator_frequency;         /* oscillator word, copied from the histogram */
    uint16_t zero_distance_phase;          /* phase, 1/2048 bin, after the calibration's rotation */
    uint8_t reserved_70[2];                /* padding */
} TARNEK_xtalk_bin_data;

TARNEK_CHECK_SIZE(TARNEK_xtalk_bin_data, 72);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_bin_data, header_2, 0);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_bin_data, header_word, 4);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_bin_data, first_bin, 8);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_bin_data, bin_capacity, 9);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_bin_data, bin_count, 10);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_bin_data, bin_data, 12);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_bin_data, reference_phase, 60);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_bin_data, phase_start_bin, 62);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_bin_data, reference_start_bin, 63);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_bin_data, pulse_width, 64);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_bin_data, oscillator_frequency, 66);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_bin_data, zero_distance_phase, 68);

/* The crosstalk argument of a histogram-processing request: the shape, then the expected crosstalk
 * histogram that the processing rebuilds on every call. */
typedef struct TARNEK_xtalk_argument {
    TARNEK_xtalk_bin_data shape;          /* the calibrated shape */
    TARNEK_histogram_bin_data histogram;  /* the expected crosstalk histogram, rebuilt on every call */
} TARNEK_xtalk_argument;

TARNEK_CHECK_SIZE(TARNEK_xtalk_argument, 244);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_argument, histogram, 72);

/* One crosstalk rate sample of the calibration input; only valid, rate and normalising_count are read.
 * The rate is signed for samples 0 to 3 and unsigned for sample 4. */
typedef struct TARNEK_xtalk_rate_sample {
    uint8_t valid;              /* non-zero: the sample holds a measurement */
    uint8_t reserved_1[7];      /* not read */
    uint32_t rate;              /* crosstalk rate: signed in samples 0 to 3, unsigned in sample 4 */
    uint8_t reserved_12[4];     /* not read */
    int32_t normalising_count;  /* events: divisor of the shape (sample 4 only), positive */
    uint8_t reserved_20[16];    /* not read */
} TARNEK_xtalk_rate_sample;

TARNEK_CHECK_SIZE(TARNEK_xtalk_rate_sample, 36);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_rate_sample, valid, 0);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_rate_sample, rate, 8);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_rate_sample, normalising_count, 16);

/* Input of the crosstalk calibration. */
typedef struct TARNEK_xtalk_calibration_input {
    uint8_t reserved_0[8];                                   /* not read */
    TARNEK_xtalk_rate_sample samples[TARNEK_XTALK_SAMPLES];  /* 0, 1: x; 2, 3: y; 4: offset, divisor */
    uint8_t reserved_188[172];                               /* not read */
    TARNEK_histogram_bin_data histogram;                     /* the crosstalk measurement */
    uint8_t window_start_bin;                                /* bin, modulo the bin count: first */
    uint8_t window_end_bin;                                  /* bin, modulo the bin count: last, inclusive */
    uint8_t reserved_534[2];                                 /* padding */
} TARNEK_xtalk_calibration_input;

TARNEK_CHECK_SIZE(TARNEK_xtalk_calibration_input, 536);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_calibration_input, samples, 8);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_calibration_input, reserved_188, 188);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_calibration_input, histogram, 360);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_calibration_input, window_start_bin, 532);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_calibration_input, window_end_bin, 533);

/* The crosstalk rate as a plane over the SPAD array: centre rate / 4 and per-column, per-row gradients. */
typedef struct TARNEK_xtalk_plane_model {
    uint32_t plane_offset;  /* crosstalk rate at the array centre / 4, 0 to 0x3FFFF */
    int16_t x_gradient;     /* crosstalk rate per SPAD column, -32767 to 32767 */
    int16_t y_gradient;     /* crosstalk rate per SPAD row, -32767 to 32767 */
} TARNEK_xtalk_plane_model;

TARNEK_CHECK_SIZE(TARNEK_xtalk_plane_model, 8);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_plane_model, plane_offset, 0);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_plane_model, x_gradient, 4);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_plane_model, y_gradient, 6);

/* Working record of the calibration steps. */
typedef struct TARNEK_xtalk_calibration_work {
    int32_t sample_rate[4];                         /* crosstalk rate of samples 0 to 3, 0 where not valid */
    int16_t x_gradient;                             /* crosstalk rate per SPAD column */
    int16_t y_gradient;                             /* crosstalk rate per SPAD row */
    TARNEK_histogram_bin_data raw_histogram;        /* the calibration histogram as received */
    TARNEK_histogram_bin_data processed_histogram;  /* after ambient removal, rotation and windowing */
    uint32_t offset_rate;                           /* sample 4's crosstalk rate / 4, 0 when not valid */
    uint32_t shape_bins[TARNEK_SHAPE_BINS];         /* shape written, 1/1024 of the normalising count */
} TARNEK_xtalk_calibration_work;

/* The size equals that of TARNEK_range_results, also 416, so a size check alone cannot tell a
   mixed-up pointer between the two. */
TARNEK_CHECK_SIZE(TARNEK_xtalk_calibration_work, 416);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_calibration_work, sample_rate, 0);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_calibration_work, x_gradient, 16);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_calibration_work, y_gradient, 18);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_calibration_work, raw_histogram, 20);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_calibration_work, processed_histogram, 192);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_calibration_work, offset_rate, 364);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_calibration_work, shape_bins, 368);

/* Two sets of five histograms, paired by index, taken on targets of two reflectances. */
typedef struct TARNEK_dual_reflectance_histograms {
    uint8_t reserved_0[536];                                    /* not read */
    TARNEK_histogram_bin_data histograms_a[TARNEK_DUAL_PAIRS];  /* set A, paired by index with set B */
    TARNEK_histogram_bin_data histograms_b[TARNEK_DUAL_PAIRS];  /* set B */
} TARNEK_dual_reflectance_histograms;

TARNEK_CHECK_SIZE(TARNEK_dual_reflectance_histograms, 2256);
TARNEK_CHECK_OFFSET(TARNEK_dual_reflectance_histograms, histograms_a, 536);
TARNEK_CHECK_OFFSET(TARNEK_dual_reflectance_histograms, histograms_b, 1396);

/* Plane parameters of the one-shot crosstalk correction. */
typedef struct TARNEK_xtalk_plane_params {
    uint8_t reserved_0[10];  /* not read */
    uint16_t plane_offset;   /* crosstalk rate at the array centre / 4, 16 bits */
    int16_t x_gradient;      /* crosstalk rate per SPAD column */
    int16_t y_gradient;      /* crosstalk rate per SPAD row */
} TARNEK_xtalk_plane_params;

TARNEK_CHECK_SIZE(TARNEK_xtalk_plane_params, 16);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_plane_params, plane_offset, 10);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_plane_params, x_gradient, 12);
TARNEK_CHECK_OFFSET(TARNEK_xtalk_plane_params, y_gradient, 14);

/* Region-of-interest parameters of the one-shot crosstalk correction. */
typedef struct TARNEK_roi_params {
    uint8_t reserved_0[15];   /* not read */
    uint8_t roi_centre_spad;  /* SPAD number of the region centre */
    uint8_t roi_size;         /* high nibble width - 1 (columns), low nibble height - 1 (rows) */
} TARNEK_roi_params;

TARNEK_CHECK_SIZE(TARNEK_roi_params, 17);
TARNEK_CHECK_OFFSET(TARNEK_roi_params, roi_centre_spad, 15);
TARNEK_CHECK_OFFSET(TARNEK_roi_params, roi_size, 16);

#ifdef __cplusplus
}
#endif

#endif /* TARNEK_RECORDS_H */
