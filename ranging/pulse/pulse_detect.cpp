// Pulse detection: per-bin thresholds, the start of the circular scan, pulse numbering and boundaries.
#include "ranging/pulse/pulse_steps.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/formats.h"
#include "arithmetic/hist_bounds.h"

using namespace tarnek::fx;
using tarnek::bins_in_array;

namespace {

// Ambient level scaled by the gain (12 fractional bits), rounded, as the base of every threshold.
int32_t threshold_base(int32_t ambient_per_bin, uint16_t gain)
{
    // The product is formed in 64 bits before the division. An ambient of 100 with a gain of 6144
    // (1.5) gives 614400 / 4096 = 150.
    constexpr int64_t kOne = tarnek::unit_of(tarnek::kAmbientGainFractionBits);
    return low_i32_of(rounded_div_i64(wrap_mul_i64(ambient_per_bin, gain), kOne));
}

// Threshold of one bin: the base plus sigma/16 times the noise of one repeat of the bin's group, that is
// base + (isqrt(noise x repeats) / repeats, rounded) x sigma / 16, rounded; never below the minimum.
int32_t bin_threshold(int32_t base, int32_t noise, uint8_t repeats, uint8_t sigma, int32_t min_threshold)
{
    // The repeats must not be 0, because they divide here; the caller skips such groups. With base
    // 100, noise 100, 4 repeats and sigma 32, the root of 400 is 20, one repeat has 5, the margin
    // is 5 x 32 / 16 = 10 and the threshold 110.
    const uint32_t root = TARNEK_isqrt(wrap_mul_u32(as_u32(noise), repeats));
    const uint32_t per_repeat = rounded_div_u32(root, repeats);
    const uint32_t term = wrap_mul_u32(per_repeat, sigma);
    const uint32_t margin = rounded_div_u32(term, tarnek::unit_of(tarnek::kMultiplierFractionBits));
    return max_of(wrap_add_i32(base, as_i32(margin)), min_threshold);
}

// Calls visit(k, b, nb) for every unwrapped bin k of the scan whose bin and successor both exist.
template <typename Visit>
void scan_bin_pairs(const TARNEK_pulse_work_data &work, Visit visit)
{
    const uint32_t period = work.period_bins;
    if (period == 0) {
        return;
    }
    const uint32_t count = bins_in_array(work.bin_count);
    const uint32_t end = tarnek::ranging::scan_end(work.start_bin, period);
    tarnek::ranging::for_each_held_bin(work.start_bin, end, period, count, [&](uint32_t k, uint32_t b) {
        // The successor of the period's last bin is bin 0, so a pulse that crosses the period end
        // is seen as one run. A successor beyond the stored bins drops the pair.
        const uint32_t nb = tarnek::ranging::next_physical_bin(b, period);
        if (nb < count) {
            visit(k, b, nb);
        }
    });
}

void mark_rising_edge(TARNEK_pulse_data &pulse, uint32_t k)
{
    // Here k is the last bin below the threshold, so the pulse window starts one bin before the
    // first bin above it. Both are unwrapped positions and may exceed the period.
    pulse.start_bin = low_u8(k);
    pulse.first_above_bin = low_u8(k + 1);
    // The peak stays unknown until the peak step finds one; the report leaves out pulses that
    // still carry this mark.
    pulse.peak_bin = tarnek::ranging::kNoPeakBin;
    pulse.last_above_bin = 0;
    pulse.end_bin = 0;
}

void mark_falling_edge(TARNEK_pulse_data &pulse, uint32_t k, uint8_t half)
{
    pulse.last_above_bin = low_u8(k);
    pulse.end_bin = low_u8(k + 1);
    // Unwrapped positions keep these differences right across the period end. With a start at 22
    // and bins 23 and 24 above in a period of 24, the end is 25, the window has 4 bins and the
    // count above is 2. The half width is the window length, capped at half.
    pulse.filter_half_width = min_of(low_u8(pulse.end_bin - pulse.start_bin + 1u), half);
    pulse.above_bin_count = low_u8(k - pulse.first_above_bin + 1u);
}

}  // namespace

namespace tarnek::ranging {

void set_bin_thresholds(uint16_t gain, uint8_t sigma, int32_t min_threshold, uint8_t xtalk_on,
                        const TARNEK_histogram_bin_data &hist, const TARNEK_histogram_bin_data *xtalk_hist,
                        TARNEK_pulse_work_data &work)
{
    // The later detection steps read the bin count and the period from the working record, not
    // from the histogram, so this step has to run before them.
    work.first_bin = hist.first_bin;
    work.bin_capacity = hist.bin_capacity;
    work.bin_count = hist.bin_count;
    work.ambient_per_bin = hist.ambient_per_bin;
    work.period_bins = TARNEK_decode_vcsel_period(hist.vcsel_period);

    const int32_t base = threshold_base(hist.ambient_per_bin, gain);
    const uint32_t count = bins_in_array(hist.bin_count);
    const bool with_xtalk = xtalk_on != 0 && xtalk_hist != nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        // Four neighbouring bins form a group and share one repeat count.
        const uint8_t repeats = hist.group_repeats[i / 4];
        // A group without repeats has no noise estimate: its bins keep the threshold they had.
        if (repeats == 0) {
            continue;
        }
        const bool xtalk_bin = with_xtalk && i < xtalk_hist->bin_count;
        // Crosstalk raises only the noise under the root, not the base level. Bins beyond the
        // crosstalk histogram use the base alone as their noise.
        const int32_t noise = xtalk_bin ? wrap_add_i32(base, xtalk_hist->bin_data[i]) : base;
        const int32_t threshold = bin_threshold(base, noise, repeats, sigma, min_threshold);
        work.bin_thresholds[i] = threshold;
        work.last_threshold = threshold;
    }

    uint8_t above = 0;
    for (uint32_t i = hist.first_bin; i < count; ++i) {
        // The comparison is strict: a bin equal to its threshold is not above it. Bins before
        // first_bin keep the flags they had.
        const uint8_t flag = hist.bin_data[i] > work.bin_thresholds[i] ? 1 : 0;
        work.threshold_flags[i] = flag;
        work.detect_flags[i] = flag;
        above = low_u8(above + flag);
    }
    work.above_threshold_count = above;
}

void find_start_bin(TARNEK_pulse_work_data &work)
{
    // Bin 0 stays the start when no rising edge exists, which is so when all bins are above their
    // thresholds or none is.
    work.start_bin = 0;
    const uint32_t period = work.period_bins;
    const uint32_t count = bins_in_array(work.bin_count);
    // Bins at or beyond the bin count are never the start.
    const uint32_t candidates = min_of(period, count);
    for (uint32_t i = 0; i < candidates; ++i) {
        const uint32_t next = (i + 1 == period) ? 0 : i + 1;
        // The scan has to start just before a rising edge; otherwise a pulse across the period end
        // would be cut in two. With bins 23, 0 and 1 above in a period of 24, the start is 22.
        if (next < count && work.detect_flags[i] == 0 && work.detect_flags[next] == 1) {
            work.start_bin = low_u8(i);
            return;
        }
    }
}

void number_pulses(TARNEK_pulse_work_data &work)
{
    // Numbers start at 1 and 0 means no pulse, provided that pulse_count is 0 on entry. The count
    // goes up on the bin before a rising edge, so the bins above take the new number: flags 0 1 1
    // 0 1 in scan order give 0 1 1 0 2.
    scan_bin_pairs(work, [&work](uint32_t, uint32_t b, uint32_t nb) {
        if (work.detect_flags[b] != 0) {
            work.pulse_of_bin[b] = work.pulse_count;
            return;
        }
        if (work.detect_flags[nb] == 1) {
            ++work.pulse_count;
        }
        work.pulse_of_bin[b] = 0;
    });
    // Only the count is capped. The bins of surplus pulses keep their higher numbers, so whoever
    // indexes the pulse records by them must check the range.
    if (work.pulse_count > work.max_pulses) {
        work.pulse_count = work.max_pulses;
    }
}

void mark_pulse_boundaries(TARNEK_pulse_work_data &work)
{
    if (work.period_bins == 0) {
        return;
    }
    // A period of 24 bins gives 11. A period of 0 would wrap around in this subtraction, hence the
    // return above.
    const uint8_t half = low_u8((work.period_bins - 1u) / 2u);
    // Pulse numbers beyond the pulse records (runs after the eighth) have no record to mark.
    const uint32_t records = min_of<uint32_t>(work.max_pulses, TARNEK_MAX_PULSES);
    scan_bin_pairs(work, [&work, half, records](uint32_t k, uint32_t b, uint32_t nb) {
        const uint32_t here = work.pulse_of_bin[b];
        const uint32_t next = work.pulse_of_bin[nb];
        // Pulse n lives in record n - 1. A step from 0 to a number is a rising edge, a step from a
        // number to 0 a falling one.
        if (here == 0 && next != 0 && next - 1 < records) {
            mark_rising_edge(work.pulses[next - 1], k);
        } else if (here != 0 && next == 0 && here - 1 < records) {
            mark_falling_edge(work.pulses[here - 1], k, half);
        }
    });
}

void detect_pulses(const TARNEK_post_process_config &config, TARNEK_pulse_work_data &work)
{
    // Each step feeds the next: the flags give the start bin, the scan from there gives the pulse
    // numbers, and changes of number give the boundaries.
    set_bin_thresholds(config.threshold_ambient_gain, config.signal_threshold_sigma, config.min_signal_threshold,
                       config.xtalk_compensation_enable, work.hist, &work.xtalk_hist, work);
    find_start_bin(work);
    number_pulses(work);
    mark_pulse_boundaries(work);
}

}  // namespace tarnek::ranging

extern "C" TARNEK_API int8_t TARNEK_FCTN_00018(uint16_t gain, uint8_t sigma, int32_t min_threshold, uint8_t xtalk_on,
                                               const TARNEK_histogram_bin_data *hist,
                                               const TARNEK_histogram_bin_data *xtalk_hist,
                                               TARNEK_pulse_work_data *work)
{
    // A missing crosstalk histogram is accepted and works like compensation switched off.
    if (hist == nullptr || work == nullptr) {
        return TARNEK_STATUS_OK;
    }
    tarnek::ranging::set_bin_thresholds(gain, sigma, min_threshold, xtalk_on, *hist, xtalk_hist, *work);
    return TARNEK_STATUS_OK;
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00019(TARNEK_pulse_work_data *work)
{
    // This needs the flags, bin count and period that the threshold step leaves in the record.
    if (work != nullptr) {
        tarnek::ranging::find_start_bin(*work);
    }
    return TARNEK_STATUS_OK;
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00020(TARNEK_pulse_work_data *work)
{
    if (work != nullptr) {
        tarnek::ranging::number_pulses(*work);
    }
    return TARNEK_STATUS_OK;
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00021(TARNEK_pulse_work_data *work)
{
    // The pulse numbers must already be in the record, since the boundaries are read from them and
    // not from the flags.
    if (work != nullptr) {
        tarnek::ranging::mark_pulse_boundaries(*work);
    }
    return TARNEK_STATUS_OK;
}
