// Pulse spread: the sigma around the peak bin and the low and high phase bounds from the edge centroids.
#include "ranging/pulse/pulse_steps.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"
#include "ranging/sigma/sigma_steps.h"

using namespace tarnek::fx;
using tarnek::kHistBins;
using tarnek::kPhasePerBin;

namespace {

// Bin of a centroid position: positions before the period wrap back by one period. Returns false for a
// position whose bin the histogram does not hold.
bool centroid_bin(int32_t x, uint32_t period, uint32_t &bin)
{
    const int64_t b = x >= 0 ? int64_t{tarnek::ranging::physical_bin(as_u32(x), period)} : int64_t{x} + period;
    if (b < 0 || b >= kHistBins) {
        return false;
    }
    bin = low_u32(as_u64(b));
    return true;
}

}  // namespace

namespace tarnek::ranging {

uint16_t pulse_sigma(uint8_t peak_bin, uint8_t sigma_ref, uint8_t period, uint8_t half_width, uint8_t xtalk_on,
                     const TARNEK_histogram_bin_data &ambient_hist, const TARNEK_histogram_bin_data &signal_hist,
                     const TARNEK_histogram_bin_data *xtalk_hist)
{
    const uint32_t b = period == 0 ? 0 : peak_bin % period;
    // A peak bin beyond the arrays has no window to estimate from.
    if (b >= kHistBins) {
        return kNoSigma;
    }
    const BinWindow signal = window_around(b, half_width, signal_hist);
    const BinWindow ambient = window_around(b, half_width, ambient_hist);
    const BinWindow xtalk =
        (xtalk_on != 0 && xtalk_hist != nullptr) ? window_around(b, half_width, *xtalk_hist) : BinWindow{0, 0, 0};
    // The window of the ambient-filled histogram, the sides of the signal alone.
    const SigmaSums sums{ambient, signal.lower, signal.upper, xtalk, ambient_hist.ambient_per_bin};
    uint16_t sigma = kNoSigma;
    window_sigma(sigma_ref, sums, ambient_hist.oscillator_frequency, sigma);
    return sigma;
}

uint32_t centroid_phase(int32_t first, int32_t last, uint32_t period, uint8_t clip,
                        const TARNEK_histogram_bin_data &hist)
{
    if (first > last) {
        return kNoPhase;
    }
    // (sum of v x (x x 2048 + 1024) + sum / 2) / sum over the positions x, each bin weighed at its centre
    // by its events v above the ambient.
    int64_t sum = 0;
    int64_t weighted = 0;
    for (int64_t x = first; x <= last; ++x) {
        uint32_t bin = 0;
        if (!centroid_bin(low_i32_of(x), period, bin)) {
            continue;
        }
        int64_t excess = int64_t{hist.bin_data[bin]} - hist.ambient_per_bin;
        if (clip != 0 && excess < 0) {
            excess = 0;
        }
        sum = wrap_add_i64(sum, excess);
        weighted = wrap_add_i64(weighted, wrap_mul_i64(excess, x * kPhasePerBin + kPhasePerBin / 2));
    }
    if (sum < 1) {
        return kNoPhase;
    }
    const int64_t centroid = rounded_div_i64(weighted, sum);
    return centroid < 1 ? 0 : low_u32(as_u64(centroid));
}

void set_phase_bounds(TARNEK_pulse_data &pulse, uint8_t clip, const TARNEK_histogram_bin_data &hist,
                      uint32_t period)
{
    // The window is moved into the period that holds the peak; its leading edge may then start in
    // the previous period. Each edge is at most four bins long.
    const int32_t shift = int32_t(physical_bin(pulse.peak_bin, period)) - pulse.peak_bin;
    const int32_t lo = pulse.start_bin + shift;
    const int32_t hi = pulse.end_bin + shift;
    const int32_t edge = min_of(hi - lo, 3);
    uint32_t low = kNoPhase;
    uint32_t high = kNoPhase;
    if (edge >= 0) {
        low = centroid_phase(lo, lo + edge, period, clip, hist);
        high = centroid_phase(hi - edge, hi, period, clip, hist);
    }
    if (low > high) {
        const uint32_t t = low;
        low = high;
        high = t;
    }
    pulse.low_phase = min_of(low, pulse.peak_phase);
    pulse.high_phase = max_of(high, pulse.peak_phase);
}

void measure_pulse_spread(uint8_t i, const TARNEK_post_process_config &config, TARNEK_pulse_work_data &work)
{
    TARNEK_pulse_data *pulse = pulse_at(&work, i);
    if (pulse == nullptr) {
        return;
    }
    // A pulse without a peak is never reported; its window placed by bin 255 would lie outside the
    // histogram, so it keeps no sigma and unknown bounds instead of being measured.
    if (pulse->peak_bin == kNoPeakBin) {
        pulse->sigma = kNoSigma;
        pulse->low_phase = kNoPhase;
        pulse->high_phase = kNoPhase;
        return;
    }
    pulse->sigma = pulse_sigma(pulse->peak_bin, config.sigma_estimator_ref, work.period_bins,
                               pulse->filter_half_width, config.xtalk_compensation_enable, work.pulse_ambient_hist,
                               work.pulse_signal_hist, &work.pulse_xtalk_hist);
    set_phase_bounds(*pulse, 1, work.hist, work.period_bins);
}

}  // namespace tarnek::ranging

extern "C" TARNEK_API int8_t TARNEK_FCTN_00026(uint8_t peak_bin, uint8_t sigma_ref, uint8_t period,
                                               uint8_t half_width, uint8_t xtalk_on,
                                               const TARNEK_histogram_bin_data *ambient_hist,
                                               const TARNEK_histogram_bin_data *signal_hist,
                                               const TARNEK_histogram_bin_data *xtalk_hist, uint16_t *out)
{
    if (out == nullptr) {
        return TARNEK_STATUS_OK;
    }
    *out = ambient_hist != nullptr && signal_hist != nullptr
               ? tarnek::ranging::pulse_sigma(peak_bin, sigma_ref, period, half_width, xtalk_on, *ambient_hist,
                                              *signal_hist, xtalk_hist)
               : tarnek::ranging::kNoSigma;
    return TARNEK_STATUS_OK;
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00027(uint8_t i, uint8_t clip, const TARNEK_histogram_bin_data *hist,
                                               TARNEK_pulse_work_data *work)
{
    TARNEK_pulse_data *pulse = tarnek::ranging::pulse_at(work, i);
    if (pulse != nullptr && hist != nullptr) {
        tarnek::ranging::set_phase_bounds(*pulse, clip, *hist, work->period_bins);
    }
    return TARNEK_STATUS_OK;
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00030(int16_t first, int16_t last, uint8_t period, uint8_t clip,
                                               const TARNEK_histogram_bin_data *hist, uint32_t *out)
{
    if (out != nullptr && hist != nullptr) {
        *out = tarnek::ranging::centroid_phase(first, last, period, clip, *hist);
    } else if (out != nullptr) {
        *out = tarnek::ranging::kNoPhase;
    }
    return TARNEK_STATUS_OK;
}
