// The phase of one bin, and limits that keep every per-bin loop inside the 24-bin arrays whatever the counts.
#ifndef TARNEK_ARITHMETIC_HIST_BOUNDS_H
#define TARNEK_ARITHMETIC_HIST_BOUNDS_H

#include <cstdint>

#include "tarnek/tarnek_records.h"

namespace tarnek {

inline constexpr uint32_t kHistBins = TARNEK_HIST_BINS;
// Phases are in 1/2048 of a bin: bin k starts at phase k x 2048 and its centre lies half a bin later.
inline constexpr uint32_t kPhasePerBin = 2048;

// A bin count from a record, limited to the bins the arrays hold.
constexpr uint32_t bins_in_array(uint32_t count) { return count < kHistBins ? count : kHistBins; }

// True for a group code that marks an ambient-only group (low three bits all set: 7 or 15).
constexpr bool is_ambient_group_code(uint8_t code) { return (code & 0x7u) == 0x7u; }

}  // namespace tarnek

#endif
