// Ambient estimation from the histogram's bins and removal of its leading ambient bins.
#include "tarnek/tarnek_driver.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"
#include "arithmetic/noise_threshold.h"

using namespace tarnek::fx;
using tarnek::bins_in_array;

extern "C" TARNEK_API void TARNEK_hist_find_min_max_bin_values(TARNEK_histogram_bin_data *hist)
{
    if (hist == nullptr || hist->bin_count == 0) {
        return;
    }
    const uint32_t n = bins_in_array(hist->bin_count);
    hist->min_bin_value = hist->bin_data[0];
    hist->max_bin_value = hist->bin_data[0];
    for (uint32_t i = 1; i < n; ++i) {
        if (hist->bin_data[i] <= hist->min_bin_value) {
            hist->min_bin_value = hist->bin_data[i];
        }
        if (hist->bin_data[i] >= hist->max_bin_value) {
            hist->max_bin_value = hist->bin_data[i];
        }
    }
}

extern "C" TARNEK_API void TARNEK_hist_estimate_ambient_from_thresholded_bins(int32_t threshold_sigma,
                                                                              TARNEK_histogram_bin_data *hist)
{
    if (hist == nullptr) {
        return;
    }
    TARNEK_hist_find_min_max_bin_values(hist);
    hist->ambient_bins_used = 0;
    hist->ambient_sum = 0;
    if (hist->bin_count == 0) {
        return;
    }
    // Bins below the minimum plus threshold_sigma / 16 times its square root count as ambient.
    const int32_t threshold = tarnek::level_plus_noise(hist->min_bin_value, threshold_sigma);
    const uint32_t n = bins_in_array(hist->bin_count);
    uint8_t used = 0;
    int32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (hist->bin_data[i] < threshold) {
            sum = wrap_add_i32(sum, hist->bin_data[i]);
            ++used;
        }
    }
    hist->ambient_bins_used = used;
    hist->ambient_sum = sum;
    if (used != 0) {
        hist->ambient_per_bin = rounded_div_i32(sum, used);
    }
}

extern "C" TARNEK_API void TARNEK_hist_estimate_ambient_from_ambient_bins(TARNEK_histogram_bin_data *hist)
{
    if (hist == nullptr || hist->ambient_bin_count == 0) {
        return;
    }
    // A count beyond the array is limited to the bins the record holds.
    const uint32_t n = bins_in_array(hist->ambient_bin_count);
    int32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        sum = wrap_add_i32(sum, hist->bin_data[i]);
    }
    hist->ambient_bins_used = static_cast<uint8_t>(n);
    hist->ambient_sum = sum;
    hist->ambient_per_bin = rounded_div_i32(sum, static_cast<int32_t>(n));
}

namespace {

// Drops group entry 0 and every later ambient entry when entry 0 is ambient; empties the tail.
void drop_ambient_group_codes(TARNEK_histogram_bin_data *hist)
{
    if (!tarnek::is_ambient_group_code(hist->group_code[0])) {
        return;
    }
    uint32_t k = 0;
    for (uint32_t j = 1; j < TARNEK_GROUPS; ++j) {
        if (!tarnek::is_ambient_group_code(hist->group_code[j])) {
            hist->group_code[k] = hist->group_code[j];
            hist->group_repeats[k] = hist->group_repeats[j];
            ++k;
        }
    }
    for (; k < TARNEK_GROUPS; ++k) {
        hist->group_code[k] = 16;
        hist->group_repeats[k] = 0;
    }
}

}  // namespace

extern "C" TARNEK_API void TARNEK_hist_remove_ambient_bins(TARNEK_histogram_bin_data *hist)
{
    if (hist == nullptr) {
        return;
    }
    drop_ambient_group_codes(hist);
    const uint32_t n = hist->ambient_bin_count;
    if (n == 0) {
        return;
    }
    // The shift runs up to the record's capacity, limited to the array; the slots it vacates keep
    // their old contents.
    const uint32_t capacity = bins_in_array(hist->bin_capacity);
    for (uint32_t i = n; i < capacity; ++i) {
        hist->bin_data[i - n] = hist->bin_data[i];
    }
    // More ambient bins than bins leaves no bins rather than a wrapped count.
    hist->bin_count = n <= hist->bin_count ? static_cast<uint8_t>(hist->bin_count - n) : uint8_t{0};
    hist->ambient_bin_count = 0;
}
