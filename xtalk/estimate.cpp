// Crosstalk rate over the measured region and the expected crosstalk histogram scaled from the shape.
#include "xtalk/estimate.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/formats.h"
#include "tarnek/tarnek_driver.h"

using namespace tarnek::fx;

namespace tarnek::xtalk {

namespace {

// The SPAD array is 16 wide: doubled coordinates 2c - 15 put its centre at 0.
constexpr int32_t kDoubledCentre = 15;
// The duration times the rate is in thousandths, the SPAD count has 8 fractional bits, events come out of
// an 11-bit scale and the shape entries are in 1/1024.
constexpr uint64_t kRateDurationScale = 1000;
constexpr uint32_t kEventShift = 11;

// Doubled, centred coordinate of one region edge: the centre column or row moved by delta.
int16_t doubled_edge(int32_t centre, int32_t delta, int8_t offset)
{
    return low_i16(as_u32(2 * (centre + delta) + 2 * int32_t{offset} - kDoubledCentre));
}

}  // namespace

int32_t plane_rate_over_region(uint32_t plane_offset, int16_t x_gradient, int16_t y_gradient, int8_t x_offset,
                               int8_t y_offset, uint8_t roi_centre_spad, uint8_t roi_size)
{
    uint8_t row = 0;
    uint8_t col = 0;
    TARNEK_decode_row_col(roi_centre_spad, &row, &col);
    // The high nibble is the width minus one, the low nibble the height minus one.
    const int32_t width_less_one = roi_size >> 4;
    const int32_t height_less_one = roi_size & 0x0F;
    // The region extends one further to the low side when its width or height minus one is odd.
    const int64_t x_lo = doubled_edge(col, -((width_less_one + 1) / 2), x_offset);
    const int64_t x_hi = doubled_edge(col, width_less_one / 2, x_offset);
    const int64_t y_lo = doubled_edge(row, -((height_less_one + 1) / 2), y_offset);
    const int64_t y_hi = doubled_edge(row, height_less_one / 2, y_offset);
    const int64_t low_corner = x_gradient * x_lo + y_gradient * y_lo;
    const int64_t high_corner = x_gradient * x_hi + y_gradient * y_hi;
    // The mean of the plane at the two corners, with each half and the total rounded separately:
    // ((low / 2) + 8 x offset + (high / 2)) / 2, every half rounded.
    const int64_t doubled_mean =
        rounded_div_i64(low_corner, 2) + 8 * int64_t{plane_offset} + rounded_div_i64(high_corner, 2);
    const int64_t rate = rounded_div_i64(doubled_mean, 2);
    return rate > 0 ? low_i32_of(rate) : 0;
}

void scale_shape_into(const TARNEK_xtalk_bin_data &shape, uint32_t measurement_duration, uint16_t spad_count,
                      uint32_t xtalk_rate, TARNEK_histogram_bin_data &expected)
{
    const uint64_t rate_time = rounded_div_u64(uint64_t{measurement_duration} * xtalk_rate, kRateDurationScale);
    // The product may pass 64 bits for durations and rates far outside the sensor's range; it wraps.
    const uint64_t spad_events = wrap_mul_u64(rate_time, spad_count) >> tarnek::kSpadFractionBits;
    const uint64_t events = sat_u32(rounded_shr_u64(spad_events, kEventShift));
    // The shape holds twelve entries whatever its count claims.
    const uint32_t n = min_of<uint32_t>(shape.bin_count, TARNEK_SHAPE_BINS);
    for (uint32_t i = 0; i < n; ++i) {
        expected.bin_data[i] = as_i32(low_u32(rounded_shr_u64(events * shape.bin_data[i], tarnek::kShapeFractionBits)));
    }
}

}  // namespace tarnek::xtalk

extern "C" TARNEK_API int8_t TARNEK_FCTN_00040(uint32_t plane_offset, int16_t x_gradient, int16_t y_gradient,
                                               int8_t x_offset, int8_t y_offset, uint16_t /*unused*/,
                                               uint8_t roi_centre_spad, uint8_t roi_size, int32_t *xtalk_rate)
{
    if (xtalk_rate != nullptr) {
        *xtalk_rate = tarnek::xtalk::plane_rate_over_region(plane_offset, x_gradient, y_gradient, x_offset, y_offset,
                                                            roi_centre_spad, roi_size);
    }
    return 0;
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00041(const TARNEK_histogram_bin_data *merged,
                                               const TARNEK_xtalk_bin_data *shape, uint32_t xtalk_rate,
                                               TARNEK_histogram_bin_data *expected)
{
    if (merged != nullptr && shape != nullptr && expected != nullptr) {
        tarnek::xtalk::scale_shape_into(*shape, merged->measurement_duration, merged->spad_count, xtalk_rate,
                                        *expected);
    }
    return 0;
}
