// Crosstalk calibration: sample rates, plane gradients and plane offset.
#include "xtalk/calibration.h"

#include "arithmetic/fixed_point.h"
#include "tarnek/tarnek_driver.h"

using namespace tarnek::fx;

namespace {

constexpr uint32_t kGradientSamples = 4;
constexpr int32_t kGradientDivisor = 8;
constexpr int32_t kGradientLimit = 0x7FFF;
// Below this difference the quotient would pass the lower limit.
constexpr int32_t kGradientFloorDifference = -262143;
constexpr uint32_t kOffsetShift = 2;
constexpr uint32_t kOffsetSaturatingRate = 0xFFFFC;
constexpr uint32_t kOffsetLimit = 0x3FFFF;

// Difference of two sample rates per SPAD column or row, limited to the 16-bit range of the plane model.
int16_t gradient_of(int32_t rate_difference)
{
    if (rate_difference < kGradientFloorDifference) {
        return low_i16_of(-kGradientLimit);
    }
    return low_i16_of(min_of(div_i32(rate_difference, kGradientDivisor), kGradientLimit));
}

}  // namespace

namespace tarnek::xtalk {

void sample_gradients(const TARNEK_xtalk_calibration_input &input, TARNEK_xtalk_calibration_work &work,
                      int16_t &x_gradient, int16_t &y_gradient)
{
    x_gradient = 0;
    y_gradient = 0;
    bool all_valid = true;
    for (uint32_t k = 0; k < kGradientSamples; ++k) {
        const TARNEK_xtalk_rate_sample &sample = input.samples[k];
        work.sample_rate[k] = sample.valid != 0 ? as_i32(sample.rate) : 0;
        all_valid = all_valid && sample.valid != 0;
    }
    // A gradient needs both samples of its axis and the plane both axes, so one gap leaves it flat.
    int16_t x = 0;
    int16_t y = 0;
    if (all_valid) {
        const TARNEK_xtalk_rate_sample *s = input.samples;
        x = gradient_of(wrap_sub_i32(as_i32(s[1].rate), as_i32(s[0].rate)));
        y = gradient_of(wrap_sub_i32(as_i32(s[3].rate), as_i32(s[2].rate)));
    }
    work.x_gradient = x;
    work.y_gradient = y;
    x_gradient = x;
    y_gradient = y;
}

void plane_offset_of(const TARNEK_xtalk_rate_sample &sample, TARNEK_xtalk_calibration_work &work,
                     uint32_t &plane_offset)
{
    plane_offset = 0;
    if (sample.valid == 0) {
        work.offset_rate = 0;
        return;
    }
    const uint32_t rate = sample.rate;
    work.offset_rate = rate >> kOffsetShift;
    plane_offset = rate < kOffsetSaturatingRate ? rate >> kOffsetShift : kOffsetLimit;
}

}  // namespace tarnek::xtalk

extern "C" TARNEK_API int8_t TARNEK_FCTN_00047(const TARNEK_xtalk_calibration_input *input,
                                               TARNEK_xtalk_calibration_work *work, int16_t *x_gradient,
                                               int16_t *y_gradient)
{
    if (input != nullptr && work != nullptr && x_gradient != nullptr && y_gradient != nullptr) {
        tarnek::xtalk::sample_gradients(*input, *work, *x_gradient, *y_gradient);
    }
    return 0;
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00048(const TARNEK_xtalk_rate_sample *sample,
                                               TARNEK_xtalk_calibration_work *work, uint32_t *plane_offset)
{
    if (sample != nullptr && work != nullptr && plane_offset != nullptr) {
        tarnek::xtalk::plane_offset_of(*sample, *work, *plane_offset);
    }
    return 0;
}
