// One cell of a characterisation: its frames synthesised, ranged by the library called directly and
// scored, and what they add up to.
#ifndef TARNEK_TOOLS_CORE_CHARACTERISE_CELL_H
#define TARNEK_TOOLS_CORE_CHARACTERISE_CELL_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/core/analysis/scoring.h"
#include "tools/core/characterise/grid.h"
#include "tools/core/common/json.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/process/requests.h"

namespace tarnek::tool {

// A proportion with its Wilson score interval.
struct Proportion {
    double value = 0;  // k / n, 0 for n = 0
    double low = 0;
    double high = 1;
};

// The two-sided 95 % normal quantile of the Wilson score interval.
constexpr double kWilsonZ95 = 1.959963984540054;

// k successes of n trials with their Wilson score interval at `z` (95 % by default): a proportion whose
// interval stays inside [0, 1] and is not empty at k = 0 or k = n. For n = 0 the interval is [0, 1].
Proportion wilson_interval(uint64_t k, uint64_t n, double z = kWilsonZ95);

// One true target of one frame with the report assigned to it.
struct FrameTarget {
    double true_mm = 0;
    TargetOutcome outcome = TargetOutcome::Missed;
    bool reported = false;   // a report was assigned to it (a detection or a biased miss)
    int reported_mm = 0;
    bool sigma_known = false;
    double sigma_mm = 0;     // of that report
};

// One frame of a cell, as the per-frame table writes it.
struct FrameRow {
    unsigned frame = 0;
    uint64_t seed = 0;
    int status = 0;             // of the processing
    unsigned reports = 0;       // entries reported
    unsigned false_targets = 0;
    int ambient_dmax_mm = 0;    // the library's ambient DMAX of the frame's histogram for the cell's reflectance
    uint64_t results_digest = 0;  // FNV-1a of the whole results record, so that two runs' results compare
    std::vector<FrameTarget> targets;
};

// What the frames of a cell add up to.
struct CellRow {
    CellKey key;
    unsigned frames = 0;
    unsigned failed_frames = 0;  // frames whose processing returned a status other than 0: their targets missed
    unsigned true_targets = 0;
    unsigned detected = 0;
    unsigned biased_misses = 0;
    unsigned false_targets = 0;
    Proportion detection;        // detected / true targets, Wilson 95 %
    double false_per_frame = 0;
    unsigned assigned = 0;       // reports assigned to a true target: detections and biased misses
    double bias_mm = 0;          // mean of reported - true over the assigned reports
    double spread_mm = 0;        // their sample standard deviation
    unsigned sigma_reports = 0;  // assigned reports that carry a sigma
    double mean_sigma_mm = 0;    // the mean of those sigmas, beside the observed spread
    double ambient_dmax_mm = 0;  // the mean of the frames' ambient DMAX
};

// What every cell of a grid shares, made once: the crosstalk calibration when a cell needs it, and the
// changes every frame's request takes before the call, as an "arguments" object of a request file
// ({"config": {"max_sigma": 120}}; {} for none), so that one grid ranges under two configurations.
struct CharacteriseSetup {
    bool calibrated = false;
    XtalkCalibration calibration;
    json overrides = json::object();
};
// Throws ToolError when the overrides do not fit the histogram-processing request's records.
CharacteriseSetup prepare_characterise(const DriverLibrary &lib, const CharacteriseGrid &grid,
                                       const json &overrides = json::object());

// Runs the frames of cell `index`; each frame's row is appended to `frames` unless it is null. Only the
// library's stateless processing exports are called: cells may run on any thread.
CellRow run_cell(const DriverLibrary &lib, const CharacteriseGrid &grid, const CharacteriseSetup &setup,
                 size_t index, std::vector<FrameRow> *frames = nullptr);

// The words of an outcome in the tables: "detected", "biased_miss", "missed".
std::string outcome_name(TargetOutcome outcome);

}  // namespace tarnek::tool

#endif
