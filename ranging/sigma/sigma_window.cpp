// Sigma from the window sums around a bin: the estimator the ranging generations use and its variant.
#include "ranging/gen2/gen2_steps.h"

#include "arithmetic/fixed_point.h"

using namespace tarnek::fx;
using tarnek::ranging::kSigmaNotComputable;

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

// The quantities both estimators start from: the period in millimetres, the centre excess over the
// ambient and the side imbalance. False when the estimate would divide by zero.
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

uint16_t window_sigma(uint8_t sigma_ref, const SigmaInputs &in, const SigmaTerms &t)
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

uint16_t window_sigma_rounded(uint8_t sigma_ref, const SigmaInputs &in, const SigmaTerms &t)
{
    const uint64_t d = t.excess;
    const uint64_t s = t.imbalance;
    const uint64_t r = d / 2u;
    const uint64_t q = (low_u32(t.period_mm) + 2u) / 4u;
    const uint64_t qq = q * q;
    const uint64_t t1 = div_u64(wrap_mul_u64(qq, s) + r, d);
    const uint64_t t2 = div_u64(wrap_mul_u64(t1, s) + r, d);
    const uint64_t b = in.centre + in.xtalk_centre + in.ambient;
    const uint64_t c = in.signal_lower + in.signal_upper + in.xtalk_lower + in.xtalk_upper;
    const uint64_t t3 = div_u64(wrap_mul_u64(qq, c) + r, d);
    const uint64_t t5 = div_u64(wrap_mul_u64(t2, b) + r, d);
    const uint64_t total = div_u64(t3 + r + t5, d);
    const uint64_t ref = 4u * uint64_t{sigma_ref};
    const uint64_t w = min_of(ref * ref + (total + 1) / 4u, kLimit32);
    return min_of<uint32_t>(TARNEK_isqrt(low_u32(w)), kSigmaNotComputable);
}

using Estimator = uint16_t (*)(uint8_t, const SigmaInputs &, const SigmaTerms &);

// Shared frame of both estimators: the output is 0xFFFF until an estimate exists.
int8_t estimate(Estimator estimator, uint8_t sigma_ref, int32_t lower, int32_t centre, int32_t upper,
                int32_t signal_lower, int32_t signal_upper, int32_t xtalk_centre, int32_t xtalk_lower,
                int32_t xtalk_upper, int32_t ambient, uint16_t oscillator_frequency, uint16_t *sigma_out)
{
    const SigmaInputs in{as_u32(lower),        as_u32(centre),       as_u32(upper),
                         as_u32(signal_lower), as_u32(signal_upper), as_u32(xtalk_centre),
                         as_u32(xtalk_lower),  as_u32(xtalk_upper),  as_u32(ambient)};
    uint16_t sigma = kSigmaNotComputable;
    SigmaTerms t{};
    const bool computable = sigma_terms(in, oscillator_frequency, t);
    if (computable) {
        sigma = estimator(sigma_ref, in, t);
    }
    if (sigma_out != nullptr) {
        *sigma_out = sigma;
    }
    return computable ? TARNEK_STATUS_OK : TARNEK_STATUS_ZERO_DIVISOR;
}

}  // namespace

extern "C" TARNEK_API int8_t TARNEK_FCTN_00014(uint8_t sigma_ref, int32_t lower, int32_t centre, int32_t upper,
                                               int32_t signal_lower, int32_t signal_upper, int32_t xtalk_centre,
                                               int32_t xtalk_lower, int32_t xtalk_upper, int32_t ambient,
                                               uint16_t oscillator_frequency, uint16_t *sigma_out)
{
    return estimate(window_sigma, sigma_ref, lower, centre, upper, signal_lower, signal_upper, xtalk_centre,
                    xtalk_lower, xtalk_upper, ambient, oscillator_frequency, sigma_out);
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00045(uint8_t sigma_ref, int32_t lower, int32_t centre, int32_t upper,
                                               int32_t signal_lower, int32_t signal_upper, int32_t xtalk_centre,
                                               int32_t xtalk_lower, int32_t xtalk_upper, int32_t ambient,
                                               uint16_t oscillator_frequency, uint16_t *sigma_out)
{
    return estimate(window_sigma_rounded, sigma_ref, lower, centre, upper, signal_lower, signal_upper, xtalk_centre,
                    xtalk_lower, xtalk_upper, ambient, oscillator_frequency, sigma_out);
}
