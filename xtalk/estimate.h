// Crosstalk estimate steps shared by the exported estimate, subtraction and one-shot correction.
#ifndef TARNEK_XTALK_ESTIMATE_H
#define TARNEK_XTALK_ESTIMATE_H

#include <cstdint>

#include "tarnek/tarnek_records.h"

namespace tarnek::xtalk {

// Crosstalk rate of the plane model averaged over a region of the SPAD array, never negative.
int32_t plane_rate_over_region(uint32_t plane_offset, int16_t x_gradient, int16_t y_gradient, int8_t x_offset,
                               int8_t y_offset, uint8_t roi_centre_spad, uint8_t roi_size);

// Writes bins 0 to shape bin_count - 1 of the expected crosstalk histogram: the shape scaled to the
// crosstalk events of a measurement of the given duration and SPAD count.
void scale_shape_into(const TARNEK_xtalk_bin_data &shape, uint32_t measurement_duration, uint16_t spad_count,
                      uint32_t xtalk_rate, TARNEK_histogram_bin_data &expected);

// Subtracts the crosstalk bins from the histogram's bins from start_bin on, each bin stopping at 0.
void subtract_from_bin(TARNEK_histogram_bin_data &hist, const TARNEK_histogram_bin_data &xtalk, uint8_t start_bin);

}  // namespace tarnek::xtalk

#endif
