// What the pictures show, computed with the library's own steps: working histogram, thresholds, sweeps.
#ifndef TARNEK_TOOLS_ANALYSIS_H
#define TARNEK_TOOLS_ANALYSIS_H

#include <vector>

#include "tools/core/process/process_runner.h"
#include "tools/core/scene/scene.h"
#include "tools/core/pictures/svg_writer.h"

namespace tarnek::tool {

// The histogram picture of a process-1 request: the merged, ambient-free histogram the generations
// range (crosstalk subtracted when compensation was on, as `result`, the offline call, rebuilt it), its
// ambient level, the per-bin thresholds of generations 3 and 4, and the targets of `shown` (the
// service's reply, or the offline results). `truth` is null when the input does not know the scene.
HistogramPicture histogram_picture(const DriverLibrary &lib, const ProcessRequest &request,
                                   const ProcessResult &result, const TARNEK_range_results &shown,
                                   const std::vector<TargetTruth> *truth);
// The same with the offline results shown.
HistogramPicture histogram_picture(const DriverLibrary &lib, const ProcessRequest &request,
                                   const ProcessResult &result, const std::vector<TargetTruth> *truth);

// A process-1 request for a synthesised scene with the default records and one generation.
ProcessRequest scene_request(const DriverLibrary &lib, const Scene &scene, uint8_t generation);

// The reported range nearest to the truth, or false when no target was reported.
bool nearest_range(const TARNEK_range_results &results, double truth_mm, int *range_mm);

// Reported against true range for one generation, run offline over the given distances.
void offline_sweep(const DriverLibrary &lib, const Scene &base, const std::vector<double> &distances,
                   uint8_t generation, SweepAccumulator &sweep);

}  // namespace tarnek::tool

#endif
