// Finishing a reported target: durations, rates and per-SPAD figures, then the three ranges.
#include "ranging/shared/shared_steps.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/formats.h"
#include "arithmetic/hist_bounds.h"
#include "tarnek/tarnek_driver.h"

using namespace tarnek::fx;

namespace {

// Widths are in 1/16 bin; the durations are those of the bins, one bin being kPhasePerBin.
constexpr uint32_t kRatePerSpadFracBits = 6;
// The largest value 16 bits hold, handed to the per-SPAD maths as its limit because the result is
// stored through low_u16.
constexpr uint32_t kRateLimit = 65535;

// Frequency and zero distance phase come from the entry, so both must be stored there before a
// phase can be turned into a range.
int16_t range_of(uint16_t phase, const TARNEK_range_data &entry, uint16_t gain, int16_t offset_mm)
{
    // The gain is widened from unsigned, so 40000 stays positive, while a negative offset keeps
    // its sign.
    return low_i16_of(TARNEK_range_maths(entry.oscillator_frequency, phase, entry.zero_distance_phase, 0,
                                         int32_t{gain}, int32_t{offset_mm}));
}

}  // namespace

namespace tarnek::ranging {

int8_t finish_rates(uint16_t pulse_width, uint16_t oscillator_frequency, uint32_t periods_elapsed,
                    uint16_t spad_count, TARNEK_range_data &entry)
{
    // The timing of the histogram travels with the entry even when no rate can be formed from it.
    entry.peak_width = pulse_width;
    entry.oscillator_frequency = oscillator_frequency;
    entry.period_count = periods_elapsed;
    entry.spad_count = spad_count;
    if (oscillator_frequency == 0 || periods_elapsed == 0) {
        return TARNEK_STATUS_ZERO_DIVISOR;
    }
    const uint32_t pll = TARNEK_calc_pll_period_us(oscillator_frequency);
    const uint32_t periods = wrap_add_u32(entry.period_count, 1);
    entry.peak_duration = TARNEK_duration_maths(pll, entry.peak_width, kPhasePerBin, periods);
    const uint32_t window_width = tarnek::unit_of(tarnek::kBinWidthFractionBits) * entry.window_bins;
    entry.window_duration = TARNEK_duration_maths(pll, window_width, kPhasePerBin, periods);
    entry.peak_signal_rate = low_u16(TARNEK_rate_maths(entry.signal_events, entry.peak_duration));
    entry.window_signal_rate = low_u16(TARNEK_rate_maths(entry.signal_events, entry.window_duration));
    entry.ambient_rate = low_u16(TARNEK_rate_maths(entry.ambient_events, entry.window_duration));
    const uint32_t total_rate = uint32_t{entry.peak_signal_rate} + entry.ambient_rate;
    entry.total_rate_per_spad =
        low_u16(TARNEK_rate_per_spad_maths(kRatePerSpadFracBits, total_rate, entry.spad_count, kRateLimit));
    entry.signal_events_per_spad =
        TARNEK_events_per_spad_maths(entry.signal_events, entry.spad_count, entry.peak_duration);
    return TARNEK_STATUS_OK;
}

// Run this after finish_rates, or on an entry whose oscillator frequency is already set; the
// phases are only read.
void finish_ranges(uint16_t gain, int16_t offset_mm, TARNEK_range_data &entry)
{
    entry.low_range_mm = range_of(entry.low_phase, entry, gain, offset_mm);
    entry.peak_range_mm = range_of(entry.peak_phase, entry, gain, offset_mm);
    entry.high_range_mm = range_of(entry.high_phase, entry, gain, offset_mm);
}

int8_t finish_entry(const TARNEK_histogram_bin_data &hist, const TARNEK_post_process_config &config,
                    TARNEK_range_data &entry)
{
    const int8_t status =
        finish_rates(hist.pulse_width, hist.oscillator_frequency, hist.periods_elapsed, hist.spad_count, entry);
    // After a failure the three ranges keep whatever the entry held before, so the status decides
    // whether they are current.
    if (status == TARNEK_STATUS_OK) {
        finish_ranges(config.range_gain, config.range_offset_mm, entry);
    }
    return status;
}

}  // namespace tarnek::ranging

extern "C" TARNEK_API int8_t TARNEK_FCTN_00011(uint16_t pulse_width, uint16_t oscillator_frequency,
                                               uint32_t periods_elapsed, uint16_t spad_count, TARNEK_range_data *entry)
{
    // A missing entry reports success with nothing computed, unlike a zero frequency or period
    // count.
    if (entry == nullptr) {
        return TARNEK_STATUS_OK;
    }
    return tarnek::ranging::finish_rates(pulse_width, oscillator_frequency, periods_elapsed, spad_count, *entry);
}

extern "C" TARNEK_API void TARNEK_FCTN_00012(uint16_t gain, int16_t offset_mm, TARNEK_range_data *entry)
{
    if (entry != nullptr) {
        tarnek::ranging::finish_ranges(gain, offset_mm, *entry);
    }
}
