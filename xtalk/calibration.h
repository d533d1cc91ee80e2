// Internal pieces of the crosstalk calibration shared between its entry and its tests.
#ifndef TARNEK_XTALK_CALIBRATION_H
#define TARNEK_XTALK_CALIBRATION_H

#include "tarnek/tarnek_records.h"

namespace tarnek::xtalk {

// The entry's two whole-histogram copies, each logging a failure in its own text and carrying on.
void copy_calibration_histogram(TARNEK_histogram_bin_data *dest, const TARNEK_histogram_bin_data *src);
void keep_raw_calibration_histogram(TARNEK_histogram_bin_data *dest, const TARNEK_histogram_bin_data *src);

}  // namespace tarnek::xtalk

#endif
