// The working histogram every generation starts from: zero distance phase, ambient, crosstalk subtracted.
#include "ranging/shared/shared_steps.h"

#include "tarnek/tarnek_driver.h"
#include "xtalk/xtalk_alignment.h"

namespace {

constexpr uint8_t kThresholdedAmbientMode = 2;

}  // namespace

namespace tarnek::ranging {

void prepare_histogram(const TARNEK_post_process_config &config, TARNEK_histogram_bin_data &hist,
                       const TARNEK_histogram_bin_data *xtalk, TARNEK_histogram_bin_data &aligned_xtalk)
{
    TARNEK_hist_calc_zero_distance_phase(&hist);
    if (config.ambient_estimation_mode == kThresholdedAmbientMode) {
        TARNEK_hist_estimate_ambient_from_thresholded_bins(config.ambient_threshold_sigma, &hist);
    } else {
        TARNEK_hist_estimate_ambient_from_ambient_bins(&hist);
    }
    TARNEK_hist_remove_ambient_bins(&hist);
    // Without compensation the aligned crosstalk keeps what the caller put there.
    if (config.xtalk_compensation_enable != 0 && xtalk != nullptr) {
        xtalk::subtract_aligned(*xtalk, hist, aligned_xtalk);
    }
}

}  // namespace tarnek::ranging
