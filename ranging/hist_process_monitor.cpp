// Crosstalk monitor of the histogram processing: its preset and its choice among the first pass's targets.
#include "ranging/hist_process.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/formats.h"
#include "platform/copy_log.h"

using namespace tarnek::fx;

namespace tarnek::ranging {

namespace {

constexpr uint32_t kSignalPerSpadScale = 16;

// The spread of the range bounds as a signed 16-bit value: spreads above 32767 come out negative.
int32_t range_spread(const TARNEK_range_data &entry)
{
    const int32_t diff = int32_t{entry.high_range_mm} - int32_t{entry.low_range_mm};
    return low_i16(abs_u32(diff));
}

}  // namespace

void preset_xtalk_monitor(const TARNEK_histogram_bin_data &working, TARNEK_range_data &monitor)
{
    monitor.target_index = 0;
    monitor.spad_count = working.spad_count;
    monitor.period_count = working.periods_elapsed;
    monitor.peak_signal_rate = 0;
    monitor.signal_events_per_spad = 0;
    monitor.range_status = TARNEK_RANGE_STATUS_MONITOR_PRESET;
}

bool qualifies_as_xtalk_monitor(const TARNEK_post_process_config &config, const TARNEK_range_data &entry)
{
    return entry.peak_range_mm > config.xtalk_monitor_min_range_mm &&
           entry.peak_range_mm < config.xtalk_monitor_max_range_mm &&
           entry.signal_events_per_spad < kSignalPerSpadScale * config.xtalk_monitor_max_signal_per_spad &&
           entry.sigma < tarnek::unit_of(tarnek::kSigmaLimitFractionBits) * config.xtalk_monitor_max_sigma &&
           range_spread(entry) < int32_t{config.xtalk_monitor_max_range_spread_mm};
}

void select_xtalk_monitor(const TARNEK_post_process_config &config, TARNEK_range_results &results)
{
    // A count beyond the four entries the record holds can only come from a corrupt record.
    const uint32_t count = min_of<uint32_t>(results.entry_count, TARNEK_MAX_ENTRIES);
    for (uint32_t i = 0; i < count; ++i) {
        if (qualifies_as_xtalk_monitor(config, results.entries[i])) {
            TARNEK_COPY_RECORD_FMT(&results.xtalk_monitor, &results.entries[i], "TARNEK_hist_process_data",
                                   tarnek::platform::kMonitorCopyFailedFormat);
        }
    }
}

}  // namespace tarnek::ranging
