// Helpers shared by the generation-2 steps, the window sums and the sigma estimators.
#ifndef TARNEK_RANGING_GEN2_GEN2_STEPS_H
#define TARNEK_RANGING_GEN2_GEN2_STEPS_H

#include <cstdint>

#include "arithmetic/hist_bounds.h"
#include "tarnek/tarnek_driver.h"

namespace tarnek::ranging {

// Sigma of a bin or target whose sigma could not be estimated.
inline constexpr uint16_t kSigmaNotComputable = 0xFFFF;

// The per-bin loops of the generation-2 steps, first_bin .. bin_count - 1, kept inside the 24-entry
// arrays whatever counts the record carries (empty when first_bin is not below the end).
struct BinSpan {
    uint32_t begin;
    uint32_t end;
};

constexpr BinSpan bin_span(uint8_t first_bin, uint8_t bin_count)
{
    return BinSpan{first_bin, bins_in_array(bin_count)};
}

// Every candidate step starts by taking the bin layout of the window sums it works on.
inline void take_bin_layout(const TARNEK_window_sums &sums, TARNEK_gen2_candidates &candidates)
{
    candidates.first_bin = sums.first_bin;
    candidates.bin_capacity = sums.bin_capacity;
    candidates.bin_count = sums.bin_count;
}

}  // namespace tarnek::ranging

#endif
