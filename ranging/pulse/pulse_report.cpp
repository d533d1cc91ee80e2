// Pulse ordering and target reporting: the sort of the pulse records and their entries in the results.
#include "ranging/pulse/pulse_steps.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/formats.h"
#include "platform/copy_log.h"
#include "ranging/shared/shared_steps.h"

using namespace tarnek::fx;

namespace {

// Order 2 puts the pulse with the most signal events first; every other value sorts by rising peak
// phase.
constexpr uint8_t kSignalOrder = 2;

// True when pulse a must come after pulse b: fewer signal events, or (any other order) a later phase.
bool goes_after(const TARNEK_pulse_data &a, const TARNEK_pulse_data &b, uint8_t order)
{
    // Both comparisons are strict, so equal pulses are not exchanged. They keep their relative
    // order, and the sort comes to an end.
    return order == kSignalOrder ? a.signal_events < b.signal_events : a.peak_phase > b.peak_phase;
}

void swap_pulses(TARNEK_pulse_data &a, TARNEK_pulse_data &b)
{
    TARNEK_pulse_data tmp{};
    TARNEK_COPY_RECORD_FMT(&tmp, &b, "TARNEK_FCTN_00028", tarnek::platform::kSwapCopyFailedFormat);
    TARNEK_COPY_RECORD_FMT(&b, &a, "TARNEK_FCTN_00028", tarnek::platform::kSwapCopyFailedFormat);
    TARNEK_COPY_RECORD_FMT(&a, &tmp, "TARNEK_FCTN_00028", tarnek::platform::kSwapCopyFailedFormat);
}

// Range status of a filled entry: sigma limit first, then the phase window around zero distance.
uint8_t range_status(const TARNEK_range_data &entry, uint8_t min_margin, uint8_t max_margin, uint16_t max_sigma)
{
    // The phase check runs last and overwrites the sigma status, so an entry that fails both
    // reports the phase. A max_sigma of 0 turns the sigma limit off.
    uint8_t status = TARNEK_RANGE_STATUS_VALID;
    if (max_sigma != 0 && entry.sigma > uint32_t{max_sigma} * tarnek::unit_of(tarnek::kSigmaLimitFractionBits)) {
        status = TARNEK_RANGE_STATUS_SIGMA_ABOVE_LIMIT;
    }
    // The peak phase may lie min_margin x 256 below the zero distance phase and max_margin x 256 above it,
    // in 16-bit arithmetic; a zero distance phase within the lower margin sets no lower limit.
    const uint16_t zero = entry.zero_distance_phase;
    const uint16_t phase = entry.peak_phase;
    const uint16_t below = low_u16(uint32_t{min_margin} * 256u);
    const uint16_t above = low_u16(uint32_t{max_margin} * 256u);
    // With a zero distance phase of 5000 and a min_margin of 8, phases below 5000 - 2048 = 2952
    // are rejected. With a zero distance phase of 1000 the subtraction would wrap, so the lower
    // test is skipped.
    if (zero > below && phase < low_u16(zero - below)) {
        status = TARNEK_RANGE_STATUS_PHASE_OUTSIDE_MARGINS;
    } else if (phase > low_u16(zero + above)) {
        status = TARNEK_RANGE_STATUS_PHASE_OUTSIDE_MARGINS;
    }
    return status;
}

bool qualifies(const TARNEK_pulse_data &pulse, const TARNEK_range_results &results, int32_t min_signal_events)
{
    // The capacity in the record is capped by the size of the entries array, so a larger value
    // cannot lead to a write past its end.
    const uint32_t capacity = min_of<uint32_t>(results.entry_capacity, TARNEK_MAX_ENTRIES);
    return results.entry_count < capacity && pulse.signal_events > min_signal_events &&
           pulse.peak_bin != tarnek::ranging::kNoPeakBin;
}

}  // namespace

namespace tarnek::ranging {

void order_pulses(uint8_t order, TARNEK_pulse_work_data &work)
{
    const uint32_t count = pulses_held(work);
    if (count < 2) {
        return;
    }
    // Passes over neighbouring pairs repeat until one makes no exchange. Phases 30, 10, 20 become
    // 10, 20, 30 in the first pass, and the second confirms the order.
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (uint32_t j = 1; j < count; ++j) {
            if (goes_after(work.pulses[j - 1], work.pulses[j], order)) {
                swap_pulses(work.pulses[j - 1], work.pulses[j]);
                exchanged = true;
            }
        }
    }
}

void fill_entry(uint8_t index, uint8_t min_margin, uint8_t max_margin, uint16_t max_sigma,
                const TARNEK_histogram_bin_data &hist, const TARNEK_pulse_data &pulse, TARNEK_range_data &entry)
{
    entry.target_index = index;
    entry.reserved_4 = 0;
    entry.start_bin = pulse.start_bin;
    entry.first_above_bin = pulse.first_above_bin;
    entry.peak_bin = pulse.peak_bin;
    entry.last_above_bin = pulse.last_above_bin;
    entry.end_bin = pulse.end_bin;
    entry.above_bin_count = pulse.above_bin_count;
    // Both end bins count: a window from 5 to 9 has 5 bins.
    entry.window_bins = low_u8(pulse.end_bin - pulse.start_bin + 1u);
    entry.zero_distance_phase = hist.zero_distance_phase;
    entry.period_count = hist.periods_elapsed;
    entry.sigma = pulse.sigma;
    entry.low_phase = low_u16(pulse.low_phase);
    entry.peak_phase = low_u16(pulse.peak_phase);
    entry.high_phase = low_u16(pulse.high_phase);
    entry.ambient_events = pulse.ambient_events;
    entry.total_events = pulse.total_events;
    entry.signal_events = pulse.signal_events;
    // This has to come after the assignments above, because the status is worked out from the
    // entry's own sigma, peak phase and zero distance phase.
    entry.range_status = range_status(entry, min_margin, max_margin, max_sigma);
}

int8_t report_targets(int8_t status, const TARNEK_post_process_config &config, TARNEK_pulse_work_data &work,
                      TARNEK_range_results &results)
{
    const TARNEK_histogram_bin_data &hist = work.hist;
    const uint32_t count = pulses_held(work);
    // The pulses are taken in their present order, so the sort decides which ones get the limited
    // entries: of six that qualify, the first four are reported at most.
    for (uint32_t j = 0; j < count; ++j) {
        const TARNEK_pulse_data &pulse = work.pulses[j];
        // The check is made anew for each pulse because it also compares the growing entry count
        // with the capacity; this keeps the index below within the array.
        if (!qualifies(pulse, results, config.min_signal_events)) {
            continue;
        }
        // After a failed rate step the remaining targets are counted but not written.
        if (status == TARNEK_STATUS_OK) {
            TARNEK_range_data &entry = results.entries[results.entry_count];
            // The target index equals the entry's position in the results, not the pulse's
            // position in the working record.
            fill_entry(results.entry_count, config.min_phase_margin, config.max_phase_margin, config.max_sigma, hist,
                       pulse, entry);
            // The first failure is kept: no later target is written, so nothing replaces the
            // status that is returned.
            status = finish_entry(hist, config, entry);
        }
        // The entry whose last step failed is counted too, so after an error the count can exceed
        // the number of completed entries.
        ++results.entry_count;
    }
    return status;
}

}  // namespace tarnek::ranging

extern "C" TARNEK_API int8_t TARNEK_FCTN_00028(uint8_t order, TARNEK_pulse_work_data *work)
{
    // Without a record there is nothing to sort, and the call still returns OK.
    if (work != nullptr) {
        tarnek::ranging::order_pulses(order, *work);
    }
    return TARNEK_STATUS_OK;
}

extern "C" TARNEK_API void TARNEK_FCTN_00029(uint8_t index, uint8_t min_margin, uint8_t max_margin,
                                             uint16_t max_sigma, const TARNEK_histogram_bin_data *hist,
                                             const TARNEK_pulse_data *pulse, TARNEK_range_data *entry)
{
    // There is no status to return: if one of the records is missing, the entry simply stays
    // unchanged.
    if (hist != nullptr && pulse != nullptr && entry != nullptr) {
        tarnek::ranging::fill_entry(index, min_margin, max_margin, max_sigma, *hist, *pulse, *entry);
    }
}
