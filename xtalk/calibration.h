// Steps of the crosstalk calibration, as its entry and the dual-reflectance samples call them.
#ifndef TARNEK_XTALK_CALIBRATION_H
#define TARNEK_XTALK_CALIBRATION_H

#include <cstdint>

#include "tarnek/tarnek_records.h"

namespace tarnek::xtalk {

// The entry's two whole-histogram copies, each logging a failure in its own text and carrying on.
void copy_calibration_histogram(TARNEK_histogram_bin_data *dest, const TARNEK_histogram_bin_data *src);
void keep_raw_calibration_histogram(TARNEK_histogram_bin_data *dest, const TARNEK_histogram_bin_data *src);

// The rates of samples 0 to 3 and the two plane gradients, flat unless all four samples are valid.
void sample_gradients(const TARNEK_xtalk_calibration_input &input, TARNEK_xtalk_calibration_work &work,
                      int16_t &x_gradient, int16_t &y_gradient);

// The plane offset from the centre sample's rate, 0 for a sample that is not valid.
void plane_offset_of(const TARNEK_xtalk_rate_sample &sample, TARNEK_xtalk_calibration_work &work,
                     uint32_t &plane_offset);

// Subtracts a value from each of the histogram's bins, without a clamp.
void subtract_from_bins(TARNEK_histogram_bin_data &hist, int32_t value);

// Drops the ambient bins, rotates a wrapping window to the end of the bins and clears every bin outside
// the window and every bin inside it below the threshold.
void window_histogram(TARNEK_histogram_bin_data &hist, int32_t threshold, uint8_t window_start_bin,
                      uint8_t window_end_bin);

// The 12-bin shape of the processed histogram, normalised by the centre sample's count.
void shape_from_histogram(const TARNEK_histogram_bin_data &hist, const TARNEK_xtalk_rate_sample &sample,
                          TARNEK_xtalk_calibration_work &work, TARNEK_xtalk_bin_data &shape);

// Ambient subtraction, noise threshold, window and shape: the histogram into the crosstalk shape.
void histogram_into_shape(TARNEK_histogram_bin_data &hist, TARNEK_xtalk_calibration_work &work,
                          const TARNEK_xtalk_rate_sample &sample, uint8_t window_start_bin, uint8_t window_end_bin,
                          TARNEK_xtalk_bin_data &shape);

}  // namespace tarnek::xtalk

#endif
