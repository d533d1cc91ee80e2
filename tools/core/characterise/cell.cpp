// The frames of one cell, synthesised, ranged through the library's exports and scored one to one, and
// their sums: detection with its Wilson interval, false targets, bias, spread, sigma and ambient DMAX.
#include "tools/core/characterise/cell.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/core/common/text.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/process/process_runner.h"
#include "tools/core/process/result_text.h"
#include "tools/core/scene/defaults.h"
#include "tools/core/wire/datagram_layout.h"
#include "tools/core/wire/record_bytes.h"
#include "tools/core/wire/request_arguments.h"

namespace tarnek::tool {
namespace {

// The sums of a cell, frame by frame.
struct CellTotals {
    // add_frame raises the counts in here; the rates and means stay at their defaults until
    // finish_cell.
    CellRow row;
    // Reported minus true distance, in mm, of the targets that have a report assigned.
    RunningSpread errors;
    // Divided by the row's sigma_reports at the end, not by its assigned reports, as some reports
    // carry no sigma.
    double sigma_sum = 0;
    double dmax_sum = 0;
};

// The library's ambient DMAX of a histogram for one reflectance, with the default DMAX records.
int ambient_dmax_mm(const DriverLibrary &lib, const TARNEK_histogram_bin_data &hist, double reflectance)
{
    const TARNEK_dmax_calibration_data cal = default_dmax_calibration();
    const TARNEK_dmax_config cfg = default_dmax_config();
    int16_t dmax = 0;
    // Clamped before rounding, so the whole percentage lies in 0 to 100 and fits the cast: 17.6
    // becomes 18, 130 becomes 100.
    const auto percent = static_cast<uint16_t>(std::lround(std::clamp(reflectance, 0.0, 100.0)));
    // A failed call counts as 0 mm, and the frame still enters the cell's mean: frames of 1000 and
    // 0 average 500.
    if (TARNEK_CALL(lib, TARNEK_hist_ambient_dmax)(percent, &cal, &cfg, &hist, &dmax) != TARNEK_STATUS_OK) {
        return 0;
    }
    return dmax;
}

// Builds the request of one frame. Cells with crosstalk take the shared calibration from the
// setup, which prepare_characterise must have made; the others are built from the scene. The
// overrides are applied last, on top of either kind.
ProcessRequest frame_request(const Scene &scene, const TARNEK_histogram_bin_data &hist, const CellKey &key,
                             const CharacteriseSetup &setup)
{
    const auto generation = static_cast<uint8_t>(key.generation);
    ProcessRequest request = key.crosstalk ? compensated_request(hist, generation, setup.calibration)
                                           : scene_request(scene, hist, generation);
    if (!setup.overrides.empty()) {
        // The request's own arguments are moved in as the base, and what comes back replaces them.
        request.args = arguments_from_json(*request.process_info, setup.overrides, std::move(request.args));
    }
    return request;
}

// A frame's true targets with their assigned reports; an unscored frame leaves every target missed.
std::vector<FrameTarget> frame_targets(const std::vector<TargetTruth> &truth, const FrameScore *score,
                                       const TARNEK_range_results &results)
{
    std::vector<FrameTarget> targets;
    for (size_t t = 0; t < truth.size(); ++t) {
        FrameTarget ft;
        ft.true_mm = truth[t].target.distance_mm;
        if (score != nullptr) {
            // Scores are matched to targets by position, so the score must have been made from
            // this same truth list.
            const TargetScore &s = score->targets[t];
            ft.outcome = s.outcome;
            // A negative entry means that no report was assigned; the distance and sigma then keep
            // their defaults.
            if (s.entry >= 0) {
                const TARNEK_range_data &e = results.entries[s.entry];
                ft.reported = true;
                ft.reported_mm = e.peak_range_mm;
                // 0xFFFF marks a report without a sigma. The next line converts it all the same,
                // so sigma_mm means something only where sigma_known is set.
                ft.sigma_known = e.sigma != 0xFFFF;
                ft.sigma_mm = static_cast<double>(e.sigma) / kSigmaPerMm;
            }
        }
        targets.push_back(ft);
    }
    return targets;
}

// FNV-1a over 64 bits: each byte is XORed in before the multiplication, which wraps modulo 2^64.
// The order of the bytes matters, and empty input gives the starting value.
uint64_t fnv1a(const Bytes &bytes)
{
    uint64_t h = 0xcbf29ce484222325ULL;
    for (uint8_t b : bytes) {
        h = (h ^ b) * 0x100000001b3ULL;
    }
    return h;
}

// Takes one frame from scene to row: synthesise its histogram, process it, then score the reports
// against the truth of the same synthesis. The digest and the ambient DMAX are filled in whatever
// the processing's status; reports and false targets stay 0 unless it is OK.
FrameRow run_frame(const DriverLibrary &lib, const CharacteriseGrid &grid, const CharacteriseSetup &setup,
                   const CellKey &key, unsigned frame)
{
    const Scene scene = frame_scene(grid, key, frame);
    const SynthesisedScene synthesised = synthesise(lib, scene);
    const ProcessResult result = run_process(lib, frame_request(scene, synthesised.histogram, key, setup));
    const Bytes &results_bytes = result.outputs.at("results");
    const auto results = record_of<TARNEK_range_results>(results_bytes);
    FrameRow row;
    row.results_digest = fnv1a(results_bytes);
    row.frame = frame;
    row.seed = scene.seed;
    row.status = result.status;
    row.ambient_dmax_mm = ambient_dmax_mm(lib, synthesised.histogram, key.reflectance);
    if (result.status == TARNEK_STATUS_OK) {
        const FrameScore score = score_frame(synthesised.truth, results);
        // The record's own count is capped at the number of entries it can hold.
        row.reports = std::min<unsigned>(results.entry_count, TARNEK_MAX_ENTRIES);
        row.false_targets = score.false_targets;
        row.targets = frame_targets(synthesised.truth, &score, results);
    } else {
        // Without a score the targets stay in the row as missed, so a failed frame lowers the
        // cell's detection instead of dropping out of it.
        row.targets = frame_targets(synthesised.truth, nullptr, results);
    }
    return row;
}

void add_frame(CellTotals &totals, const FrameRow &frame)
{
    CellRow &r = totals.row;
    ++r.frames;
    r.failed_frames += frame.status != TARNEK_STATUS_OK ? 1 : 0;
    r.false_targets += frame.false_targets;
    totals.dmax_sum += frame.ambient_dmax_mm;
    for (const FrameTarget &t : frame.targets) {
        ++r.true_targets;
        r.detected += t.outcome == TargetOutcome::Detected ? 1 : 0;
        r.biased_misses += t.outcome == TargetOutcome::BiasedMiss ? 1 : 0;
        if (t.reported) {
            // Signed, so that the mean is a bias: 1012 reported for a true 1000 adds +12, a report
            // too near adds a negative value. Biased misses enter here too, as they have a report.
            totals.errors.add(t.reported_mm - t.true_mm);
            if (t.sigma_known) {
                ++r.sigma_reports;
                totals.sigma_sum += t.sigma_mm;
            }
        }
    }
}

// Derives the rates and means from the sums, once the last frame is added. The divisions are
// guarded, so a cell without frames or without sigmas gives 0.
CellRow finish_cell(CellTotals &totals)
{
    CellRow &r = totals.row;
    r.detection = wilson_interval(r.detected, r.true_targets);
    r.false_per_frame = r.frames > 0 ? static_cast<double>(r.false_targets) / r.frames : 0.0;
    r.assigned = totals.errors.count();
    r.bias_mm = totals.errors.mean();
    r.spread_mm = totals.errors.spread();
    r.mean_sigma_mm = r.sigma_reports > 0 ? totals.sigma_sum / r.sigma_reports : 0.0;
    r.ambient_dmax_mm = r.frames > 0 ? totals.dmax_sum / r.frames : 0.0;
    return r;
}

}  // namespace

Proportion wilson_interval(uint64_t k, uint64_t n, double z)
{
    Proportion p;
    // No trials leave the defaults, value 0 in [0, 1], and avoid dividing by zero.
    if (n == 0) {
        return p;
    }
    // More successes than trials would make the term under the root's p(1 - p) negative.
    k = std::min(k, n);
    const double nn = static_cast<double>(n);
    const double phat = static_cast<double>(k) / nn;
    const double z2 = z * z;
    const double denominator = 1.0 + z2 / nn;
    // For k = 8, n = 10 and the default z, z2 is about 3.84 and the denominator 1.384. The centre
    // is (0.8 + 0.192) / 1.384 = 0.717, drawn from 0.8 towards one half, and half is about 0.227,
    // which gives 0.490 to 0.943.
    const double centre = (phat + z2 / (2.0 * nn)) / denominator;
    const double half = z / denominator * std::sqrt(phat * (1.0 - phat) / nn + z2 / (4.0 * nn * nn));
    p.value = phat;
    // At k = 0 and k = n one end is exactly 0 or 1; rounding must not put it a hair beyond.
    p.low = k == 0 ? 0.0 : std::clamp(centre - half, 0.0, 1.0);
    p.high = k == n ? 1.0 : std::clamp(centre + half, 0.0, 1.0);
    return p;
}

CharacteriseSetup prepare_characterise(const DriverLibrary &lib, const CharacteriseGrid &grid,
                                       const json &overrides)
{
    CharacteriseSetup setup;
    // Tried once here on an empty request, so that a field the records lack is named before any cell runs.
    arguments_from_json(*find_process(protocol::IPP_PROC_HIST_PROCESS), overrides);
    setup.overrides = overrides;
    // One cell with crosstalk is enough to need the calibration; a grid without any skips the work
    // and leaves `calibrated` false.
    if (std::find(grid.crosstalk.begin(), grid.crosstalk.end(), true) != grid.crosstalk.end()) {
        setup.calibration = offline_xtalk_calibration(lib, grid.seed);
        setup.calibrated = true;
    }
    return setup;
}

CellRow run_cell(const DriverLibrary &lib, const CharacteriseGrid &grid, const CharacteriseSetup &setup,
                 size_t index, std::vector<FrameRow> *frames)
{
    CellTotals totals;
    totals.row.key = cell_key(grid, index);
    const CellKey &k = totals.row.key;
    try {
        for (unsigned f = 0; f < grid.frames; ++f) {
            FrameRow frame = run_frame(lib, grid, setup, k, f);
            // Summed before the move below, which empties the row's target list.
            add_frame(totals, frame);
            if (frames != nullptr) {
                frames->push_back(std::move(frame));
            }
        }
    } catch (const UsageError &e) {
        // A scene beyond the model's limits: say which cell of the grid it is.
        throw UsageError("characterise: the cell of " + format_number(k.distance_mm) + " mm, " +
                         format_number(k.reflectance) + " %, ambient " + format_number(k.ambient) + ": " + e.what());
    }
    return finish_cell(totals);
}

std::string outcome_name(TargetOutcome outcome)
{
    switch (outcome) {
    case TargetOutcome::Detected: return "detected";
    case TargetOutcome::BiasedMiss: return "biased_miss";
    // Leaves the switch for the return below, which also serves a value outside the enumeration.
    case TargetOutcome::Missed: break;
    }
    return "missed";
}

}  // namespace tarnek::tool
