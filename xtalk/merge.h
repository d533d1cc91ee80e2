// Merge of the repeated bin groups of a measured histogram, as the processing driver calls it.
#ifndef TARNEK_XTALK_MERGE_H
#define TARNEK_XTALK_MERGE_H

#include "tarnek/tarnek_records.h"

namespace tarnek::xtalk {

// The merged histogram: the measured one with each distinct sequence code once, in the order of first
// appearance, its four bins the rounded mean over the code's repeats.
void merge_repeated_groups(const TARNEK_histogram_bin_data &measured, TARNEK_histogram_bin_data &merged);

}  // namespace tarnek::xtalk

#endif
