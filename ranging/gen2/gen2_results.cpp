// Generation-2 results: the header of the range results and one entry per reported candidate bin.
#include "ranging/gen2/gen2_steps.h"

#include "arithmetic/fixed_point.h"

using namespace tarnek::fx;

namespace {

// Only the fields generation 2 knows are written; the bin fields and the low and high phases keep what
// the results record held.
void fill_entry(uint8_t index, uint32_t bin, int32_t signal, const TARNEK_histogram_bin_data &hist,
                const TARNEK_window_sums &sums, const TARNEK_gen2_candidates &candidates, TARNEK_range_data &entry)
{
    entry.target_index = index;
    entry.reserved_4 = 0;
    entry.window_bins = sums.window_width;
    entry.zero_distance_phase = hist.zero_distance_phase;
    entry.sigma = candidates.candidate_sigma[bin];
    entry.total_events = sums.window_total[bin];
    entry.signal_events = signal;
    entry.ambient_events = sums.ambient_per_window;
    entry.peak_phase = low_u16(candidates.interpolated_phase[bin]);
    entry.period_count = hist.periods_elapsed;
    entry.range_status = TARNEK_RANGE_STATUS_GENERATION_2;
}

}  // namespace

namespace tarnek::ranging {

void report_candidates(int32_t min_signal, uint16_t max_sigma, const TARNEK_histogram_bin_data &hist,
                       const TARNEK_window_sums &sums, const TARNEK_gen2_candidates &candidates,
                       TARNEK_range_results &results)
{
    results.hist_byte_0 = hist.header_0;
    results.hist_byte_1 = hist.header_1;
    results.hist_byte_2 = hist.header_2;
    results.hist_byte_123 = hist.header_3;
    results.entry_capacity = TARNEK_MAX_ENTRIES;
    results.entry_count = 0;
    // Bins are reported in increasing order; once four entries exist later bins are dropped.
    const BinSpan span = bin_span(candidates.first_bin, candidates.bin_count);
    uint8_t n = 0;
    for (uint32_t i = span.begin; i < span.end && n < TARNEK_MAX_ENTRIES; ++i) {
        const int32_t signal = wrap_sub_i32(sums.window_total[i], sums.ambient_per_window);
        if (candidates.candidate[i] != 1 || signal <= min_signal || candidates.candidate_sigma[i] >= max_sigma) {
            continue;
        }
        fill_entry(n, i, signal, hist, sums, candidates, results.entries[n]);
        ++n;
        results.entry_count = n;
    }
}

}  // namespace tarnek::ranging

extern "C" TARNEK_API void TARNEK_FCTN_00010(int32_t min_signal, uint16_t max_sigma, const TARNEK_histogram_bin_data *hist,
                                             const TARNEK_window_sums *sums, const TARNEK_gen2_candidates *candidates,
                                             TARNEK_range_results *results)
{
    if (hist != nullptr && sums != nullptr && candidates != nullptr && results != nullptr) {
        tarnek::ranging::report_candidates(min_signal, max_sigma, *hist, *sums, *candidates, *results);
    }
}
