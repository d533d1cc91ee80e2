// The ranging steps as they were first written, one term and one unwrapped bin at a time: the oracles
// that the faster forms of the library are compared with, result for result and byte for byte.
#ifndef TARNEK_TESTS_RANGING_TERM_BY_TERM_H
#define TARNEK_TESTS_RANGING_TERM_BY_TERM_H

#include <cstdint>

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"
#include "platform/copy_log.h"
#include "ranging/gen3/gen3_steps.h"
#include "ranging/pulse/pulse_steps.h"
#include "ranging/shared/peak_position.h"
#include "ranging/sigma/sigma_steps.h"
#include "tarnek/tarnek_driver.h"

namespace tarnek::testing::term_by_term {

using namespace tarnek::fx;
using tarnek::bins_in_array;
using tarnek::kHistBins;
using tarnek::kPhasePerBin;

// Several walks below call this without checking for a zero period, so their result there rests on
// mod_u32; the loops that use a plain % return first when the period is 0.
inline uint32_t physical_bin(uint32_t k, uint32_t period) { return mod_u32(k, period); }

// A bin count may exceed the array: with a count of 30, places 24 to 29 add nothing instead of
// being read out of bounds.
inline int32_t bin_or_zero(const TARNEK_histogram_bin_data &hist, uint32_t m)
{
    return m < kHistBins ? hist.bin_data[m] : 0;
}

// Each side summed bin by bin, every index reduced modulo the bin count.
inline ranging::BinWindow window_around(uint32_t bin, uint32_t half_width, const TARNEK_histogram_bin_data &hist)
{
    // The centre is read before the bin count is looked at, so a histogram with a count of 0 still
    // yields its centre, with both sides 0.
    ranging::BinWindow w{0, bin_or_zero(hist, bin), 0};
    const int32_t n = hist.bin_count;
    if (n == 0) {
        return w;
    }
    // The start may be negative, hence the floored modulo. For bin 0, half width 2 and 24 bins it
    // is -2, so the lower side reads bins 22 and 23 and the upper side bins 1 and 2.
    const int32_t start = as_i32(bin) - as_i32(half_width);
    for (uint32_t k = 0; k < half_width; ++k) {
        w.lower = wrap_add_i32(w.lower, bin_or_zero(hist, as_u32(floor_mod_i32(start + as_i32(k), n))));
    }
    // Position half_width is the centre and is skipped. A side longer than the circle counts bins
    // again on each turn: with 4 bins of 1 and half width 200, each side sums to 200.
    for (uint32_t k = half_width + 1; k <= 2 * half_width; ++k) {
        w.upper = wrap_add_i32(w.upper, bin_or_zero(hist, as_u32(floor_mod_i32(start + as_i32(k), n))));
    }
    return w;
}

inline void fill_window_sums(uint8_t half_width, const TARNEK_histogram_bin_data &hist, TARNEK_window_sums &sums)
{
    sums.first_bin = hist.first_bin;
    sums.bin_capacity = hist.bin_capacity;
    sums.bin_count = hist.bin_count;
    sums.oscillator_frequency = hist.oscillator_frequency;
    sums.vcsel_period = hist.vcsel_period;
    // Only the low 8 bits of the width are kept, and the ambient per window is scaled by that
    // stored width: half width 128 gives 257, stored as 1. The sums themselves use the full half
    // width.
    sums.window_width = low_u8(2u * half_width + 1u);
    sums.ambient_per_bin = hist.ambient_per_bin;
    sums.ambient_per_window = wrap_mul_i32(sums.ambient_per_bin, sums.window_width);
    const int32_t ambient = sums.ambient_per_bin;
    const uint32_t end = bins_in_array(hist.bin_count);
    // Entries below first_bin or from the end onwards keep what the record held before.
    for (uint32_t i = hist.first_bin; i < end; ++i) {
        const ranging::BinWindow w = window_around(i, half_width, hist);
        sums.lower_sum[i] = w.lower;
        sums.centre[i] = w.centre;
        sums.upper_sum[i] = w.upper;
        sums.window_total[i] = wrap_add_i32(wrap_add_i32(w.lower, w.centre), w.upper);
        sums.side_difference[i] = as_i32(abs_u32(wrap_sub_i32(w.lower, w.upper)));
        // With lower 40, centre 300, upper 10 and ambient 20, the lower excess is 310 and the
        // upper excess 250.
        sums.lower_excess[i] = wrap_sub_i32(wrap_sub_i32(wrap_add_i32(w.lower, w.centre), w.upper), ambient);
        sums.upper_excess[i] = wrap_sub_i32(wrap_sub_i32(wrap_add_i32(w.centre, w.upper), w.lower), ambient);
    }
}

// The filter built term by term over every unwrapped bin of the window.
inline void difference_filter(const TARNEK_pulse_data &pulse, const TARNEK_histogram_bin_data &hist,
                              TARNEK_pulse_work_data &work)
{
    // An inverted window leaves the filter arrays untouched; equal ends still filter one bin.
    if (pulse.start_bin > pulse.end_bin) {
        return;
    }
    const uint32_t period = work.period_bins;
    const int32_t w = pulse.filter_half_width;
    const uint32_t count = bins_in_array(hist.bin_count);
    for (uint32_t k = pulse.start_bin; k <= pulse.end_bin; ++k) {
        const uint32_t b = physical_bin(k, period);
        if (b >= kHistBins) {
            continue;
        }
        // Cleared before the count check, so a bin inside the array but past the bin count ends as
        // 0 and not as a stale value.
        work.filter_output[b] = 0;
        work.filter_reserved[b] = 0;
        if (b >= count) {
            continue;
        }
        // The w positions before k are added; k itself and the w - 1 after it are subtracted. With
        // w = 1 and bins 100, 900, 200, the output is -800 at the 900 and 700 at the 200, so a
        // peak shows as a step from negative to positive.
        int32_t sum = 0;
        for (int32_t l = 0; l < 2 * w; ++l) {
            const int64_t unwrapped = int64_t{period} + k + l - w;
            // The position is cut to 8 bits before it is reduced by the period, and the order
            // shows in the result: with period 24, position 260 becomes 4, whereas 260 modulo 24
            // would be 20.
            const uint32_t m = physical_bin(low_u8(as_u64(unwrapped)), period);
            if (m < count) {
                sum = l < w ? wrap_add_i32(sum, hist.bin_data[m]) : wrap_sub_i32(sum, hist.bin_data[m]);
                work.filter_output[b] = sum;
            }
        }
    }
}

inline void find_zero_crossing(TARNEK_pulse_data &pulse, uint16_t min_step, TARNEK_pulse_work_data &work)
{
    if (pulse.start_bin >= pulse.end_bin) {
        return;
    }
    const uint32_t period = work.period_bins;
    const uint32_t count = bins_in_array(work.bin_count);
    // The loop doesn't stop at a match, so the last crossing in the window that passes decides the
    // peak.
    for (uint32_t k = pulse.start_bin; k < pulse.end_bin; ++k) {
        const uint32_t b = physical_bin(k, period);
        const uint32_t b1 = physical_bin(k + 1, period);
        if (b >= count || b1 >= count) {
            continue;
        }
        const int32_t current = work.filter_output[b];
        const int32_t following = work.filter_output[b1];
        const bool rises = current <= 0 && following >= 1;
        // Since the following value is the larger, the wrapped difference read as unsigned is the
        // true step even where it exceeds the signed range. The comparison is strict: a step equal
        // to min_step is rejected.
        if (rises && as_u32(wrap_sub_i32(following, current)) > min_step) {
            pulse.peak_bin = low_u8(k);
            pulse.peak_phase = ranging::interpolate_crossing(k * kPhasePerBin, current, following, period);
        }
    }
}

inline void fill_bin_windows(uint8_t i, const TARNEK_histogram_bin_data *hist, const TARNEK_pulse_work_data &work,
                             TARNEK_bin_window_data &windows)
{
    // These three fields are set even when the pulse index is out of range or the histogram is
    // null; the arrays then stay as they were.
    windows.first_bin = work.first_bin;
    windows.bin_capacity = work.bin_capacity;
    windows.bin_count = work.bin_count;
    if (i >= TARNEK_MAX_PULSES || hist == nullptr) {
        return;
    }
    const TARNEK_pulse_data &pulse = work.pulses[i];
    for (uint32_t k = pulse.start_bin; k <= pulse.end_bin; ++k) {
        const uint32_t b = physical_bin(k, work.period_bins);
        if (b >= kHistBins) {
            continue;
        }
        const ranging::BinWindow w = window_around(b, pulse.filter_half_width, *hist);
        windows.lower_sum[b] = w.lower;
        windows.centre[b] = w.centre;
        windows.upper_sum[b] = w.upper;
        const int32_t level = wrap_sub_i32(w.centre, work.ambient_per_bin);
        windows.lower_excess[b] = wrap_sub_i32(wrap_add_i32(level, w.lower), w.upper);
        windows.upper_excess[b] = wrap_sub_i32(wrap_add_i32(level, w.upper), w.lower);
    }
}

// The next bin b1 matters only when the lower excess is negative, where the peak leans past the
// upper side of b. Excesses of -70 and 130 followed by 130 and -70 are accepted; two zero excesses
// are not a peak.
inline bool is_window_peak(const TARNEK_bin_window_data &data, uint32_t b, uint32_t b1)
{
    const int32_t lower_excess = data.lower_excess[b];
    const int32_t upper_excess = data.upper_excess[b];
    if (lower_excess == 0 && upper_excess > 0) {
        return true;
    }
    if (lower_excess > 0 && upper_excess >= 0) {
        return true;
    }
    return lower_excess < 0 && upper_excess >= 0 && data.lower_excess[b1] >= 0 && data.upper_excess[b1] < 0;
}

inline void find_window_peak(TARNEK_pulse_data &pulse, TARNEK_bin_window_data &windows,
                             const TARNEK_pulse_work_data &work)
{
    if (pulse.start_bin >= pulse.end_bin) {
        return;
    }
    const uint32_t period = work.period_bins;
    const uint32_t count = bins_in_array(work.bin_count);
    const int32_t ambient = work.ambient_per_bin;
    for (uint32_t k = pulse.start_bin; k < pulse.end_bin; ++k) {
        const uint32_t b = physical_bin(k, period);
        const uint32_t b1 = physical_bin(k + 1, period);
        if (b >= count || b1 >= count) {
            continue;
        }
        if (!is_window_peak(windows, b, b1)) {
            windows.peak_flags[b] = 0;
            continue;
        }
        windows.peak_flags[b] = 1;
        pulse.peak_bin = low_u8(k);
        // A zero signal can't divide the balance. Excesses taken from the same ambient are then
        // opposite in sign, so the bin can still pass the peak test; it keeps peak_bin but gets no
        // phase and its flag is taken back.
        if (windows.centre[b] == ambient) {
            pulse.peak_phase = ranging::kNoPhase;
            windows.peak_flags[b] = 0;
            continue;
        }
        // Widened to 64 bits, so these differences can't wrap as the 32-bit excesses may.
        const int64_t signal = int64_t{windows.centre[b]} - ambient;
        const int64_t balance = int64_t{windows.upper_sum[b]} - windows.lower_sum[b];
        pulse.peak_phase = ranging::phase_in_period(ranging::peak_position(k, balance, signal), period);
    }
}

inline void sum_pulse_events(TARNEK_pulse_data &pulse, const TARNEK_histogram_bin_data &hist,
                             const TARNEK_pulse_work_data &work)
{
    pulse.ambient_events = 0;
    pulse.total_events = 0;
    if (pulse.start_bin > pulse.end_bin) {
        pulse.signal_events = 0;
        return;
    }
    int32_t ambient = 0;
    int32_t total = 0;
    for (uint32_t k = pulse.start_bin; k <= pulse.end_bin; ++k) {
        const uint32_t b = physical_bin(k, work.period_bins);
        // The limit is the array, not the histogram's bin count. A skipped bin adds no ambient
        // either, which keeps the two sums comparable: a window of 20 to 27 in a period of 30 sums
        // bins 20 to 23 and four times the ambient.
        if (b >= kHistBins) {
            continue;
        }
        ambient = wrap_add_i32(ambient, work.ambient_per_bin);
        total = wrap_add_i32(total, hist.bin_data[b]);
    }
    pulse.ambient_events = ambient;
    pulse.total_events = total;
    pulse.signal_events = wrap_sub_i32(total, ambient);
}

inline void copy_pulse_only(uint8_t i, const TARNEK_histogram_bin_data *src, const TARNEK_pulse_work_data &work,
                            int32_t value, TARNEK_histogram_bin_data &dst)
{
    // Copied ahead of the checks, so a bad index or a zero period still gives a full copy. The bin
    // count used below is therefore the source's.
    TARNEK_COPY_RECORD(&dst, src, "TARNEK_FCTN_00023");
    const uint32_t period = work.period_bins;
    if (i >= TARNEK_MAX_PULSES || period == 0) {
        return;
    }
    const TARNEK_pulse_data &pulse = work.pulses[i];
    const uint32_t count = bins_in_array(dst.bin_count);
    const uint32_t end = ranging::scan_end(work.start_bin, period);
    for (uint32_t k = work.start_bin; k < end; ++k) {
        const uint32_t b = k % period;
        // The window is compared with the unwrapped k, the store uses the wrapped b. With period
        // 24 and a pulse from 22 to 26, those steps spare bins 22, 23, 0, 1 and 2.
        if ((k < pulse.start_bin || k > pulse.end_bin) && b < count) {
            dst.bin_data[b] = value;
        }
    }
}

template <typename Visit>
void scan_bin_pairs(const TARNEK_pulse_work_data &work, Visit visit)
{
    const uint32_t period = work.period_bins;
    if (period == 0) {
        return;
    }
    const uint32_t count = bins_in_array(work.bin_count);
    const uint32_t end = ranging::scan_end(work.start_bin, period);
    for (uint32_t k = work.start_bin; k < end; ++k) {
        const uint32_t b = k % period;
        const uint32_t nb = (k + 1) % period;
        // Both bins of a pair must be held. With 24 bins, a period of 24 pairs bin 23 with bin 0,
        // while a period of 30 skips the pairs 23/24 and 29/0.
        if (b < count && nb < count) {
            visit(k, b, nb);
        }
    }
}

inline void find_start_bin(TARNEK_pulse_work_data &work)
{
    // Stays 0 when no bin with flag 0 is followed by one with flag 1.
    work.start_bin = 0;
    const uint32_t period = work.period_bins;
    const uint32_t count = bins_in_array(work.bin_count);
    for (uint32_t i = 0; i < period; ++i) {
        const uint32_t next = (i + 1 == period) ? 0 : i + 1;
        // The first such step wins: flags 1, 1, 0, 0, 1 with period 5 give start bin 3, so the
        // scans begin just before a pulse and not inside the one that wraps round.
        if (i < count && next < count && work.detect_flags[i] == 0 && work.detect_flags[next] == 1) {
            work.start_bin = low_u8(i);
            return;
        }
    }
}

inline void number_pulses(TARNEK_pulse_work_data &work)
{
    scan_bin_pairs(work, [&work](uint32_t, uint32_t b, uint32_t nb) {
        if (work.detect_flags[b] != 0) {
            work.pulse_of_bin[b] = work.pulse_count;
            return;
        }
        // The count goes up on the unflagged bin before a pulse, so the next bin already takes the
        // new number. From a count of 0, flags 0, 1, 1, 0, 1, 0 become 0, 1, 1, 0, 2, 0.
        if (work.detect_flags[nb] == 1) {
            ++work.pulse_count;
        }
        work.pulse_of_bin[b] = 0;
    });
    // Only the count is capped; pulse_of_bin may keep higher numbers, which mark_pulse_boundaries
    // passes over.
    if (work.pulse_count > work.max_pulses) {
        work.pulse_count = work.max_pulses;
    }
}

inline void mark_pulse_boundaries(TARNEK_pulse_work_data &work)
{
    if (work.period_bins == 0) {
        return;
    }
    // Keeps a window of 2 * half + 1 bins within one turn: period 24 gives 11, hence at most 23
    // bins.
    const uint8_t half = low_u8((work.period_bins - 1u) / 2u);
    const uint32_t records = min_of<uint32_t>(work.max_pulses, TARNEK_MAX_PULSES);
    scan_bin_pairs(work, [&work, half, records](uint32_t k, uint32_t b, uint32_t nb) {
        const uint32_t here = work.pulse_of_bin[b];
        const uint32_t next = work.pulse_of_bin[nb];
        if (here == 0 && next != 0 && next - 1 < records) {
            TARNEK_pulse_data &pulse = work.pulses[next - 1];
            pulse.start_bin = low_u8(k);
            pulse.first_above_bin = low_u8(k + 1);
            pulse.peak_bin = ranging::kNoPeakBin;
            pulse.last_above_bin = 0;
            // A pulse whose falling edge the scan doesn't reach keeps these zeros as its end.
            pulse.end_bin = 0;
        } else if (here != 0 && next == 0 && here - 1 < records) {
            TARNEK_pulse_data &pulse = work.pulses[here - 1];
            pulse.last_above_bin = low_u8(k);
            pulse.end_bin = low_u8(k + 1);
            // For flagged bins 9 and 10 the start is 8 and the end 11, so the half width is the
            // smaller of 4 and half, and above_bin_count is 2.
            pulse.filter_half_width = min_of(low_u8(pulse.end_bin - pulse.start_bin + 1u), half);
            pulse.above_bin_count = low_u8(k - pulse.first_above_bin + 1u);
        }
    });
}

}  // namespace tarnek::testing::term_by_term

#endif
