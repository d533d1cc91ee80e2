// Crosstalk alignment offset, subtraction from a start bin and the one-shot crosstalk correction.
#include "tarnek/tarnek_driver.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"
#include "platform/copy_log.h"
#include "xtalk/xtalk_shift.h"
#include "xtalk/estimate.h"

using namespace tarnek::fx;

namespace tarnek::xtalk {

// Removes expected crosstalk from a measured histogram and reports the whole-bin offset between
// two histograms. The one-shot correction copies the measurement, derives a rate from the plane
// model, scales the shape by it and subtracts the result from the copy. That subtraction places
// crosstalk by start bin alone and applies no phase shift.
void subtract_from_bin(TARNEK_histogram_bin_data &hist, const TARNEK_histogram_bin_data &xtalk, uint8_t start_bin)
{
    // The end is a position in hist, not a number of crosstalk bins: with a count of 12 and
    // start_bin 4, crosstalk bins 0 to 7 come off bins 4 to 11. A start_bin at or past the end
    // changes nothing.
    const uint32_t end = bins_in_array(xtalk.bin_count);
    for (uint32_t j = start_bin; j < end; ++j) {
        // The same signed 32-bit difference as the phase-aligned subtraction, never left negative.
        const int32_t d = wrap_sub_i32(hist.bin_data[j], xtalk.bin_data[j - start_bin]);
        hist.bin_data[j] = d > 0 ? d : 0;
    }
}

}  // namespace tarnek::xtalk

extern "C" TARNEK_API int32_t TARNEK_FCTN_00038(const TARNEK_histogram_bin_data *ref,
                                                const TARNEK_histogram_bin_data *other)
{
    // The 0 for a null argument cannot be told apart from the 0 of two aligned histograms.
    if (ref == nullptr || other == nullptr) {
        return 0;
    }
    // The same offset by which the ranging aligns the crosstalk to the measured histogram.
    return tarnek::xtalk::xtalk_bin_shift(*ref, *other);
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00055(TARNEK_histogram_bin_data *hist, const TARNEK_histogram_bin_data *xtalk,
                                               uint8_t start_bin)
{
    if (hist != nullptr && xtalk != nullptr) {
        tarnek::xtalk::subtract_from_bin(*hist, *xtalk, start_bin);
    }
    return 0;
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00054(const TARNEK_xtalk_plane_params *plane, const TARNEK_roi_params *roi,
                                               const TARNEK_xtalk_bin_data *shape,
                                               const TARNEK_histogram_bin_data *measured,
                                               TARNEK_histogram_bin_data *corrected, TARNEK_histogram_bin_data *xtalk)
{
    if (plane == nullptr || roi == nullptr || shape == nullptr || measured == nullptr || corrected == nullptr ||
        xtalk == nullptr) {
        return 0;
    }
    TARNEK_COPY_RECORD(corrected, measured, "TARNEK_FCTN_00054");
    const int32_t rate = tarnek::xtalk::plane_rate_over_region(plane->plane_offset, plane->x_gradient,
                                                               plane->y_gradient, 0, 0, roi->roi_centre_spad,
                                                               roi->roi_size);
    // Only the bins of xtalk are written, at most 12 of them. Its bin_count, which bounds the
    // subtraction below, must be set by the caller beforehand. The rate is never negative, so the
    // unsigned conversion keeps its value.
    tarnek::xtalk::scale_shape_into(*shape, measured->measurement_duration, measured->spad_count, as_u32(rate),
                                    *xtalk);
    // Starting after the leading ambient bins leaves those as measured.
    tarnek::xtalk::subtract_from_bin(*corrected, *xtalk, measured->ambient_bin_count);
    return 0;
}
