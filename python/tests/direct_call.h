// One direct call of TARNEK_hist_process_data as a request gets it, the side that the package's tests
// and benchmark hold tarnek.process against: on copies of the records, which the processing changes in
// place, and on zeroed results.
#ifndef TARNEK_PYTHON_TESTS_DIRECT_CALL_H
#define TARNEK_PYTHON_TESTS_DIRECT_CALL_H

#include <cstdint>
#include <cstring>

#include "tarnek/tarnek_driver.h"

inline int8_t hist_process_directly(TARNEK_dmax_calibration_data dmax_calibration, TARNEK_dmax_config dmax_config,
                                    TARNEK_post_process_config config, const TARNEK_histogram_bin_data &histogram,
                                    TARNEK_xtalk_argument xtalk, TARNEK_range_results &results)
{
    std::memset(&results, 0, sizeof results);
    return TARNEK_hist_process_data(&dmax_calibration, &dmax_config, &config, &histogram, &xtalk, &results);
}

#endif
