// Histogram processing driver: merge, expected crosstalk, one or two ranging passes and the monitor.
#include "ranging/hist_process.h"

#include "arithmetic/fixed_point.h"
#include "platform/secure_memory.h"
#include "ranging/generations.h"
#include "tarnek/tarnek_driver.h"
#include "xtalk/estimate.h"
#include "xtalk/merge.h"

namespace {

constexpr uint8_t kGeneration2 = 2;
constexpr uint8_t kGeneration3 = 3;
constexpr uint8_t kGeneration4 = 4;

// Everything one call works on besides its arguments, zero-filled once and shared by both passes.
struct DriverStorage {
    TARNEK_histogram_bin_data working;
    TARNEK_window_sums window_sums[3];
    TARNEK_gen2_candidates candidates;
    TARNEK_pulse_work_data pulse_work;
    TARNEK_bin_window_data bin_window;
    TARNEK_dmax_work dmax_work;
    tarnek::dmax::DmaxSet dmax_set;
    uint32_t xtalk_rate;
};

// Rebuilds the expected crosstalk histogram: the shape's header with zero bins, then, with compensation
// on, the shape scaled to the crosstalk rate of the measured region. None of these steps can fail.
void prepare_expected_xtalk(const TARNEK_post_process_config &config, const TARNEK_histogram_bin_data &hist,
                            const TARNEK_xtalk_bin_data &xtalk_data, DriverStorage &s, TARNEK_histogram_bin_data &xtalk)
{
    TARNEK_init_histogram_bin_data_struct(0, xtalk_data.bin_count, &xtalk);
    TARNEK_copy_xtalk_bin_data_to_histogram_data_struct(&xtalk_data, &xtalk);
    if (config.xtalk_compensation_enable == 0) {
        return;
    }
    const int32_t rate = tarnek::xtalk::plane_rate_over_region(config.xtalk_plane_offset, config.xtalk_plane_x_gradient,
                                                               config.xtalk_plane_y_gradient, 0, 0,
                                                               hist.roi_centre_spad, hist.roi_size);
    s.xtalk_rate = tarnek::fx::as_u32(rate);
    tarnek::xtalk::scale_shape_into(xtalk_data, s.working.measurement_duration, s.working.spad_count, s.xtalk_rate,
                                    xtalk);
}

// One ranging pass with the generation that the configuration selects.
int8_t run_generation(TARNEK_dmax_calibration_data *dmax_cal, TARNEK_dmax_config *dmax_cfg,
                      TARNEK_post_process_config *config, const TARNEK_histogram_bin_data &xtalk, DriverStorage &s,
                      TARNEK_range_results *results)
{
    switch (config->algo_generation) {
    case kGeneration4:
        return tarnek::ranging::range_generation_4(dmax_cal, dmax_cfg, config, &s.working, &xtalk, &s.pulse_work,
                                                   &s.bin_window, &s.dmax_work, results, &s.dmax_set);
    case kGeneration3:
        return tarnek::ranging::range_generation_3(dmax_cal, dmax_cfg, config, &s.working, &xtalk, &s.pulse_work,
                                                   &s.dmax_work, results, &s.dmax_set);
    case kGeneration2:
        return tarnek::ranging::range_generation_2(config, &s.working, &xtalk, &s.window_sums[0], &s.window_sums[1],
                                                   &s.window_sums[2], &s.candidates, results);
    default:
        return TARNEK_STATUS_UNKNOWN_GENERATION;
    }
}

}  // namespace

extern "C" TARNEK_API int8_t TARNEK_hist_process_data(TARNEK_dmax_calibration_data *dmax_cal,
                                                      TARNEK_dmax_config *dmax_cfg, TARNEK_post_process_config *config,
                                                      const TARNEK_histogram_bin_data *hist,
                                                      TARNEK_xtalk_argument *xtalk_arg, TARNEK_range_results *results)
{
    if (config == nullptr || hist == nullptr || xtalk_arg == nullptr || results == nullptr) {
        return 0;
    }
    DriverStorage s;
    tarnek::platform::memset_s(&s, sizeof s, 0, sizeof s);
    tarnek::xtalk::merge_repeated_groups(*hist, s.working);
    // The expected crosstalk histogram lies behind the shape in the crosstalk argument.
    TARNEK_histogram_bin_data &xtalk = xtalk_arg->histogram;
    prepare_expected_xtalk(*config, *hist, xtalk_arg->shape, s, xtalk);
    int8_t status = 0;
    tarnek::ranging::preset_xtalk_monitor(s.working, results->xtalk_monitor);
    // The compensation byte doubles as the pass number that the generations read: the first pass
    // ranges without the crosstalk, the second with it.
    const uint8_t passes = config->xtalk_compensation_enable != 0 ? 2 : 1;
    for (uint8_t k = 0; k < passes; ++k) {
        config->xtalk_compensation_enable = k;
        if (status != 0) {
            continue;
        }
        status = run_generation(dmax_cal, dmax_cfg, config, xtalk, s, results);
        if (k == 0 && status == 0) {
            tarnek::ranging::select_xtalk_monitor(*config, *results);
        }
    }
    config->xtalk_compensation_enable = tarnek::fx::low_u8(passes - 1u);
    return status;
}
