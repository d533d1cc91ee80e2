// Sigma from the rates of a finished range data entry, and the root-sum-square and highest-bit routines.
#include "arithmetic/fixed_point.h"
#include "ranging/shared/sentinels.h"
#include "tarnek/tarnek_driver.h"

using namespace tarnek::fx;
using tarnek::ranging::kNoSigma;

namespace {

constexpr uint32_t kRootLimit = 65536;

// Both entry estimators need a positive signal measured at a non-zero peak rate.
bool has_signal(const TARNEK_range_data &entry)
{
    return entry.peak_signal_rate != 0 && entry.signal_events >= 1;
}

// Sigma from the peak rate, in 32-bit arithmetic whose products wrap: with k = 100 rate_factor and
// t = k rate_scale / rate rounded, A = 150 isqrt(t^2 + k^2) (150 x 65535 for t of 65536 or more); with
// r = isqrt(12 signal) and u = A / r rounded, sigma = isqrt(u^2 + (100 floor_term)^2).
uint16_t peak_rate_sigma(uint8_t rate_factor, uint8_t rate_scale, uint8_t floor_term, const TARNEK_range_data &entry)
{
    const uint32_t rate = entry.peak_signal_rate;
    const uint32_t k = 100u * rate_factor;
    const uint32_t t = rounded_div_u32(k * rate_scale, rate);
    const uint32_t a = t < kRootLimit ? 150u * TARNEK_isqrt(wrap_add_u32(t * t, k * k)) : 150u * 65535u;
    const uint32_t r = TARNEK_isqrt(wrap_mul_u32(12u, as_u32(entry.signal_events)));
    if (r == 0) {
        return kNoSigma;
    }
    const uint32_t u = rounded_div_u32(a, r);
    if (u >= kRootLimit) {
        return kNoSigma;
    }
    const uint32_t floor = 100u * floor_term;
    return low_u16(TARNEK_isqrt(wrap_add_u32(u * u, floor * floor)));
}

// Sigma from the ambient rate against the peak rate: a = 256 ambient_factor ambient_rate / peak rate,
// b = 20912329 / (3 signal), Z = (a^2 + (256 signal_term)^2) 16 b / 244140625 in 64 bits, and
// sigma = isqrt((4 floor_term)^2 + Z) with the low 32 bits of Z.
uint16_t ambient_rate_sigma(uint8_t signal_term, uint8_t ambient_factor, uint8_t floor_term,
                            const TARNEK_range_data &entry)
{
    const uint32_t a = (256u * ambient_factor * entry.ambient_rate) / entry.peak_signal_rate;
    const uint32_t b = div_u32(20912329u, wrap_mul_u32(3u, as_u32(entry.signal_events)));
    const uint64_t signal = 256u * uint64_t{signal_term};
    const uint64_t spread = uint64_t{a} * a + signal * signal;
    const uint64_t z = wrap_mul_u64(spread, wrap_mul_u32(16u, b)) / 244140625u;
    const uint32_t floor = 4u * floor_term;
    return low_u16(TARNEK_isqrt(wrap_add_u32(floor * floor, low_u32(z))));
}

using EntryEstimator = uint16_t (*)(uint8_t, uint8_t, uint8_t, const TARNEK_range_data &);

// Shared frame of both entry estimators: 0xFFFF without a signal, and the result kept in the entry.
uint16_t estimate(EntryEstimator estimator, uint8_t p1, uint8_t p2, uint8_t p3, TARNEK_range_data *entry)
{
    if (entry == nullptr) {
        return kNoSigma;
    }
    const uint16_t sigma = has_signal(*entry) ? estimator(p1, p2, p3, *entry) : kNoSigma;
    entry->sigma = sigma;
    return sigma;
}

}  // namespace

extern "C" TARNEK_API uint16_t TARNEK_FCTN_00042(uint8_t rate_factor, uint8_t rate_scale, uint8_t floor_term,
                                                 TARNEK_range_data *entry)
{
    return estimate(peak_rate_sigma, rate_factor, rate_scale, floor_term, entry);
}

extern "C" TARNEK_API uint16_t TARNEK_FCTN_00044(uint8_t signal_term, uint8_t ambient_factor, uint8_t floor_term,
                                                 TARNEK_range_data *entry)
{
    return estimate(ambient_rate_sigma, signal_term, ambient_factor, floor_term, entry);
}

extern "C" TARNEK_API uint32_t TARNEK_FCTN_00043(uint32_t a, uint32_t b)
{
    if (a >= kRootLimit || b >= kRootLimit) {
        return kRootLimit - 1u;
    }
    // Both squares fit; their sum wraps when both are near 65535.
    return TARNEK_isqrt(wrap_add_u32(a * a, b * b));
}

extern "C" TARNEK_API uint32_t TARNEK_FCTN_00046(uint64_t value, uint32_t width)
{
    // Halving search; a half of 64 or more shifts every bit out, so it finds nothing there.
    uint32_t result = 0;
    uint32_t searched = width;
    for (;;) {
        const uint32_t half = searched / 2u;
        const uint64_t upper = half < 64u ? value >> half : 0u;
        if (upper != 0) {
            result += half;
            value = upper;
        }
        if (searched <= 3u) {
            return result;
        }
        searched = half;
    }
}
