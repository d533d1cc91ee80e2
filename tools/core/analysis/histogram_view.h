// What the histogram picture shows, computed with the library's own steps: the working histogram the
// generations range, its ambient level and thresholds, the reported targets and the scene's truth.
#ifndef TARNEK_TOOLS_CORE_ANALYSIS_HISTOGRAM_VIEW_H
#define TARNEK_TOOLS_CORE_ANALYSIS_HISTOGRAM_VIEW_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/core/driver/driver_library.h"
#include "tools/core/process/process_runner.h"
#include "tools/core/scene/scene.h"

namespace tarnek::tool {

// One reported target as the picture shows it.
struct PlotTarget {
    int start_bin;      // pulse window, unwrapped: the end may lie beyond the period
    int end_bin;
    double peak_phase;  // 1/2048 bin
    int range_mm;
    int sigma;          // 1/32 mm
    int status;
    int signal_events;
};

// A true target of the scene.
struct PlotTruth {
    double phase;  // 1/2048 bin, within the period
    double distance_mm;
    double reflectance;
};

struct HistogramPicture {
    std::string title;
    int generation = 0;
    std::vector<int32_t> bins;        // the histogram the ranging works on
    std::vector<int32_t> thresholds;  // per-bin detection thresholds (empty: not shown)
    // With crosstalk compensation on: the same histogram before the crosstalk was subtracted, and the
    // crosstalk subtracted from it (the calibration's shape, scaled to this measurement and aligned to its
    // zero distance). Both empty with compensation off.
    std::vector<int32_t> raw_bins;
    std::vector<int32_t> xtalk_bins;
    double ambient = 0;
    int period = 0;                   // bins per VCSEL period
    double zero_phase = 0;            // 1/2048 bin
    // The range conversion: range_mm = mm_at_zero + (phase - zero_phase) / 2048 * mm_per_bin.
    double mm_per_bin = 0;
    double mm_at_zero = 0;
    std::vector<PlotTarget> targets;
    std::vector<PlotTruth> truth;
    bool truth_known = false;  // the input carried the scene's truth (which may be "no target")
    // What an explanation adds: the pulses that were not reported (each with its label, "P2 no peak"), the
    // phase window outside which a peak gets status 5, and lines of the key after the truth.
    std::vector<PlotTarget> unreported;
    std::vector<std::string> unreported_labels;
    bool phase_window_shown = false;
    bool phase_window_has_low = false;
    double phase_window_low = 0;   // 1/2048 bin
    double phase_window_high = 0;
    std::vector<std::string> notes;
};

// A reported target as the picture shows it; generation 2 reports a window of window_bins around the
// peak bin instead of pulse edges.
PlotTarget plot_target(const TARNEK_range_data &entry, unsigned generation);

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

}  // namespace tarnek::tool

#endif
