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

// Everything one call works on besides its arguments, zero-filled once and shared by both passes. The
// records of a generation are filled when a pass first needs them, before anything reads them, so that
// a call zero-fills only the records of the generations it runs.
struct DriverStorage {
    TARNEK_histogram_bin_data working;
    tarnek::dmax::DmaxSet dmax_set;
    uint32_t xtalk_rate;
    bool gen2_cleared;
    bool pulse_cleared;
    bool bin_window_cleared;
    TARNEK_window_sums window_sums[3];
    TARNEK_gen2_candidates candidates;
    TARNEK_pulse_work_data pulse_work;
    TARNEK_dmax_work dmax_work;
    TARNEK_bin_window_data bin_window;
};

template <typename Record>
void zero_fill(Record &record)
{
    tarnek::platform::memset_s(&record, sizeof record, 0, sizeof record);
}

// The storage every call uses, before the first pass; the rest stays as it is until a pass needs it.
void clear_common(DriverStorage &s)
{
    zero_fill(s.working);
    zero_fill(s.dmax_set);
    s.xtalk_rate = 0;
    s.gen2_cleared = false;
    s.pulse_cleared = false;
    s.bin_window_cleared = false;
}

void clear_gen2(DriverStorage &s)
{
    if (!s.gen2_cleared) {
        for (TARNEK_window_sums &sums : s.window_sums) {
            zero_fill(sums);
        }
        zero_fill(s.candidates);
        s.gen2_cleared = true;
    }
}

// Generations 3 and 4 share the pulse working record and the DMAX working record.
void clear_pulse(DriverStorage &s)
{
    if (!s.pulse_cleared) {
        zero_fill(s.pulse_work);
        zero_fill(s.dmax_work);
        s.pulse_cleared = true;
    }
}

void clear_bin_window(DriverStorage &s)
{
    if (!s.bin_window_cleared) {
        zero_fill(s.bin_window);
        s.bin_window_cleared = true;
    }
}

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
        clear_pulse(s);
        clear_bin_window(s);
        return tarnek::ranging::range_generation_4(dmax_cal, dmax_cfg, config, &s.working, &xtalk, &s.pulse_work,
                                                   &s.bin_window, &s.dmax_work, results, &s.dmax_set);
    case kGeneration3:
        clear_pulse(s);
        return tarnek::ranging::range_generation_3(dmax_cal, dmax_cfg, config, &s.working, &xtalk, &s.pulse_work,
                                                   &s.dmax_work, results, &s.dmax_set);
    case kGeneration2:
        clear_gen2(s);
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
    clear_common(s);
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
