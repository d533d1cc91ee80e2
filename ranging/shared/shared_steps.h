// Steps all three generations share: the prepared working histogram, and the rate and range steps of an entry.
#ifndef TARNEK_RANGING_SHARED_SHARED_STEPS_H
#define TARNEK_RANGING_SHARED_SHARED_STEPS_H

#include <cstdint>

#include "tarnek/tarnek_records.h"

namespace tarnek::ranging {

// The working histogram that a generation ranges: zero distance phase, the ambient estimate that the
// configuration selects, the ambient bins removed and, with crosstalk compensation on and a crosstalk
// histogram given, the crosstalk aligned and subtracted; aligned_xtalk keeps it as it was subtracted.
void prepare_histogram(const TARNEK_post_process_config &config, TARNEK_histogram_bin_data &hist,
                       const TARNEK_histogram_bin_data *xtalk, TARNEK_histogram_bin_data &aligned_xtalk);

// Rate step: the four timing words into the entry, then the durations, rates and per-SPAD figures of its
// event counts; -15 without an oscillator frequency or a period count.
int8_t finish_rates(uint16_t pulse_width, uint16_t oscillator_frequency, uint32_t periods_elapsed,
                    uint16_t spad_count, TARNEK_range_data &entry);

// Range step: the low, peak and high phases of the entry in millimetres.
void finish_ranges(uint16_t gain, int16_t offset_mm, TARNEK_range_data &entry);

// Both steps for an entry found in hist, the ranges only after successful rates; returns the rate status.
int8_t finish_entry(const TARNEK_histogram_bin_data &hist, const TARNEK_post_process_config &config,
                    TARNEK_range_data &entry);

}  // namespace tarnek::ranging

#endif
