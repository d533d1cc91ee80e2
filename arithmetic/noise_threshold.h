// A level plus sigma times its noise: the threshold of the thresholded ambient estimate and of generation 2.
#ifndef TARNEK_ARITHMETIC_NOISE_THRESHOLD_H
#define TARNEK_ARITHMETIC_NOISE_THRESHOLD_H

#include <cstdint>

#include "arithmetic/fixed_point.h"
#include "arithmetic/formats.h"
#include "tarnek/tarnek_driver.h"

namespace tarnek {

// level + ((isqrt(level) x sigma + 7) >> 4): sigma in sixteenths of the square root of the level (taken as
// unsigned), a half rounded down; the product and the sums wrap in 32 bits and the shift is arithmetic.
inline int32_t level_plus_noise(int32_t level, int32_t sigma)
{
    const int32_t root = fx::as_i32(TARNEK_isqrt(fx::as_u32(level)));
    const int32_t noise = fx::asr_i32(fx::wrap_add_i32(fx::wrap_mul_i32(root, sigma), 7), kMultiplierFractionBits);
    return fx::wrap_add_i32(level, noise);
}

}  // namespace tarnek

#endif
