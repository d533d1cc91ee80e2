// Sigma from the window sums around a bin: the estimator the ranging generations use and its variant.
#include "ranging/sigma/sigma_steps.h"

#include "arithmetic/fixed_point.h"
#include "ranging/shared/sentinels.h"
#include "tarnek/tarnek_driver.h"

using namespace tarnek::fx;
using tarnek::ranging::kNoSigma;
using tarnek::ranging::SigmaSums;

namespace {

constexpr uint64_t kLimit24 = (uint64_t{1} << 24) - 1;
constexpr uint64_t kLimit32 = 0xFFFFFFFFu;
constexpr uint64_t kLimit39 = (uint64_t{1} << 39) - 1;
constexpr uint64_t kLimit56 = (uint64_t{1} << 56) - 1;
constexpr uint64_t kLimit63 = (uint64_t{1} << 63) - 1;
constexpr uint64_t kSmall = uint64_t{1} << 32;

// The window sums of one estimate. Every value is taken as its unsigned 32-bit pattern.
struct SigmaInputs {
    uint64_t lower;
    uint64_t centre;
    uint64_t upper;
    uint64_t signal_lower;
    uint64_t signal_upper;
    uint64_t xtalk_centre;
    uint64_t xtalk_lower;
    uint64_t xtalk_upper;
    uint64_t ambient;
};

// The quantities both estimators start from: the period in millimetres m, the centre excess over the
// ambient d and the side imbalance s. False when the estimate would divide by zero.
struct SigmaTerms {
    uint64_t period_mm;
    uint64_t excess;
    uint64_t imbalance;
};

bool sigma_terms(const SigmaInputs &in, uint16_t oscillator_frequency, SigmaTerms &t)
{
    if (oscillator_frequency == 0) {
        return false;
    }
    t.period_mm = TARNEK_calc_pll_period_mm(oscillator_frequency);
    t.excess = in.centre > in.ambient ? in.centre - in.ambient : in.ambient - in.centre;
    t.imbalance = in.lower > in.upper ? in.lower - in.upper : in.upper - in.lower;
    return t.excess != 0;
}

// One scaling by m / d: multiply first while the product surely fits, divide first otherwise.
uint64_t scale_by_period(uint64_t v, uint64_t m, uint64_t d, uint64_t extra_divisor)
{
    const uint64_t scaled = v < kSmall ? div_u64(wrap_mul_u64(v, m), d) / extra_divisor
                                       : wrap_mul_u64(div_u64(v, d) / extra_divisor, m);
    return min_of(scaled, kLimit63);
}

// With B = centre + crosstalk centre + ambient and C the four side sums of signal and crosstalk, both
// limited to 24 bits: A = min(256 s^2, 2^56 - 1) / d / d limited to 39 bits, V = A B + 256 C, then V is
// scaled by m / d and by m / (4 d) (each limited to 63 bits) and quartered, limited to 32 bits, and
// sigma = isqrt((128 sigma_ref)^2 + V) with the sum limited to 32 bits.
uint16_t window_sigma_truncated(uint8_t sigma_ref, const SigmaInputs &in, const SigmaTerms &t)
{
    const uint64_t d = t.excess;
    uint64_t a = min_of(wrap_mul_u64(256u, wrap_mul_u64(t.imbalance, t.imbalance)), kLimit56);
    a = div_u64(div_u64(a, d), d);
    a = min_of(a, kLimit39);
    const uint64_t b = min_of(in.centre + in.xtalk_centre + in.ambient, kLimit24);
    const uint64_t c = min_of(in.signal_lower + in.signal_upper + in.xtalk_lower + in.xtalk_upper, kLimit24);
    uint64_t v = wrap_mul_u64(a, b) + 256u * c;
    v = scale_by_period(v, t.period_mm, d, 1);
    v = scale_by_period(v, t.period_mm, d, 4);
    v = min_of(v / 4u, kLimit32);
    const uint64_t ref = 128u * uint64_t{sigma_ref};
    const uint64_t w = min_of(ref * ref + v, kLimit32);
    return low_u16(TARNEK_isqrt(low_u32(w)));
}

// Every quotient rounded, nothing limited: with Q the square of the period in quarters, rounded,
// T1 = Q s / d, T2 = T1 s / d, T3 = Q C / d, T5 = T2 B / d and T = (T3 + T5) / d (B and C as above, unlimited),
// sigma = isqrt((4 sigma_ref)^2 + (T + 1) / 4), the sum limited to 32 bits and the root to 16.
uint16_t window_sigma_rounded(uint8_t sigma_ref, const SigmaInputs &in, const SigmaTerms &t)
{
    const uint64_t d = t.excess;
    const uint64_t s = t.imbalance;
    const uint64_t quarter_period = rounded_div_u32(low_u32(t.period_mm), 4u);
    const uint64_t qq = quarter_period * quarter_period;
    const uint64_t t1 = rounded_div_u64(wrap_mul_u64(qq, s), d);
    const uint64_t t2 = rounded_div_u64(wrap_mul_u64(t1, s), d);
    const uint64_t b = in.centre + in.xtalk_centre + in.ambient;
    const uint64_t c = in.signal_lower + in.signal_upper + in.xtalk_lower + in.xtalk_upper;
    const uint64_t t3 = rounded_div_u64(wrap_mul_u64(qq, c), d);
    const uint64_t t5 = rounded_div_u64(wrap_mul_u64(t2, b), d);
    const uint64_t total = rounded_div_u64(t3 + t5, d);
    const uint64_t ref = 4u * uint64_t{sigma_ref};
    // A quarter with a quarter added, not a rounded quarter.
    const uint64_t w = min_of(ref * ref + (total + 1) / 4u, kLimit32);
    return min_of<uint32_t>(TARNEK_isqrt(low_u32(w)), kNoSigma);
}

using Estimator = uint16_t (*)(uint8_t, const SigmaInputs &, const SigmaTerms &);

// Shared frame of both estimators: the output is 0xFFFF until an estimate exists.
int8_t estimate(Estimator estimator, uint8_t sigma_ref, const SigmaSums &sums, uint16_t oscillator_frequency,
                uint16_t &sigma)
{
    const SigmaInputs in{as_u32(sums.window.lower),  as_u32(sums.window.centre), as_u32(sums.window.upper),
                         as_u32(sums.signal_lower),  as_u32(sums.signal_upper),  as_u32(sums.xtalk.centre),
                         as_u32(sums.xtalk.lower),   as_u32(sums.xtalk.upper),   as_u32(sums.ambient)};
    sigma = kNoSigma;
    SigmaTerms t{};
    const bool computable = sigma_terms(in, oscillator_frequency, t);
    if (computable) {
        sigma = estimator(sigma_ref, in, t);
    }
    return computable ? TARNEK_STATUS_OK : TARNEK_STATUS_ZERO_DIVISOR;
}

// The exported form: the ten values in order, and an output that may be missing.
int8_t estimate_exported(Estimator estimator, uint8_t sigma_ref, int32_t lower, int32_t centre, int32_t upper,
                         int32_t signal_lower, int32_t signal_upper, int32_t xtalk_centre, int32_t xtalk_lower,
                         int32_t xtalk_upper, int32_t ambient, uint16_t oscillator_frequency, uint16_t *sigma_out)
{
    const SigmaSums sums{{lower, centre, upper}, signal_lower, signal_upper, {xtalk_lower, xtalk_centre, xtalk_upper},
                         ambient};
    uint16_t sigma = kNoSigma;
    const int8_t status = estimate(estimator, sigma_ref, sums, oscillator_frequency, sigma);
    if (sigma_out != nullptr) {
        *sigma_out = sigma;
    }
    return status;
}

}  // namespace

namespace tarnek::ranging {

int8_t window_sigma(uint8_t sigma_ref, const SigmaSums &sums, uint16_t oscillator_frequency, uint16_t &sigma)
{
    return estimate(window_sigma_truncated, sigma_ref, sums, oscillator_frequency, sigma);
}

}  // namespace tarnek::ranging

extern "C" TARNEK_API int8_t TARNEK_FCTN_00014(uint8_t sigma_ref, int32_t lower, int32_t centre, int32_t upper,
                                               int32_t signal_lower, int32_t signal_upper, int32_t xtalk_centre,
                                               int32_t xtalk_lower, int32_t xtalk_upper, int32_t ambient,
                                               uint16_t oscillator_frequency, uint16_t *sigma_out)
{
    return estimate_exported(window_sigma_truncated, sigma_ref, lower, centre, upper, signal_lower, signal_upper,
                             xtalk_centre, xtalk_lower, xtalk_upper, ambient, oscillator_frequency, sigma_out);
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00045(uint8_t sigma_ref, int32_t lower, int32_t centre, int32_t upper,
                                               int32_t signal_lower, int32_t signal_upper, int32_t xtalk_centre,
                                               int32_t xtalk_lower, int32_t xtalk_upper, int32_t ambient,
                                               uint16_t oscillator_frequency, uint16_t *sigma_out)
{
    return estimate_exported(window_sigma_rounded, sigma_ref, lower, centre, upper, signal_lower, signal_upper,
                             xtalk_centre, xtalk_lower, xtalk_upper, ambient, oscillator_frequency, sigma_out);
}
