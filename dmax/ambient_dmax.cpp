// Ambient DMAX: the largest distance at which a target of a given reflectance is still detected.
#include "dmax/ambient_dmax.h"

#include <cstring>

#include "arithmetic/fixed_point.h"
#include "arithmetic/formats.h"
#include "arithmetic/hist_bounds.h"
#include "tarnek/tarnek_driver.h"

using namespace tarnek::fx;
using tarnek::kPhasePerBin;

namespace {

// The bin duration is that of one bin, in sixteenths of a bin.
constexpr uint32_t kOneBinWide = tarnek::unit_of(tarnek::kBinWidthFractionBits);
constexpr uint64_t kMilli = 1000;
// Events per SPAD come with the thousandths of the SPAD count folded in (256 x 1000).
constexpr uint64_t kRatePerSpadScale = uint64_t{tarnek::unit_of(tarnek::kSpadFractionBits)} * kMilli;
constexpr uint64_t kAmbientLimitScale = 4096000;
constexpr uint32_t kEventsShift = 19;
constexpr uint64_t kMaxEvents = 0xFFFFFF;
constexpr uint32_t kThresholdShift = 8;
constexpr uint32_t kPulseMinShift = 8;

// Reference distance scaled by sqrt(S) over the root of x^2 = K x + T, rounded half up (0 on a zero root):
// with r = isqrt(K^2 + 4 T) + K, the distance is (r + L x isqrt(S << 4)) / (2 r), every step in 32 bits.
// Not a rounded division by 2 r: for r of 2^31 or more the doubled root wraps but the half added does not.
uint32_t distance_for_signal(uint32_t threshold, uint32_t signal, uint32_t distance, uint32_t noise_sigma)
{
    const uint32_t root = wrap_add_u32(
        TARNEK_isqrt(wrap_add_u32(wrap_mul_u32(noise_sigma, noise_sigma), wrap_mul_u32(4u, threshold))),
        noise_sigma);
    const uint32_t signal_root = TARNEK_isqrt(shl_u32(signal, 4));
    const uint32_t twice_root = wrap_mul_u32(2u, root);
    return div_u32(wrap_add_u32(root, wrap_mul_u32(distance, signal_root)), twice_root);
}

// Events of g SPADs over one bin at a per-SPAD rate, back from the 19-bit scale and the thousandths.
uint64_t bin_events(uint16_t spads, uint32_t bin_duration, uint32_t per_spad)
{
    return rounded_shr_u64(wrap_mul_u64(wrap_mul_u64(spads, bin_duration), per_spad), kEventsShift);
}

void clear_results(TARNEK_dmax_work *work, int16_t *dmax_mm)
{
    work->ref_rate_per_spad = 0;
    work->ambient_per_spad = 0;
    work->spad_count_used = 0;
    work->bin_ambient_events = 0;
    work->target_signal_events = 0;
    work->dmax_pulse = 0;
    work->dmax_bin = 0;
    *dmax_mm = 0;
}

// Reference signal rate per SPAD, rounded, then scaled by 16 in 32 bits.
uint32_t reference_rate_per_spad(const TARNEK_dmax_calibration_data *cal)
{
    const uint64_t q = rounded_div_u64(uint64_t{cal->ref_signal_rate} * kRatePerSpadScale, cal->ref_spad_count);
    return shl_u32(low_u32(q), 4);
}

// The configured SPAD count, reduced to the count at which the ambient reaches its limit.
uint16_t ambient_limited_spads(const TARNEK_dmax_config *cfg, uint32_t ambient_per_spad)
{
    uint16_t spads = cfg->dmax_spad_count;
    if (ambient_per_spad != 0) {
        const uint64_t limit =
            rounded_div_u64(uint64_t{cfg->ambient_rate_limit} * kAmbientLimitScale, ambient_per_spad);
        if (limit < spads) {
            spads = low_u16(limit);
        }
    }
    return spads;
}

uint32_t ambient_events_in_bin(const TARNEK_dmax_work *work)
{
    const uint64_t events = bin_events(work->spad_count_used, work->bin_duration, work->ambient_per_spad);
    return low_u32(min_of(rounded_div_u64(events, kMilli), kMaxEvents));
}

// Signal expected at the reference distance from the target, by reflectance relative to the reference.
uint32_t target_signal(uint16_t reflectance, const TARNEK_dmax_calibration_data *cal, const TARNEK_dmax_work *work)
{
    const uint64_t reference = bin_events(work->spad_count_used, work->bin_duration, work->ref_rate_per_spad);
    const uint64_t gain = uint64_t{cal->signal_scale} * uint64_t{reflectance};
    // The reflectance ratio has 8 fractional bits: reference x gain / (ref_reflectance x 256), rounded.
    const uint64_t scaled = rounded_div_u64(wrap_mul_u64(reference, gain), uint64_t{cal->ref_reflectance} * 256u);
    return low_u32(min_of(rounded_div_u64(scaled, kMilli), kMaxEvents));
}

// Threshold term of one bin: the ambient noise, or the shortfall below the minimum total when larger.
uint32_t single_bin_threshold(const TARNEK_dmax_config *cfg, uint32_t ambient_events)
{
    uint32_t threshold =
        wrap_mul_u32(TARNEK_isqrt(shl_u32(ambient_events, kThresholdShift)), cfg->signal_threshold_sigma);
    if (cfg->min_total_events > ambient_events) {
        const uint32_t shortfall = shl_u32(cfg->min_total_events - ambient_events, kThresholdShift);
        threshold = max_of(threshold, shortfall);
    }
    return threshold;
}

// Signal summed over the pulse width, which is in sixteenths of a bin: the product rounded to whole bins.
uint32_t pulse_signal(uint32_t signal_events, uint16_t pulse_width)
{
    return rounded_shr_u32(wrap_mul_u32(signal_events, pulse_width), tarnek::kBinWidthFractionBits);
}

}  // namespace

namespace tarnek::dmax {

int8_t ambient_dmax(uint16_t target_reflectance, const TARNEK_dmax_calibration_data *cal,
                    const TARNEK_dmax_config *cfg, const TARNEK_histogram_bin_data *hist, TARNEK_dmax_work *work,
                    int16_t *dmax_mm)
{
    if (work == nullptr || dmax_mm == nullptr) {
        return 0;
    }
    clear_results(work, dmax_mm);
    if (cal == nullptr || cfg == nullptr || hist == nullptr) {
        return 0;
    }
    // Without a calibration or a timed measurement there is nothing to scale: the DMAX stays 0.
    if (cal->ref_spad_count == 0 || hist->oscillator_frequency == 0 || hist->periods_elapsed == 0) {
        return 0;
    }
    work->bin_duration = TARNEK_duration_maths(TARNEK_calc_pll_period_us(hist->oscillator_frequency),
                                               kOneBinWide, kPhasePerBin,
                                               wrap_add_u32(hist->periods_elapsed, 1u));
    work->ref_rate_per_spad = reference_rate_per_spad(cal);
    work->ambient_per_spad = TARNEK_events_per_spad_maths(hist->ambient_per_bin, hist->spad_count, work->bin_duration);
    work->configured_spad_count = cfg->dmax_spad_count;
    work->spad_count_used = ambient_limited_spads(cfg, work->ambient_per_spad);
    work->bin_ambient_events = ambient_events_in_bin(work);
    work->target_signal_events = target_signal(target_reflectance, cal, work);

    const uint32_t distance = cal->ref_distance_mm;
    const uint32_t noise_sigma = cfg->signal_noise_sigma;
    work->dmax_bin = low_i16(distance_for_signal(single_bin_threshold(cfg, work->bin_ambient_events),
                                                 work->target_signal_events, distance, noise_sigma));
    const uint32_t signal_over_pulse = pulse_signal(work->target_signal_events, hist->pulse_width);
    work->dmax_pulse = low_i16(
        distance_for_signal(shl_u32(cfg->min_pulse_events, kPulseMinShift), signal_over_pulse, distance, noise_sigma));
    // Estimates beyond 32767 mm wrap negative and then win; the kernel driver expects exactly that.
    *dmax_mm = min_of(work->dmax_bin, work->dmax_pulse);
    return 0;
}

namespace {

void take_bytes(uint8_t *&at, const void *field, size_t size)
{
    std::memcpy(at, field, size);
    at += size;
}

// The inputs as they are now; false when a record is missing (the computation then writes only zeros).
bool read_inputs(const TARNEK_dmax_calibration_data *cal, const TARNEK_dmax_config *cfg,
                 const TARNEK_histogram_bin_data *hist, DmaxInputs &in)
{
    if (cal == nullptr || cfg == nullptr || hist == nullptr) {
        return false;
    }
    std::memcpy(in.cal, cal, sizeof in.cal);
    std::memcpy(in.cfg, cfg, sizeof in.cfg);
    uint8_t *at = in.hist;
    take_bytes(at, &hist->spad_count, sizeof hist->spad_count);
    take_bytes(at, &hist->pulse_width, sizeof hist->pulse_width);
    take_bytes(at, &hist->oscillator_frequency, sizeof hist->oscillator_frequency);
    take_bytes(at, &hist->periods_elapsed, sizeof hist->periods_elapsed);
    take_bytes(at, &hist->ambient_per_bin, sizeof hist->ambient_per_bin);
    return true;
}

}  // namespace

int8_t ambient_dmax_of_reflectances(const TARNEK_dmax_calibration_data *cal, const TARNEK_dmax_config *cfg,
                                    const TARNEK_histogram_bin_data *hist, TARNEK_dmax_work *work,
                                    int16_t (&dmax_mm)[TARNEK_DMAX_REFLECTANCES], DmaxSet *set)
{
    DmaxInputs now;
    const bool known = set != nullptr && work != nullptr && read_inputs(cal, cfg, hist, now);
    if (known && set->held != 0 && std::memcmp(&set->inputs, &now, sizeof now) == 0) {
        for (uint32_t k = 0; k < TARNEK_DMAX_REFLECTANCES; ++k) {
            dmax_mm[k] = set->dmax[k];
        }
        return 0;
    }
    for (uint32_t k = 0; k < TARNEK_DMAX_REFLECTANCES; ++k) {
        // The reflectance is read only now: an earlier value may have been written over it.
        const uint16_t reflectance = cfg != nullptr ? cfg->dmax_reflectance[k] : 0;
        const int8_t status = ambient_dmax(reflectance, cal, cfg, hist, work, &dmax_mm[k]);
        if (status != 0) {
            return status;
        }
    }
    if (known) {
        set->held = 1;
        set->inputs = now;
        for (uint32_t k = 0; k < TARNEK_DMAX_REFLECTANCES; ++k) {
            set->dmax[k] = dmax_mm[k];
        }
    }
    return 0;
}

}  // namespace tarnek::dmax

extern "C" TARNEK_API uint32_t TARNEK_FCTN_00002(uint32_t threshold, uint32_t signal, uint32_t distance,
                                                 uint32_t noise_sigma)
{
    return distance_for_signal(threshold, signal, distance, noise_sigma);
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00001(uint16_t target_reflectance,
                                               const TARNEK_dmax_calibration_data *dmax_cal,
                                               const TARNEK_dmax_config *dmax_cfg,
                                               const TARNEK_histogram_bin_data *hist, TARNEK_dmax_work *dmax_work,
                                               int16_t *dmax_mm)
{
    return tarnek::dmax::ambient_dmax(target_reflectance, dmax_cal, dmax_cfg, hist, dmax_work, dmax_mm);
}

extern "C" TARNEK_API int8_t TARNEK_hist_ambient_dmax(uint16_t target_reflectance,
                                                      const TARNEK_dmax_calibration_data *dmax_cal,
                                                      const TARNEK_dmax_config *dmax_cfg,
                                                      const TARNEK_histogram_bin_data *hist, int16_t *dmax_mm)
{
    TARNEK_dmax_work work{};
    return tarnek::dmax::ambient_dmax(target_reflectance, dmax_cal, dmax_cfg, hist, &work, dmax_mm);
}
