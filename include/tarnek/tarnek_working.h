/* Working records of the ranging algorithms: window sums, candidates, pulses, bin windows, DMAX work. */
#ifndef TARNEK_WORKING_H
#define TARNEK_WORKING_H

#include "tarnek_records.h"

/* Eight pulses of 36 bytes take 288 bytes, which puts hist of the work record at 380 + 288 = 668.
   Raising the limit moves all five histograms there. */
#define TARNEK_MAX_PULSES 8

#ifdef __cplusplus
extern "C" {
#endif

/* Window sums of one histogram for one half width h (windows of 2h + 1 bins). */
typedef struct TARNEK_window_sums {
    uint8_t first_bin;                          /* bin index, from the histogram */
    uint8_t bin_capacity;                       /* bins, from the histogram */
    uint8_t bin_count;                          /* bins, from the histogram */
    uint8_t reserved_3;                         /* padding */
    uint16_t oscillator_frequency;              /* oscillator word, from the histogram */
    uint8_t vcsel_period;                       /* period code, from the histogram */
    uint8_t window_width;                       /* bins: 2h + 1, modulo 256 */
    int32_t ambient_per_bin;                    /* events per bin, from the histogram */
    int32_t ambient_per_window;                 /* events: ambient_per_bin x window_width */
    int32_t lower_sum[TARNEK_HIST_BINS];        /* events per bin i: the h bins before it, cyclic */
    int32_t centre[TARNEK_HIST_BINS];           /* events per bin i: the bin itself */
    int32_t upper_sum[TARNEK_HIST_BINS];        /* events per bin i: the h bins after it, cyclic */
    int32_t window_total[TARNEK_HIST_BINS];     /* events: lower + centre + upper */
    int32_t side_difference[TARNEK_HIST_BINS];  /* events: |lower - upper| */
    int32_t lower_excess[TARNEK_HIST_BINS];     /* events: lower + centre - upper - ambient */
    int32_t upper_excess[TARNEK_HIST_BINS];     /* events: centre + upper - lower - ambient */
} TARNEK_window_sums;

/* 16 bytes of header plus seven arrays of 96 bytes: 16 + 672 = 688. */
TARNEK_CHECK_SIZE(TARNEK_window_sums, 688);
TARNEK_CHECK_OFFSET(TARNEK_window_sums, first_bin, 0);
TARNEK_CHECK_OFFSET(TARNEK_window_sums, bin_capacity, 1);
TARNEK_CHECK_OFFSET(TARNEK_window_sums, bin_count, 2);
TARNEK_CHECK_OFFSET(TARNEK_window_sums, oscillator_frequency, 4);
TARNEK_CHECK_OFFSET(TARNEK_window_sums, vcsel_period, 6);
TARNEK_CHECK_OFFSET(TARNEK_window_sums, window_width, 7);
TARNEK_CHECK_OFFSET(TARNEK_window_sums, ambient_per_bin, 8);
TARNEK_CHECK_OFFSET(TARNEK_window_sums, ambient_per_window, 12);
TARNEK_CHECK_OFFSET(TARNEK_window_sums, lower_sum, 16);
TARNEK_CHECK_OFFSET(TARNEK_window_sums, centre, 112);
TARNEK_CHECK_OFFSET(TARNEK_window_sums, upper_sum, 208);
TARNEK_CHECK_OFFSET(TARNEK_window_sums, window_total, 304);
TARNEK_CHECK_OFFSET(TARNEK_window_sums, side_difference, 400);
TARNEK_CHECK_OFFSET(TARNEK_window_sums, lower_excess, 496);
TARNEK_CHECK_OFFSET(TARNEK_window_sums, upper_excess, 592);

/* Per-bin state of the generation-2 target search. */
typedef struct TARNEK_gen2_candidates {
    uint8_t first_bin;                              /* bin index, from the window sums */
    uint8_t bin_capacity;                           /* bins, from the window sums */
    uint8_t bin_count;                              /* bins, from the window sums */
    uint8_t reserved_3;                             /* padding */
    int32_t threshold;                              /* events: detection threshold on window_total */
    uint8_t above_threshold[TARNEK_HIST_BINS];      /* per bin: 1 above the threshold */
    uint8_t peak_shape[TARNEK_HIST_BINS];           /* per bin: 1 shaped as a peak */
    uint32_t interpolated_phase[TARNEK_HIST_BINS];  /* per bin: phase, 1/2048 bin, within the period */
    uint16_t candidate_sigma[TARNEK_HIST_BINS];     /* per bin: sigma, 1/32 mm; 0xFFFF none */
    uint8_t candidate[TARNEK_HIST_BINS];            /* per bin: 1 a candidate target */
} TARNEK_gen2_candidates;

TARNEK_CHECK_SIZE(TARNEK_gen2_candidates, 224);
TARNEK_CHECK_OFFSET(TARNEK_gen2_candidates, threshold, 4);
TARNEK_CHECK_OFFSET(TARNEK_gen2_candidates, above_threshold, 8);
TARNEK_CHECK_OFFSET(TARNEK_gen2_candidates, peak_shape, 32);
TARNEK_CHECK_OFFSET(TARNEK_gen2_candidates, interpolated_phase, 56);
TARNEK_CHECK_OFFSET(TARNEK_gen2_candidates, candidate_sigma, 152);
TARNEK_CHECK_OFFSET(TARNEK_gen2_candidates, candidate, 200);

/* One detected pulse; bin numbers are unwrapped (counted from the scan's start bin). */
typedef struct TARNEK_pulse_data {
    uint8_t start_bin;          /* bin, unwrapped: last below threshold */
    uint8_t first_above_bin;    /* bin, unwrapped: start_bin + 1 */
    uint8_t peak_bin;           /* bin, unwrapped; 255 no peak */
    uint8_t last_above_bin;     /* bin, unwrapped: last above threshold */
    uint8_t end_bin;            /* bin, unwrapped: first below threshold after */
    uint8_t above_bin_count;    /* bins above threshold */
    uint8_t filter_half_width;  /* bins: half width of the filter windows */
    uint8_t reserved_7;         /* padding */
    int32_t ambient_events;     /* events over start_bin to end_bin */
    int32_t total_events;       /* events over the window */
    int32_t signal_events;      /* events: total - ambient */
    uint32_t low_phase;         /* phase, 1/2048 bin */
    uint32_t peak_phase;        /* phase, 1/2048 bin, within the period */
    uint32_t high_phase;        /* phase, 1/2048 bin */
    uint16_t sigma;             /* sigma, 1/32 mm; 0xFFFF none */
    uint8_t reserved_34[2];     /* padding */
} TARNEK_pulse_data;

TARNEK_CHECK_SIZE(TARNEK_pulse_data, 36);
TARNEK_CHECK_OFFSET(TARNEK_pulse_data, start_bin, 0);
TARNEK_CHECK_OFFSET(TARNEK_pulse_data, first_above_bin, 1);
TARNEK_CHECK_OFFSET(TARNEK_pulse_data, peak_bin, 2);
TARNEK_CHECK_OFFSET(TARNEK_pulse_data, last_above_bin, 3);
TARNEK_CHECK_OFFSET(TARNEK_pulse_data, end_bin, 4);
TARNEK_CHECK_OFFSET(TARNEK_pulse_data, above_bin_count, 5);
TARNEK_CHECK_OFFSET(TARNEK_pulse_data, filter_half_width, 6);
TARNEK_CHECK_OFFSET(TARNEK_pulse_data, ambient_events, 8);
TARNEK_CHECK_OFFSET(TARNEK_pulse_data, total_events, 12);
TARNEK_CHECK_OFFSET(TARNEK_pulse_data, signal_events, 16);
TARNEK_CHECK_OFFSET(TARNEK_pulse_data, low_phase, 20);
TARNEK_CHECK_OFFSET(TARNEK_pulse_data, peak_phase, 24);
TARNEK_CHECK_OFFSET(TARNEK_pulse_data, high_phase, 28);
TARNEK_CHECK_OFFSET(TARNEK_pulse_data, sigma, 32);

/* Working record shared by the generation-3 and generation-4 algorithms and their steps. */
typedef struct TARNEK_pulse_work_data {
    uint8_t first_bin;                             /* bin index, from the histogram */
    uint8_t bin_capacity;                          /* bins, 24 after initialisation */
    uint8_t bin_count;                             /* bins, at most 24 */
    uint8_t period_bins;                           /* bins per period, from the period code */
    uint8_t above_threshold_count;                 /* bins above their threshold */
    uint8_t reserved_5[3];                         /* padding */
    int32_t ambient_per_bin;                       /* events per bin, from the histogram */
    int32_t last_threshold;                        /* events: threshold of the last bin computed */
    uint8_t threshold_flags[TARNEK_HIST_BINS];     /* per bin: 1 above its threshold */
    uint8_t detect_flags[TARNEK_HIST_BINS];        /* per bin: as threshold_flags, for detection */
    uint8_t pulse_of_bin[TARNEK_HIST_BINS];        /* per bin: pulse number from 1; 0 none */
    int32_t bin_thresholds[TARNEK_HIST_BINS];      /* per bin: events */
    int32_t filter_output[TARNEK_HIST_BINS];       /* per bin: difference filter output, events */
    int32_t filter_reserved[TARNEK_HIST_BINS];     /* per bin: set 0 for the bins of a pulse */
    uint8_t start_bin;                             /* bin where the circular scan starts */
    uint8_t max_pulses;                            /* pulses: capacity, 8 */
    uint8_t pulse_count;                           /* pulses detected */
    uint8_t reserved_379;                          /* padding */
    TARNEK_pulse_data pulses[TARNEK_MAX_PULSES];   /* the detected pulses */
    TARNEK_histogram_bin_data hist;                /* working copy of the measured histogram */
    TARNEK_histogram_bin_data xtalk_hist;          /* crosstalk histogram aligned to hist */
    TARNEK_histogram_bin_data pulse_ambient_hist;  /* hist, ambient outside the pulse */
    TARNEK_histogram_bin_data pulse_signal_hist;   /* hist, 0 outside the pulse */
    TARNEK_histogram_bin_data pulse_xtalk_hist;    /* xtalk_hist, 0 outside the pulse */
} TARNEK_pulse_work_data;

TARNEK_CHECK_SIZE(TARNEK_pulse_work_data, 1528);
TARNEK_CHECK_OFFSET(TARNEK_pulse_work_data, period_bins, 3);
TARNEK_CHECK_OFFSET(TARNEK_pulse_work_data, above_threshold_count, 4);
TARNEK_CHECK_OFFSET(TARNEK_pulse_work_data, ambient_per_bin, 8);
TARNEK_CHECK_OFFSET(TARNEK_pulse_work_data, last_threshold, 12);
TARNEK_CHECK_OFFSET(TARNEK_pulse_work_data, threshold_flags, 16);
TARNEK_CHECK_OFFSET(TARNEK_pulse_work_data, detect_flags, 40);
TARNEK_CHECK_OFFSET(TARNEK_pulse_work_data, pulse_of_bin, 64);
TARNEK_CHECK_OFFSET(TARNEK_pulse_work_data, bin_thresholds, 88);
TARNEK_CHECK_OFFSET(TARNEK_pulse_work_data, filter_output, 184);
TARNEK_CHECK_OFFSET(TARNEK_pulse_work_data, filter_reserved, 280);
TARNEK_CHECK_OFFSET(TARNEK_pulse_work_data, start_bin, 376);
TARNEK_CHECK_OFFSET(TARNEK_pulse_work_data, max_pulses, 377);
TARNEK_CHECK_OFFSET(TARNEK_pulse_work_data, pulse_count, 378);
TARNEK_CHECK_OFFSET(TARNEK_pulse_work_data, pulses, 380);
TARNEK_CHECK_OFFSET(TARNEK_pulse_work_data, hist, 668);
TARNEK_CHECK_OFFSET(TARNEK_pulse_work_data, xtalk_hist, 840);
TARNEK_CHECK_OFFSET(TARNEK_pulse_work_data, pulse_ambient_hist, 1012);
TARNEK_CHECK_OFFSET(TARNEK_pulse_work_data, pulse_signal_hist, 1184);
TARNEK_CHECK_OFFSET(TARNEK_pulse_work_data, pulse_xtalk_hist, 1356);

/* Per-bin three-window sums of the generation-4 peak search. */
typedef struct TARNEK_bin_window_data {
    uint8_t first_bin;                       /* bin index, from the work record */
    uint8_t bin_capacity;                    /* bins, 24 after initialisation */
    uint8_t bin_count;                       /* bins, from the work record */
    uint8_t reserved_3;                      /* padding */
    int32_t lower_sum[TARNEK_HIST_BINS];     /* per bin: events of the w bins before */
    int32_t centre[TARNEK_HIST_BINS];        /* per bin: events of the bin */
    int32_t upper_sum[TARNEK_HIST_BINS];     /* per bin: events of the w bins after */
    int32_t lower_excess[TARNEK_HIST_BINS];  /* per bin: events, centre + lower - upper - ambient */
    int32_t upper_excess[TARNEK_HIST_BINS];  /* per bin: events, centre + upper - lower - ambient */
    uint8_t peak_flags[TARNEK_HIST_BINS];    /* per bin: 1 taken as a peak */
} TARNEK_bin_window_data;

TARNEK_CHECK_SIZE(TARNEK_bin_window_data, 508);
TARNEK_CHECK_OFFSET(TARNEK_bin_window_data, lower_sum, 4);
TARNEK_CHECK_OFFSET(TARNEK_bin_window_data, centre, 100);
TARNEK_CHECK_OFFSET(TARNEK_bin_window_data, upper_sum, 196);
TARNEK_CHECK_OFFSET(TARNEK_bin_window_data, lower_excess, 292);
TARNEK_CHECK_OFFSET(TARNEK_bin_window_data, upper_excess, 388);
TARNEK_CHECK_OFFSET(TARNEK_bin_window_data, peak_flags, 484);

/* Intermediate values of one DMAX computation. */
typedef struct TARNEK_dmax_work {
    uint32_t bin_duration;           /* duration of one bin over the measurement */
    uint32_t reserved_4;             /* neither read nor written */
    uint32_t reserved_8;             /* neither read nor written */
    uint16_t configured_spad_count;  /* SPADs, 8 fractional bits: dmax_spad_count */
    uint8_t reserved_14[2];          /* padding */
    uint32_t ref_rate_per_spad;      /* reference signal rate per SPAD */
    uint32_t ambient_per_spad;       /* ambient events per SPAD */
    uint16_t spad_count_used;        /* SPADs, 8 fractional bits, after the ambient limit */
    uint8_t reserved_26[2];          /* padding */
    uint32_t bin_ambient_events;     /* events in one bin, at most 0xFFFFFF */
    uint32_t target_signal_events;   /* events at the reference distance, at most 0xFFFFFF */
    int16_t dmax_pulse;              /* mm: the pulse estimate */
    int16_t dmax_bin;                /* mm: the single-bin estimate */
} TARNEK_dmax_work;

TARNEK_CHECK_SIZE(TARNEK_dmax_work, 40);
TARNEK_CHECK_OFFSET(TARNEK_dmax_work, bin_duration, 0);
TARNEK_CHECK_OFFSET(TARNEK_dmax_work, configured_spad_count, 12);
TARNEK_CHECK_OFFSET(TARNEK_dmax_work, ref_rate_per_spad, 16);
TARNEK_CHECK_OFFSET(TARNEK_dmax_work, ambient_per_spad, 20);
TARNEK_CHECK_OFFSET(TARNEK_dmax_work, spad_count_used, 24);
TARNEK_CHECK_OFFSET(TARNEK_dmax_work, bin_ambient_events, 28);
TARNEK_CHECK_OFFSET(TARNEK_dmax_work, target_signal_events, 32);
TARNEK_CHECK_OFFSET(TARNEK_dmax_work, dmax_pulse, 36);
TARNEK_CHECK_OFFSET(TARNEK_dmax_work, dmax_bin, 38);

#ifdef __cplusplus
}
#endif

#endif /* TARNEK_WORKING_H */
