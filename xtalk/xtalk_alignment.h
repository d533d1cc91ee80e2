// Phase-aligned crosstalk subtraction, as the ranging generations and the dual-reflectance samples call it.
#ifndef TARNEK_XTALK_XTALK_ALIGNMENT_H
#define TARNEK_XTALK_XTALK_ALIGNMENT_H

#include "tarnek/tarnek_records.h"

namespace tarnek::xtalk {

// Subtracts ref, shifted by whole bins onto the zero phase of target, from the bins of target, none going
// below 0; aligned receives the header of target and the bins of ref where they were subtracted.
void subtract_aligned(const TARNEK_histogram_bin_data &ref, TARNEK_histogram_bin_data &target,
                      TARNEK_histogram_bin_data &aligned);

}  // namespace tarnek::xtalk

#endif
