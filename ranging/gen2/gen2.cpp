// Generation-2 ranging: bin-by-bin target search over window sums, then rates and ranges per target.
#include "ranging/generations.h"

#include "platform/copy_log.h"
#include "ranging/gen2/gen2_steps.h"
#include "ranging/shared/shared_steps.h"

namespace {

// Rates and ranges for every reported entry; after the first rate failure the rest are left as filled.
int8_t finish_entries(const TARNEK_post_process_config &config, const TARNEK_histogram_bin_data &copy,
                      TARNEK_range_results &results)
{
    int8_t status = TARNEK_STATUS_OK;
    for (uint32_t k = 0; k < results.entry_count && k < TARNEK_MAX_ENTRIES && status == TARNEK_STATUS_OK; ++k) {
        status = tarnek::ranging::finish_entry(copy, config, results.entries[k]);
    }
    return status;
}

}  // namespace

namespace tarnek::ranging {

int8_t range_generation_2(const TARNEK_post_process_config *config, const TARNEK_histogram_bin_data *hist,
                          const TARNEK_histogram_bin_data *xtalk, TARNEK_window_sums *window_sums_1,
                          TARNEK_window_sums *window_sums_2, TARNEK_window_sums *window_sums_3,
                          TARNEK_gen2_candidates *candidates, TARNEK_range_results *results)
{
    if (config == nullptr || hist == nullptr || window_sums_1 == nullptr || window_sums_2 == nullptr ||
        window_sums_3 == nullptr || candidates == nullptr || results == nullptr) {
        return TARNEK_STATUS_OK;
    }
    TARNEK_histogram_bin_data copy{};
    // Without compensation the aligned crosstalk stays all zero, so the sigma sees no crosstalk.
    TARNEK_histogram_bin_data aligned_xtalk{};
    TARNEK_COPY_RECORD(&copy, hist, "TARNEK_FCTN_00003");
    prepare_histogram(*config, copy, xtalk, aligned_xtalk);
    // Detection uses its own half width; the range window sums feed shape, sigma, phase and results.
    fill_window_sums(config->gen2_detect_half_width, copy, *window_sums_1);
    mark_above_threshold(config->signal_threshold_sigma, *window_sums_1, *candidates);
    fill_window_sums(config->gen2_range_half_width, copy, *window_sums_2);
    fill_window_sums(config->gen2_range_half_width, aligned_xtalk, *window_sums_3);
    mark_peak_shapes(*window_sums_2, *candidates);
    estimate_candidate_sigmas(config->sigma_estimator_ref, *window_sums_2, *window_sums_3, *candidates);
    interpolate_candidate_phases(*window_sums_2, *candidates);
    report_candidates(config->min_signal_events, config->max_sigma, copy, *window_sums_2, *candidates, *results);
    return finish_entries(*config, copy, *results);
}

}  // namespace tarnek::ranging

extern "C" TARNEK_API int8_t TARNEK_FCTN_00003(TARNEK_post_process_config *config, const TARNEK_histogram_bin_data *hist,
                                               const TARNEK_histogram_bin_data *xtalk, TARNEK_window_sums *window_sums_1,
                                               TARNEK_window_sums *window_sums_2, TARNEK_window_sums *window_sums_3,
                                               TARNEK_gen2_candidates *candidates, TARNEK_range_results *results)
{
    return tarnek::ranging::range_generation_2(config, hist, xtalk, window_sums_1, window_sums_2, window_sums_3,
                                               candidates, results);
}
