// A hand-built scene for the processing driver: a crosstalk calibration and a measurement of one target.
#ifndef TARNEK_TESTS_DRIVER_SCENE_H
#define TARNEK_TESTS_DRIVER_SCENE_H

#include <cstdint>

#include "support/records.h"
#include "tarnek/tarnek_driver.h"

namespace tarnek::testing {

// Every record of one histogram-processing request, with the crosstalk argument as the request holds it.
struct Request {
    TARNEK_dmax_calibration_data dmax_cal;
    TARNEK_dmax_config dmax_cfg;
    TARNEK_post_process_config config;
    TARNEK_histogram_bin_data hist;
    TARNEK_xtalk_argument xtalk;
    TARNEK_range_results results;
};

// Constants and helpers of the scene.
namespace scene {

constexpr int32_t kCalibrationAmbient = 10;
constexpr int32_t kMeasuredAmbient = 100;
constexpr int32_t kXtalkEvents[] = {600, 300};
constexpr int32_t kTargetEvents[] = {800, 1200, 400};
constexpr int32_t kTargetFirstBin = 8;

// Shared timing of both histograms: 12-bin period, all phase references at 0.
inline void set_timing(TARNEK_histogram_bin_data &h)
{
    h.vcsel_period = 5;
    h.reference_phase = 0;
    h.phase_start_bin = 0;
    h.reference_start_bin = 0;
    h.zero_distance_phase = 0;
    h.oscillator_frequency = 65535;
    h.periods_elapsed = 999;
    h.pulse_width = 48;
    h.spad_count = 0x2000;
    h.roi_centre_spad = 199;
    h.roi_size = 0xFF;
}

}  // namespace scene

using namespace scene;

// The crosstalk measurement: 10 ambient events per bin, crosstalk of 600 and 300 events in the first
// two bins after the ambient group, the shape window over bins 0 to 2, the plane from five samples.
inline TARNEK_xtalk_calibration_input crosstalk_measurement()
{
    TARNEK_xtalk_calibration_input in;
    fill_bytes(in, 0x3D);
    TARNEK_histogram_bin_data &h = in.histogram;
    TARNEK_init_histogram_bin_data_struct(kCalibrationAmbient, 24, &h);
    set_timing(h);
    h.group_code[0] = 7;
    h.ambient_bin_count = 4;
    h.ambient_per_bin = kCalibrationAmbient;
    h.bin_data[4] += kXtalkEvents[0];
    h.bin_data[5] += kXtalkEvents[1];
    in.window_start_bin = 0;
    in.window_end_bin = 2;
    // Samples 0 and 1 give an x gradient of 10 per column, 2 and 3 a flat y; sample 4 the offset 1000.
    const uint32_t rates[] = {1000, 1080, 500, 500, 4000};
    for (int k = 0; k < TARNEK_XTALK_SAMPLES; ++k) {
        in.samples[k].valid = 1;
        in.samples[k].rate = rates[k];
    }
    in.samples[4].normalising_count = kXtalkEvents[0] + 2 * kXtalkEvents[1];
    return in;
}

// A measurement with 100 ambient events per bin, the crosstalk that the calibration expects, and a
// target in bins 8 to 10 after the merge; its groups are labelled 7, 0, 1, 2, 7, 0, so the ambient and
// the crosstalk groups are read twice. Every byte outside the listed fields holds a pattern.
inline Request request_for_generation(uint8_t generation, uint8_t compensation)
{
    Request r;
    fill_bytes(r, 0xA5);
    const TARNEK_xtalk_calibration_input cal = crosstalk_measurement();
    TARNEK_xtalk_plane_model plane;
    TARNEK_xtalk_calibration_process_data(&cal, &r.xtalk.shape, &plane);

    TARNEK_post_process_config &c = r.config;
    c.algo_generation = generation;
    c.target_order = 1;
    c.gen2_detect_half_width = 1;
    c.gen2_range_half_width = 1;
    c.ambient_estimation_mode = 0;
    c.ambient_threshold_sigma = 0;
    c.signal_threshold_sigma = 80;
    c.threshold_ambient_gain = 4096;
    c.min_signal_threshold = 0;
    c.zero_crossing_min_step = 0;
    c.min_signal_events = 100;
    c.sigma_estimator_ref = 1;
    c.max_sigma = 60000;
    c.range_offset_mm = 0;
    c.range_gain = 8192;
    c.min_phase_margin = 255;
    c.max_phase_margin = 255;
    c.xtalk_compensation_enable = compensation;
    c.xtalk_plane_offset = plane.plane_offset;
    c.xtalk_plane_x_gradient = plane.x_gradient;
    c.xtalk_plane_y_gradient = plane.y_gradient;
    c.xtalk_monitor_min_range_mm = -2000;
    c.xtalk_monitor_max_range_mm = 1000;
    c.xtalk_monitor_max_signal_per_spad = 0xFFFF;
    c.xtalk_monitor_max_sigma = 0xFFFF;
    c.xtalk_monitor_max_range_spread_mm = 0xFFFF;

    TARNEK_histogram_bin_data &h = r.hist;
    TARNEK_init_histogram_bin_data_struct(kMeasuredAmbient, 24, &h);
    set_timing(h);
    h.measurement_duration = 19200;
    const uint8_t codes[] = {7, 0, 1, 2, 7, 0};
    for (int g = 0; g < TARNEK_GROUPS; ++g) {
        h.group_code[g] = codes[g];
    }
    // Both reads of code 0 (groups 1 and 5) carry the crosstalk; the target lies in code 2's group.
    for (int b = 0; b < 2; ++b) {
        h.bin_data[4 + b] += kXtalkEvents[b];
        h.bin_data[20 + b] += kXtalkEvents[b];
    }
    for (int b = 0; b < 3; ++b) {
        h.bin_data[kTargetFirstBin + 4 + b] += kTargetEvents[b];
    }

    r.dmax_cal = {10240, 2560, 600, 17, 256};
    r.dmax_cfg.signal_noise_sigma = 32;
    r.dmax_cfg.signal_threshold_sigma = 7;
    r.dmax_cfg.min_total_events = 32;
    r.dmax_cfg.min_pulse_events = 100;
    for (uint16_t &reflectance : r.dmax_cfg.dmax_reflectance) {
        reflectance = 17;
    }
    r.dmax_cfg.dmax_spad_count = 10240;
    r.dmax_cfg.ambient_rate_limit = 2000;
    return r;
}

// Runs the driver on a request.
inline int8_t process(Request &r)
{
    return TARNEK_hist_process_data(&r.dmax_cal, &r.dmax_cfg, &r.config, &r.hist, &r.xtalk, &r.results);
}

}  // namespace tarnek::testing

#endif
