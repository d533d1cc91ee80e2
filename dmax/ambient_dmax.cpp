// Ambient DMAX: the largest distance at which a target of a given reflectance is still detected.
#include "dmax/ambient_dmax.h"

#include <cstdint>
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
uint32_t noise_root(uint32_t threshold, uint32_t noise_sigma)
{
    return wrap_add_u32(TARNEK_isqrt(wrap_add_u32(wrap_mul_u32(noise_sigma, noise_sigma), wrap_mul_u32(4u, threshold))),
                        noise_sigma);
}

uint32_t distance_for_root(uint32_t root, uint32_t signal, uint32_t distance)
{
    const uint32_t signal_root = TARNEK_isqrt(shl_u32(signal, 4));
    const uint32_t twice_root = wrap_mul_u32(2u, root);
    return div_u32(wrap_add_u32(root, wrap_mul_u32(distance, signal_root)), twice_root);
}

uint32_t distance_for_signal(uint32_t threshold, uint32_t signal, uint32_t distance, uint32_t noise_sigma)
{
    return distance_for_root(noise_root(threshold, noise_sigma), signal, distance);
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

uint32_t ambient_events_in_bin(uint16_t spads, uint32_t bin_duration, uint32_t ambient_per_spad)
{
    const uint64_t events = bin_events(spads, bin_duration, ambient_per_spad);
    return low_u32(min_of(rounded_div_u64(events, kMilli), kMaxEvents));
}

// Signal expected at the reference distance from the target, by reflectance relative to the reference.
uint32_t target_signal(uint16_t reflectance, const TARNEK_dmax_calibration_data *cal, uint16_t spads,
                       uint32_t bin_duration, uint32_t ref_rate_per_spad)
{
    const uint64_t reference = bin_events(spads, bin_duration, ref_rate_per_spad);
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

// Everything of a DMAX computation but the target's signal: the same for every reflectance of one
// configuration, calibration and histogram.
struct SharedDmax {
    uint32_t bin_duration;
    uint32_t ref_rate_per_spad;
    uint32_t ambient_per_spad;
    uint16_t configured_spad_count;
    uint16_t spad_count_used;
    uint32_t bin_ambient_events;
    // The roots r of the single-bin and the pulse estimates.
    uint32_t bin_root;
    uint32_t pulse_root;
};

// False where the DMAX is not available (it stays 0): no calibration or no timed measurement.
bool dmax_available(const TARNEK_dmax_calibration_data *cal, const TARNEK_dmax_config *cfg,
                    const TARNEK_histogram_bin_data *hist)
{
    return cal != nullptr && cfg != nullptr && hist != nullptr && cal->ref_spad_count != 0 &&
           hist->oscillator_frequency != 0 && hist->periods_elapsed != 0;
}

SharedDmax shared_dmax(const TARNEK_dmax_calibration_data *cal, const TARNEK_dmax_config *cfg,
                       const TARNEK_histogram_bin_data *hist)
{
    SharedDmax s{};
    s.bin_duration = TARNEK_duration_maths(TARNEK_calc_pll_period_us(hist->oscillator_frequency), kOneBinWide,
                                           kPhasePerBin, wrap_add_u32(hist->periods_elapsed, 1u));
    s.ref_rate_per_spad = reference_rate_per_spad(cal);
    s.ambient_per_spad = TARNEK_events_per_spad_maths(hist->ambient_per_bin, hist->spad_count, s.bin_duration);
    s.configured_spad_count = cfg->dmax_spad_count;
    s.spad_count_used = ambient_limited_spads(cfg, s.ambient_per_spad);
    s.bin_ambient_events = ambient_events_in_bin(s.spad_count_used, s.bin_duration, s.ambient_per_spad);
    s.bin_root = noise_root(single_bin_threshold(cfg, s.bin_ambient_events), cfg->signal_noise_sigma);
    s.pulse_root = noise_root(shl_u32(cfg->min_pulse_events, kPulseMinShift), cfg->signal_noise_sigma);
    return s;
}

// The DMAX of one reflectance from the shared part, with every intermediate value in the working record.
void finish_dmax(uint16_t target_reflectance, const SharedDmax &s, const TARNEK_dmax_calibration_data *cal,
                 const TARNEK_histogram_bin_data *hist, TARNEK_dmax_work *work, int16_t *dmax_mm)
{
    work->bin_duration = s.bin_duration;
    work->ref_rate_per_spad = s.ref_rate_per_spad;
    work->ambient_per_spad = s.ambient_per_spad;
    work->configured_spad_count = s.configured_spad_count;
    work->spad_count_used = s.spad_count_used;
    work->bin_ambient_events = s.bin_ambient_events;
    work->target_signal_events = target_signal(target_reflectance, cal, s.spad_count_used, s.bin_duration,
                                               s.ref_rate_per_spad);
    const uint32_t distance = cal->ref_distance_mm;
    work->dmax_bin = low_i16(distance_for_root(s.bin_root, work->target_signal_events, distance));
    const uint32_t signal_over_pulse = pulse_signal(work->target_signal_events, hist->pulse_width);
    work->dmax_pulse = low_i16(distance_for_root(s.pulse_root, signal_over_pulse, distance));
    *dmax_mm = min_of(work->dmax_bin, work->dmax_pulse);
}

bool apart(const void *a, size_t a_size, const void *b, size_t b_size)
{
    const auto pa = reinterpret_cast<uintptr_t>(a);
    const auto pb = reinterpret_cast<uintptr_t>(b);
    return pa + a_size <= pb || pb + b_size <= pa;
}

// True when an area written lies apart from every record the computation reads.
bool apart_from_inputs(const void *written, size_t size, const TARNEK_dmax_calibration_data *cal,
                       const TARNEK_dmax_config *cfg, const TARNEK_histogram_bin_data *hist)
{
    return apart(written, size, cal, sizeof *cal) && apart(written, size, cfg, sizeof *cfg) &&
           apart(written, size, hist, sizeof *hist);
}

// True when no value the computations write lies in a record they read, nor in the other outputs: then
// every reflectance's computation starts from the same inputs.
bool outputs_apart(const TARNEK_dmax_calibration_data *cal, const TARNEK_dmax_config *cfg,
                   const TARNEK_histogram_bin_data *hist, const TARNEK_dmax_work *work, const int16_t *dmax_mm)
{
    const size_t out = sizeof(int16_t) * TARNEK_DMAX_REFLECTANCES;
    return apart_from_inputs(work, sizeof *work, cal, cfg, hist) && apart_from_inputs(dmax_mm, out, cal, cfg, hist) &&
           apart(work, sizeof *work, dmax_mm, out);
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
    // Without a calibration or a timed measurement there is nothing to scale: the DMAX stays 0.
    if (!dmax_available(cal, cfg, hist)) {
        return 0;
    }
    // Each value is stored before the next is computed, and every record is read where the next value
    // needs it: a working record or an output laid over the inputs changes them as it is written.
    work->bin_duration = TARNEK_duration_maths(TARNEK_calc_pll_period_us(hist->oscillator_frequency), kOneBinWide,
                                               kPhasePerBin, wrap_add_u32(hist->periods_elapsed, 1u));
    work->ref_rate_per_spad = reference_rate_per_spad(cal);
    work->ambient_per_spad = TARNEK_events_per_spad_maths(hist->ambient_per_bin, hist->spad_count, work->bin_duration);
    work->configured_spad_count = cfg->dmax_spad_count;
    work->spad_count_used = ambient_limited_spads(cfg, work->ambient_per_spad);
    work->bin_ambient_events = ambient_events_in_bin(work->spad_count_used, work->bin_duration, work->ambient_per_spad);
    work->target_signal_events =
        target_signal(target_reflectance, cal, work->spad_count_used, work->bin_duration, work->ref_rate_per_spad);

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
    if (work != nullptr && dmax_available(cal, cfg, hist) && outputs_apart(cal, cfg, hist, work, dmax_mm)) {
        // Nothing written changes what the next reflectance reads: the shared part is computed once.
        const SharedDmax shared = shared_dmax(cal, cfg, hist);
        for (uint32_t k = 0; k < TARNEK_DMAX_REFLECTANCES; ++k) {
            finish_dmax(cfg->dmax_reflectance[k], shared, cal, hist, work, &dmax_mm[k]);
        }
    } else {
        for (uint32_t k = 0; k < TARNEK_DMAX_REFLECTANCES; ++k) {
            // The reflectance is read only now: an earlier value may have been written over it.
            const uint16_t reflectance = cfg != nullptr ? cfg->dmax_reflectance[k] : 0;
            const int8_t status = ambient_dmax(reflectance, cal, cfg, hist, work, &dmax_mm[k]);
            if (status != 0) {
                return status;
            }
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
