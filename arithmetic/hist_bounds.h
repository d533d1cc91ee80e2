// Limits that keep every per-bin loop inside the 24-bin arrays whatever the counts, and the phase of one bin.
#ifndef TARNEK_ARITHMETIC_HIST_BOUNDS_H
#define TARNEK_ARITHMETIC_HIST_BOUNDS_H

#include <cstdint>

#include "arithmetic/formats.h"
#include "tarnek/tarnek_records.h"

namespace tarnek {

inline constexpr uint32_t kHistBins = TARNEK_HIST_BINS;

// A bin count from a record, limited to the bins the arrays hold.
constexpr uint32_t bins_in_array(uint32_t count) { return count < kHistBins ? count : kHistBins; }

// True for a group code that marks an ambient-only group (low three bits all set: 7 or 15).
constexpr bool is_ambient_group_code(uint8_t code) { return (code & 0x7u) == 0x7u; }

}  // namespace tarnek

#endif
