// Records for the vectors, built from the project's realistic fixtures: histograms with pulses where
// a vector wants them, and the records of a histogram-processing call.
#ifndef TARNEK_CONFORMANCE_GENERATOR_SCENES_H
#define TARNEK_CONFORMANCE_GENERATOR_SCENES_H

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "conformance/generator/set_builder.h"
#include "tarnek/tarnek_driver.h"

namespace tarnek::conformance::generator {

using Hist = TARNEK_histogram_bin_data;

// A record of zero bytes, as the processing driver hands its working records to the steps.
template <typename T>
T zeroed()
{
    static_assert(std::is_trivially_copyable<T>::value, "records are plain bytes");
    T record;
    std::memset(static_cast<void *>(&record), 0, sizeof record);
    return record;
}

// Bins of the fixture's histogram after its ambient group is removed: the pulse positions run 0 to 19.
inline constexpr int kRangingBins = 20;

// The fixture's measured histogram without its pulse: the ambient level, with a small spread, in every bin.
Hist ambient_only(int32_t ambient = 50);

// Adds the fixture's pulse, scaled to `percent`, with its peak at `target_bin` of the ranging bins; the
// pulse wraps around the end of the period.
void add_pulse(Hist &hist, int target_bin, int percent = 100);

// Two targets over the fixture's ambient: a weaker one at bin 6, the fixture's pulse at bin 14.
Hist two_targets();

// Adds the return of the crosstalk that the calls' plane model and shape predict: a near peak of about
// 390 events in all, at the crosstalk's zero distance, which compensation takes away again.
void add_crosstalk_return(Hist &hist);

// The records of one TARNEK_hist_process_data call (and of one process-1 request).
struct HistProcessCall {
    TARNEK_dmax_calibration_data dmax_cal;
    TARNEK_dmax_config dmax_cfg;
    TARNEK_post_process_config config;
    Hist hist;
    TARNEK_xtalk_argument xtalk;
    TARNEK_range_results results;

    Args args() const;
};

// The fixtures' records for generation 2, 3 or 4, with or without crosstalk compensation, over this
// histogram, with a crosstalk plane strong enough to matter; the results start all zero, as the service
// hands them over.
HistProcessCall hist_process_call(uint8_t generation, bool xtalk_compensation, const Hist &hist);

// The results of a TARNEK_hist_process_data call.
TARNEK_range_results results_of(const Output &output);

}  // namespace tarnek::conformance::generator

#endif
