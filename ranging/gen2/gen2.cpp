// Generation-2 ranging: bin-by-bin target search over window sums, then rates and ranges per target.
#include "ranging/gen2/gen2_steps.h"

#include "platform/copy_log.h"

namespace {

constexpr uint8_t kThresholdedAmbientMode = 2;

// Zero distance phase, ambient estimate and removal of the ambient-only bins on the private copy.
void prepare_histogram(const TARNEK_post_process_config &config, TARNEK_histogram_bin_data &copy)
{
    TARNEK_hist_calc_zero_distance_phase(&copy);
    if (config.ambient_estimation_mode == kThresholdedAmbientMode) {
        TARNEK_hist_estimate_ambient_from_thresholded_bins(config.ambient_threshold_sigma, &copy);
    } else {
        TARNEK_hist_estimate_ambient_from_ambient_bins(&copy);
    }
    TARNEK_hist_remove_ambient_bins(&copy);
}

// Rates and ranges for every reported entry; after the first rate failure the rest are left as filled.
int8_t finish_entries(const TARNEK_post_process_config &config, const TARNEK_histogram_bin_data &copy,
                      TARNEK_range_results &results)
{
    int8_t status = TARNEK_STATUS_OK;
    for (uint32_t k = 0; k < results.entry_count && k < TARNEK_MAX_ENTRIES && status == TARNEK_STATUS_OK; ++k) {
        TARNEK_range_data *entry = &results.entries[k];
        status = TARNEK_FCTN_00011(copy.pulse_width, copy.oscillator_frequency, copy.periods_elapsed, copy.spad_count,
                                   entry);
        if (status == TARNEK_STATUS_OK) {
            TARNEK_FCTN_00012(config.range_gain, config.range_offset_mm, entry);
        }
    }
    return status;
}

}  // namespace

extern "C" TARNEK_API int8_t TARNEK_FCTN_00003(TARNEK_post_process_config *config, const TARNEK_histogram_bin_data *hist,
                                               const TARNEK_histogram_bin_data *xtalk, TARNEK_window_sums *window_sums_1,
                                               TARNEK_window_sums *window_sums_2, TARNEK_window_sums *window_sums_3,
                                               TARNEK_gen2_candidates *candidates, TARNEK_range_results *results)
{
    if (config == nullptr || hist == nullptr || window_sums_1 == nullptr || window_sums_2 == nullptr ||
        window_sums_3 == nullptr || candidates == nullptr || results == nullptr) {
        return TARNEK_STATUS_OK;
    }
    TARNEK_histogram_bin_data copy{};
    TARNEK_histogram_bin_data aligned_xtalk{};
    TARNEK_COPY_RECORD(&copy, hist, "TARNEK_FCTN_00003");
    prepare_histogram(*config, copy);
    // Without compensation the aligned crosstalk stays all zero, so the sigma sees no crosstalk.
    if (config->xtalk_compensation_enable != 0 && xtalk != nullptr) {
        TARNEK_FCTN_00004(xtalk, &copy, &aligned_xtalk);
    }
    // Detection uses its own half width; the range window sums feed shape, sigma, phase and results.
    TARNEK_FCTN_00005(config->gen2_detect_half_width, &copy, window_sums_1);
    TARNEK_FCTN_00006(config->signal_threshold_sigma, window_sums_1, candidates);
    TARNEK_FCTN_00005(config->gen2_range_half_width, &copy, window_sums_2);
    TARNEK_FCTN_00005(config->gen2_range_half_width, &aligned_xtalk, window_sums_3);
    TARNEK_FCTN_00007(window_sums_2, candidates);
    TARNEK_FCTN_00008(config->sigma_estimator_ref, window_sums_2, window_sums_3, candidates);
    TARNEK_FCTN_00009(window_sums_2, nullptr, candidates);
    TARNEK_FCTN_00010(config->min_signal_events, config->max_sigma, &copy, window_sums_2, candidates, results);
    return finish_entries(*config, copy, *results);
}
