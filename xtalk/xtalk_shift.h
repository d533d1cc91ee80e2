// Whole-bin offset that lines a crosstalk histogram up with a measured histogram by their zero phases.
#ifndef TARNEK_XTALK_XTALK_SHIFT_H
#define TARNEK_XTALK_XTALK_SHIFT_H

#include <cstdint>

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"
#include "tarnek/tarnek_driver.h"

namespace tarnek::xtalk {

// Crosstalk bin i belongs on target bin (i + shift) modulo the target's bin count. The crosstalk phase is
// first reduced into the target's period (the expected crosstalk histogram carries period code 0); half
// a bin is taken off before the truncating division, so a difference of up to one and a half bins
// still counts as aligned. Both phases are 16-bit, so the difference cannot overflow.
inline int32_t xtalk_bin_shift(const TARNEK_histogram_bin_data &target, const TARNEK_histogram_bin_data &ref)
{
    const uint32_t period = uint32_t{TARNEK_decode_vcsel_period(target.vcsel_period)} * kPhasePerBin;
    const uint32_t ref_phase = fx::mod_u32(ref.zero_distance_phase, period);
    const int32_t diff = int32_t{target.zero_distance_phase} - fx::as_i32(ref_phase);
    return fx::div_i32(diff - int32_t{kPhasePerBin / 2}, int32_t{kPhasePerBin});
}

}  // namespace tarnek::xtalk

#endif
