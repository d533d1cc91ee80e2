// One stream of frames run through two sides, each a build of the library with overrides of the request's
// records, and the outcomes of each scene on both sides, with the frames whose verdict changed.
#ifndef TARNEK_TOOLS_CORE_COMPARE_COMPARISON_H
#define TARNEK_TOOLS_CORE_COMPARE_COMPARISON_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/core/analysis/scoring.h"
#include "tools/core/analysis/sweep.h"
#include "tools/core/capture/frame_source.h"
#include "tools/core/common/json.h"
#include "tools/core/driver/driver_library.h"

namespace tarnek::tool {

// A side: the build that runs the frames and what it changes in each request before the call, as an
// "arguments" object of a request file ({"config": {"max_sigma": 120}}; {} for nothing).
struct CompareSide {
    const DriverLibrary *lib = nullptr;
    json overrides = json::object();
    std::string name;  // for the text and the page: "build/a/tarnek_driver.so", "config.max_sigma=120"
};

// The outcomes of one scene and generation on one side, over its frames. A plain row, so that other
// sources of outcomes (a cell of a grid of scenes) can fill it and be compared alike.
struct OutcomeRow {
    std::string key;  // the scene, or another name of the frames the row gathers
    unsigned generation = 0;
    unsigned frames = 0;
    unsigned scored_frames = 0;  // frames with a truth and results, counted in the detections
    unsigned true_targets = 0;
    unsigned detected = 0;
    unsigned biased_misses = 0;
    unsigned false_targets = 0;
    unsigned refused = 0;   // frames the processing refused (its status not OK)
    unsigned reported = 0;  // reported targets over all frames
    unsigned assigned = 0;  // reports assigned to a true target: what bias and spread are of
    double bias_mm = 0;     // mean of reported - true over the assigned reports
    double spread_mm = 0;   // their standard deviation

    double detection() const { return true_targets > 0 ? double(detected) / true_targets : 0.0; }
    double false_per_frame() const { return scored_frames > 0 ? double(false_targets) / scored_frames : 0.0; }
};

// A scene and generation on both sides.
struct OutcomeChange {
    OutcomeRow a;
    OutcomeRow b;
    uint64_t changed_frames = 0;  // of the row's frames, those whose verdict changed
};

// A frame whose verdict is not the same on both sides. The verdict is, for a frame with a truth, the
// outcome of each true target and the number of false targets; without one, the reported targets.
struct VerdictChange {
    uint64_t frame = 0;  // numbered as the report numbers its frames, from 1; of a grid, in its cell from 0
    std::string origin;  // where the input holds it; of a grid, the frame's seed
    std::string scene;   // the row's key: the scene, or the cell
    unsigned generation = 0;
    std::string a;
    std::string b;
};

struct Comparison {
    std::string row_kind = "scene";  // what a row gathers: "scene", or "cell" of a grid
    uint64_t frames = 0;
    uint64_t changed_frames = 0;
    uint64_t results_differ = 0;  // frames whose results record is not the same byte for byte
    std::vector<OutcomeChange> rows;     // per scene and generation, in the order they first appear
    std::vector<VerdictChange> changes;  // the first of the changed frames
    std::vector<SweepSeries> sweep_a;    // reported against true range of each side, per generation
    std::vector<SweepSeries> sweep_b;
    std::string notes;                   // of the source: what it left out
    std::string unread;                  // of the source: what could not be read
};

// A side's name: its build where the builds differ (or where it changes nothing), its overrides where it
// has any: "build/a/tarnek_driver.so", "{"config":{"max_sigma":120}}".
std::string side_name(const DriverLibrary &lib, bool builds_differ, const json &overrides);

// Every histogram-processing frame of the stream through both sides; at most `max_listed` changed
// frames are kept in `changes` (all are counted). Throws ToolError when a side's overrides do not fit
// the request's records.
Comparison compare_frames(FrameSource &frames, const CompareSide &a, const CompareSide &b, size_t max_listed);

// The verdict of a frame the processing answered, from each true target's distance and outcome and the
// false targets: "1200 mm detected, 3000 mm biased miss; 1 false". Of one it refused: "refused: STATUS".
std::string scored_verdict(const std::vector<std::pair<double, TargetOutcome>> &targets, unsigned false_targets);
std::string refused_verdict(int status);

// Rows of the two sides paired by key and generation, in A's order, then B's rows that A has not; a row
// one side lacks is an empty row of the same key there. For outcomes gathered elsewhere (the cells of a
// grid run on each side), so that they are compared, gated and written as a stream's rows are.
std::vector<OutcomeChange> paired_rows(const std::vector<OutcomeRow> &a, const std::vector<OutcomeRow> &b);

// `--set` words as an "arguments" object: "config.max_sigma=120" sets {"config": {"max_sigma": 120}}. The
// value is read as JSON where it is JSON (120, -3, [5,17,30,50,88]), else as a string. Later words
// win over earlier ones and over `base`. Throws UsageError for a word without a record, field or value.
json overrides_of(const std::vector<std::string> &words, json base = json::object());

}  // namespace tarnek::tool

#endif
