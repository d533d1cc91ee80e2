// Default configuration values; docs/tools.md explains each choice.
#include "tools/core/scene/defaults.h"

#include <cstring>

namespace tarnek::tool {

TARNEK_post_process_config default_post_process_config(uint8_t generation)
{
    TARNEK_post_process_config c;
    std::memset(&c, 0, sizeof c);
    c.algo_generation = generation;
    c.target_order = 1;                 // nearest first
    // Windows of 5 bins: with 3-bin windows a 3-bin pulse shows two peak bins and is reported twice.
    c.gen2_detect_half_width = 2;
    c.gen2_range_half_width = 2;
    c.ambient_estimation_mode = 1;      // from the leading ambient bins: the default layout has an ambient group
    c.ambient_threshold_sigma = 32;     // 2.0, used only in mode 2
    c.signal_threshold_sigma = 80;      // 5.0 sigma above the ambient
    c.threshold_ambient_gain = 4096;    // 1.0
    c.min_signal_threshold = 16;
    c.zero_crossing_min_step = 0;
    c.min_signal_events = 100;
    c.sigma_estimator_ref = 1;
    // The same sigma limit, 8000, in both forms: generation 2 compares sigma with max_sigma itself,
    // generations 3 and 4 with max_sigma x 32 (and flag the target with status 6 instead of dropping it).
    c.max_sigma = generation == 2 ? 8000 : 250;
    c.range_offset_mm = 0;
    c.range_gain = 8192;                // 1.0: the conversion divides by 8192 for whole millimetres
    c.min_phase_margin = 8;             // one bin before zero distance
    c.max_phase_margin = 96;            // the whole 12-bin period after it
    c.xtalk_compensation_enable = 0;
    c.xtalk_monitor_min_range_mm = -200;
    c.xtalk_monitor_max_range_mm = 200;
    c.xtalk_monitor_max_signal_per_spad = 0xFFFF;
    c.xtalk_monitor_max_sigma = 0xFFFF;
    c.xtalk_monitor_max_range_spread_mm = 2000;
    return c;
}

TARNEK_dmax_calibration_data default_dmax_calibration()
{
    // A 17 % target at 600 mm as the default scene model sees it: 9444 signal events over the pulse,
    // whose rate over the 3-bin peak duration (814) is 1485.
    TARNEK_dmax_calibration_data c{};
    c.ref_spad_count = 10240;
    c.ref_signal_rate = 1485;
    c.ref_distance_mm = 600;
    c.ref_reflectance = 17;
    c.signal_scale = 256;
    return c;
}

TARNEK_dmax_config default_dmax_config()
{
    TARNEK_dmax_config c;
    std::memset(&c, 0, sizeof c);
    c.signal_noise_sigma = 32;
    c.signal_threshold_sigma = 80;
    c.min_total_events = 32;
    c.min_pulse_events = 100;
    const uint16_t reflectances[TARNEK_DMAX_REFLECTANCES] = {5, 17, 30, 50, 88};
    std::memcpy(c.dmax_reflectance, reflectances, sizeof reflectances);
    c.dmax_spad_count = 10240;
    c.ambient_rate_limit = 2000;
    return c;
}

}  // namespace tarnek::tool
