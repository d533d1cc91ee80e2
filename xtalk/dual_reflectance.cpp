// Dual-reflectance crosstalk samples: ambient-free, phase-aligned differences of histogram pairs.
#include "platform/secure_memory.h"
#include "tarnek/tarnek_driver.h"
#include "xtalk/calibration.h"
#include "xtalk/xtalk_alignment.h"

namespace {

// Turns pairs of histograms into crosstalk samples by taking the ambient level off both and
// subtracting one from the other after phase alignment. The work is done in place: one histogram
// of a pair ends up holding the difference, the other keeps its ambient-free bins. The array entry
// point always removes the ambient, the single-pair one only on request.
constexpr uint8_t kSubtractBFromA = 1;
constexpr uint8_t kRemoveAmbient = 1;

void remove_ambient_level(TARNEK_histogram_bin_data *hist)
{
    // This has no floor at 0, so bins under the ambient level turn negative here.
    tarnek::xtalk::subtract_from_bins(*hist, hist->ambient_per_bin);
    // With the level zeroed after use, a repeated call subtracts nothing more.
    hist->ambient_per_bin = 0;
}

// The histogram that keeps the sample loses the other one; the aligned copy is scratch only.
void subtract_pair(TARNEK_histogram_bin_data *a, TARNEK_histogram_bin_data *b, uint8_t subtract_direction,
                   TARNEK_histogram_bin_data *scratch)
{
    (void)tarnek::platform::memset_s(scratch, sizeof *scratch, 0, sizeof *scratch);
    // subtract_aligned changes its second argument, so 1 leaves a minus b in a and any other value
    // leaves b minus a in b. For aligned bins of 50 in a and 20 in b that gives 30 or 0.
    if (subtract_direction == kSubtractBFromA) {
        tarnek::xtalk::subtract_aligned(*b, *a, *scratch);
    } else {
        tarnek::xtalk::subtract_aligned(*a, *b, *scratch);
    }
}

}  // namespace

extern "C" TARNEK_API int8_t TARNEK_generate_dual_reflectance_xtalk_samples(
    TARNEK_dual_reflectance_histograms *histograms, uint16_t value, uint8_t subtract_direction, void *output)
{
    // The value and the output area travel with the request but carry nothing for this processing.
    (void)value;
    (void)output;
    if (histograms == nullptr) {
        return 0;
    }
    TARNEK_histogram_bin_data scratch;
    for (uint32_t k = 0; k < TARNEK_DUAL_PAIRS; ++k) {
        TARNEK_histogram_bin_data *a = &histograms->histograms_a[k];
        TARNEK_histogram_bin_data *b = &histograms->histograms_b[k];
        remove_ambient_level(a);
        remove_ambient_level(b);
        subtract_pair(a, b, subtract_direction, &scratch);
    }
    return 0;
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00050(TARNEK_histogram_bin_data *hist_a, TARNEK_histogram_bin_data *hist_b,
                                               const void *unused, uint8_t remove_ambient,
                                               uint8_t subtract_direction)
{
    (void)unused;
    if (hist_a == nullptr || hist_b == nullptr) {
        return 0;
    }
    if (remove_ambient == kRemoveAmbient) {
        remove_ambient_level(hist_a);
        remove_ambient_level(hist_b);
    }
    TARNEK_histogram_bin_data scratch;
    subtract_pair(hist_a, hist_b, subtract_direction, &scratch);
    return 0;
}
