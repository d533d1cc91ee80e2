// Fixed-point conversions: PLL period, durations, event and rate scaling, range, square root, decoders.
#include "tarnek/tarnek_driver.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/formats.h"
#include "arithmetic/hist_bounds.h"

using namespace tarnek::fx;

namespace {

constexpr uint32_t kPllNumerator = 0x40000000u;
// Speed of light scaling: the PLL period times 37463 / 2^16 (after >> 2) gives millimetres.
constexpr uint32_t kPllToMmFactor = 37463u;
// Events per SPAD in thousandths, over a SPAD count with its fractional bits.
constexpr int64_t kPerSpadScale = int64_t{tarnek::unit_of(tarnek::kSpadFractionBits)} * 1000;

}  // namespace

extern "C" TARNEK_API uint32_t TARNEK_calc_pll_period_us(uint16_t oscillator_frequency)
{
    return div_u32(kPllNumerator, oscillator_frequency);
}

extern "C" TARNEK_API uint32_t TARNEK_calc_pll_period_mm(uint16_t oscillator_frequency)
{
    const uint32_t period = div_u32(kPllNumerator, oscillator_frequency);
    // The product wraps in 32 bits before it is rounded.
    return rounded_shr_u32(wrap_mul_u32(period >> 2, kPllToMmFactor), 16);
}

extern "C" TARNEK_API uint32_t TARNEK_duration_maths(uint32_t pll_period, uint32_t width, uint32_t window,
                                                     uint32_t periods)
{
    // ((window x pll) >> 12) x ((periods x width) >> 4) >> 12: both factors wrap in 32 bits, their product
    // is taken in 64.
    const uint32_t window_time = wrap_mul_u32(window, pll_period) >> 12;
    const uint32_t width_total = wrap_mul_u32(periods, width) >> 4;
    return sat_u32((uint64_t{window_time} * uint64_t{width_total}) >> 12);
}

extern "C" TARNEK_API uint32_t TARNEK_events_per_spad_maths(int32_t events, uint16_t spad_count, uint32_t duration)
{
    // ((events x 256000 / spad_count) << 11) / duration, rounded. A negative count becomes a very large
    // unsigned value; that is the documented behaviour.
    uint64_t per_spad = as_u64(int64_t{events} * kPerSpadScale);
    per_spad = shl_u64(div_u64(per_spad, spad_count), 11);
    if (duration != 0) {
        per_spad = rounded_div_u64(per_spad, duration);
    }
    return low_u32(per_spad);
}

extern "C" TARNEK_API uint32_t TARNEK_rate_maths(int32_t events, uint32_t duration)
{
    uint32_t e = as_u32(clamp<int32_t>(events, 0, 0x1FFFFFFF));
    // Above 2^24 events the rate is formed with 3 fractional bits and scaled by 16 afterwards, so that
    // the shifted count stays inside 32 bits.
    const bool large = events > 0x1000000;
    if (duration != 0) {
        const uint32_t shift = large ? 3u : 7u;
        e = rounded_div_u32(shl_u32(e, shift), duration);
    }
    if (large) {
        e = shl_u32(e, 4);
    }
    return sat_u16(e);
}

extern "C" TARNEK_API uint32_t TARNEK_rate_per_spad_maths(uint32_t frac_bits, uint32_t rate, uint16_t spad_count,
                                                          uint32_t max_value)
{
    // ((rate << 8) << frac_bits) / spad_count, rounded, the 8 bits those of the SPAD count; without SPADs
    // the rate is only shifted.
    const uint32_t shifted = shl_u32(shl_u32(rate, tarnek::kSpadFractionBits), frac_bits);
    const uint32_t per_spad = spad_count != 0 ? rounded_div_u32(shifted, spad_count) : shl_u32(rate, frac_bits);
    return min_of(per_spad, max_value);
}

extern "C" TARNEK_API int32_t TARNEK_range_maths(uint16_t oscillator_frequency, uint16_t phase, uint16_t zero_phase,
                                                 uint8_t frac_bits, int32_t gain, int32_t offset_mm)
{
    // range = ((((phase - zero_phase) x period / 512) x 37463 / 2^22 + offset) x gain + 1024) / 8192, every
    // division truncating toward zero; one or more fractional bits divide by 4096 or 2048 instead.
    const uint32_t period = div_u32(kPllNumerator, oscillator_frequency);
    const int64_t delta = int64_t{phase} - int64_t{zero_phase};
    int64_t distance = div_i64(delta * int64_t{period}, 512);  // the product stays below 2^47
    distance = div_i64(distance * int64_t{kPllToMmFactor}, int64_t{1} << 22);  // below 2^54
    const int32_t offset_distance = wrap_add_i32(low_i32_of(distance), offset_mm);
    const int32_t scaled = wrap_add_i32(wrap_mul_i32(offset_distance, gain), 1024);
    switch (frac_bits) {
        case 0: return div_i32(scaled, 8192);
        case 1: return div_i32(scaled, 4096);
        default: return div_i32(scaled, 2048);
    }
}

extern "C" TARNEK_API uint32_t TARNEK_isqrt(uint32_t num)
{
    // The floor of the square root, as the bit-by-bit search finds it, by Newton's iteration on integers:
    // from any start at or above the root, x' = (x + num / x) / 2 falls until it reaches the root's floor
    // and then stops falling. The start 2^s, with s one more than half the highest set bit, lies above the
    // root, and its first step divides by a power of two; no argument takes more than six steps (the
    // bit-by-bit search takes up to sixteen). Every sum stays below 2^17.
    if (num == 0) {
        return 0;
    }
    const uint32_t s = (highest_set_bit_u32(num) >> 1) + 1;
    uint32_t x = 1u << s;
    uint32_t next = (x + (num >> s)) >> 1;
    while (next < x) {
        x = next;
        next = (x + num / x) >> 1;
    }
    return x;
}

extern "C" TARNEK_API uint8_t TARNEK_decode_vcsel_period(uint8_t code)
{
    return low_u8(2u * uint32_t{code} + 2u);
}

extern "C" TARNEK_API void TARNEK_decode_row_col(uint8_t spad_number, uint8_t *row, uint8_t *col)
{
    uint8_t r = 0;
    uint8_t c = 0;
    if (spad_number < 128) {
        r = static_cast<uint8_t>(spad_number % 8u);
        c = static_cast<uint8_t>((127u - spad_number) / 8u);
    } else {
        r = static_cast<uint8_t>(15u - spad_number % 8u);
        c = static_cast<uint8_t>((spad_number - 128u) / 8u);
    }
    if (row != nullptr) {
        *row = r;
    }
    if (col != nullptr) {
        *col = c;
    }
}

extern "C" TARNEK_API void TARNEK_hist_calc_zero_distance_phase(TARNEK_histogram_bin_data *hist)
{
    if (hist == nullptr) {
        return;
    }
    const uint32_t period = uint32_t{TARNEK_decode_vcsel_period(hist->vcsel_period)} * tarnek::kPhasePerBin;
    const int32_t start_diff = int32_t{hist->phase_start_bin} - int32_t{hist->reference_start_bin};
    const uint32_t unreduced =
        wrap_add_u32(period + hist->reference_phase, as_u32(start_diff * int32_t{tarnek::kPhasePerBin}));
    hist->zero_distance_phase = low_u16(mod_u32(unreduced, period));
}
