// Crosstalk calibration entry: plane model and normalised shape from one crosstalk measurement.
#include "xtalk/calibration.h"

#include "tarnek/tarnek_driver.h"

#include "platform/copy_log.h"

namespace {

constexpr const char *kEntryName = "TARNEK_xtalk_calibration_process_data";
constexpr uint32_t kOffsetSample = 4;

}  // namespace

namespace tarnek::xtalk {

void copy_calibration_histogram(TARNEK_histogram_bin_data *dest, const TARNEK_histogram_bin_data *src)
{
    TARNEK_COPY_RECORD(dest, src, kEntryName);
}

void keep_raw_calibration_histogram(TARNEK_histogram_bin_data *dest, const TARNEK_histogram_bin_data *src)
{
    TARNEK_COPY_RECORD_FMT(dest, src, kEntryName, tarnek::platform::kRawHistogramCopyFailedFormat);
}

}  // namespace tarnek::xtalk

extern "C" TARNEK_API int8_t TARNEK_xtalk_calibration_process_data(const TARNEK_xtalk_calibration_input *input,
                                                                   TARNEK_xtalk_bin_data *shape,
                                                                   TARNEK_xtalk_plane_model *plane)
{
    if (input == nullptr || shape == nullptr || plane == nullptr) {
        return 0;
    }
    // The measurement is processed on a private copy: the request record stays as it was sent.
    TARNEK_histogram_bin_data hist{};
    TARNEK_xtalk_calibration_work work{};
    tarnek::xtalk::copy_calibration_histogram(&hist, &input->histogram);
    TARNEK_init_histogram_bin_data_struct(0, 0, &work.raw_histogram);
    TARNEK_init_histogram_bin_data_struct(0, 0, &work.processed_histogram);
    plane->x_gradient = 0;
    plane->y_gradient = 0;
    tarnek::xtalk::sample_gradients(*input, work, plane->x_gradient, plane->y_gradient);

    const TARNEK_xtalk_rate_sample &offset_sample = input->samples[kOffsetSample];
    // Without the centre sample there is neither an offset nor a divisor for the shape.
    if (offset_sample.valid == 0) {
        plane->plane_offset = 0;
        return 0;
    }
    tarnek::xtalk::keep_raw_calibration_histogram(&work.raw_histogram, &hist);
    tarnek::xtalk::plane_offset_of(offset_sample, work, plane->plane_offset);
    tarnek::xtalk::histogram_into_shape(hist, work, offset_sample, input->window_start_bin, input->window_end_bin,
                                        *shape);
    return 0;
}
