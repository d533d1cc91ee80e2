// Phase-aligned crosstalk subtraction, which also hands back the crosstalk exactly as it was subtracted.
#include "xtalk/xtalk_alignment.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"
#include "platform/copy_log.h"
#include "xtalk/xtalk_shift.h"

using namespace tarnek::fx;

namespace tarnek::xtalk {

void subtract_aligned(const TARNEK_histogram_bin_data &ref, TARNEK_histogram_bin_data &target,
                      TARNEK_histogram_bin_data &aligned)
{
    // The aligned histogram carries the target's header (ambient estimate included) and, below, only the
    // crosstalk bins that were actually subtracted.
    TARNEK_COPY_RECORD(&aligned, &target, "TARNEK_FCTN_00004");
    const uint32_t capacity = bins_in_array(aligned.bin_capacity);
    for (uint32_t i = 0; i < capacity; ++i) {
        aligned.bin_data[i] = 0;
    }
    const int32_t shift = xtalk_bin_shift(target, ref);
    const uint32_t target_bins = target.bin_count;
    // Crosstalk bins beyond the array do not exist, and a target position beyond it receives nothing.
    const uint32_t n = bins_in_array(min_of<uint32_t>(ref.bin_count, target_bins));
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = as_u32(floor_mod_i32(shift + as_i32(i), as_i32(target_bins)));
        if (j >= kHistBins) {
            continue;
        }
        // Subtraction never leaves a bin negative.
        const int32_t corrected = wrap_sub_i32(target.bin_data[j], ref.bin_data[i]);
        target.bin_data[j] = corrected > 0 ? corrected : 0;
        aligned.bin_data[j] = ref.bin_data[i];
    }
}

}  // namespace tarnek::xtalk

extern "C" TARNEK_API void TARNEK_FCTN_00004(const TARNEK_histogram_bin_data *ref, TARNEK_histogram_bin_data *target,
                                             TARNEK_histogram_bin_data *aligned)
{
    if (ref != nullptr && target != nullptr && aligned != nullptr) {
        tarnek::xtalk::subtract_aligned(*ref, *target, *aligned);
    }
}
