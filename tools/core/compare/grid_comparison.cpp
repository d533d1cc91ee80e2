// Both sides' characterisations of one grid, cell by cell and frame by frame.
#include "tools/core/compare/grid_comparison.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "tools/core/common/text.h"

namespace tarnek::tool {
namespace {

// The outcomes of a cell as a comparison's row.
OutcomeRow outcome_row(const CellRow &cell, const std::vector<FrameRow> &frames)
{
    OutcomeRow r;
    r.key = cell_name(cell.key);
    r.generation = cell.key.generation;
    r.frames = cell.frames;
    // Refused frames are taken out here and counted again in `refused`: 100 frames of which 4
    // failed give 96 scored and 4 refused.
    r.scored_frames = cell.frames - cell.failed_frames;
    r.true_targets = cell.true_targets;
    r.detected = cell.detected;
    r.biased_misses = cell.biased_misses;
    r.false_targets = cell.false_targets;
    r.refused = cell.failed_frames;
    // The cell carries no total of reports, so it is summed from the cell's own frames; that is
    // why the caller must pass the frames of the same index.
    for (const FrameRow &f : frames) {
        r.reported += f.reports;
    }
    r.assigned = cell.assigned;
    r.bias_mm = cell.bias_mm;
    r.spread_mm = cell.spread_mm;
    return r;
}

std::string frame_verdict(const FrameRow &f)
{
    // A refused frame has no outcomes to judge, so its status alone makes the verdict. Verdicts
    // are compared as strings, so two frames count as unchanged exactly when these texts are
    // equal.
    if (f.status != 0) {
        return refused_verdict(f.status);
    }
    std::vector<std::pair<double, TargetOutcome>> targets;
    for (const FrameTarget &t : f.targets) {
        targets.emplace_back(t.true_mm, t.outcome);
    }
    return scored_verdict(targets, f.false_targets);
}

// Whether the library answered the frame differently: its status, or its results record.
bool results_differ(const FrameRow &x, const FrameRow &y)
{
    return x.status != y.status || x.results_digest != y.results_digest;
}

// The frames of one cell on both sides, which share their seeds: counted, and the first changes listed.
void compare_cell_frames(Comparison &c, OutcomeChange &row, const std::vector<FrameRow> &fa,
                         const std::vector<FrameRow> &fb, size_t max_listed)
{
    // Frames pair up by position, and those beyond the shorter side are left out of every count.
    const size_t n = std::min(fa.size(), fb.size());
    for (size_t i = 0; i < n; ++i) {
        ++c.frames;
        // Counted apart from the verdict: a results record may differ in its digest while the
        // verdict stays the same.
        c.results_differ += results_differ(fa[i], fb[i]) ? 1 : 0;
        const std::string va = frame_verdict(fa[i]), vb = frame_verdict(fb[i]);
        if (va == vb) {
            continue;
        }
        // Both counters go up before the limit is looked at, so they stay complete when the list
        // is full. The limit holds for the whole comparison, not per cell: with `max_listed` 20
        // and 35 changes, 35 are counted and the first 20 kept.
        ++c.changed_frames;
        ++row.changed_frames;
        if (c.changes.size() < max_listed) {
            c.changes.push_back({fa[i].frame, "seed " + std::to_string(fa[i].seed),
                                 row.a.key, row.a.generation, va, vb});
        }
    }
}

}  // namespace

std::string cell_name(const CellKey &key)
{
    // Cells that differ only in generation get the same name, so a row is told apart by its key
    // and generation together.
    return format_number(key.distance_mm) + " mm, " + format_number(key.reflectance) + " %, ambient " +
           format_number(key.ambient) + (key.crosstalk ? ", crosstalk on" : "");
}

GridComparison compare_grid(const CharacteriseGrid &grid, const CompareSide &a, const CompareSide &b,
                            unsigned threads, size_t max_listed, const CharacteriseProgress &progress_a,
                            const CharacteriseProgress &progress_b)
{
    GridComparison g;
    // Side A runs to its end before side B starts. The comparison below pairs single frames, so
    // both runs have to keep theirs.
    g.a = characterise(*a.lib, grid, threads, true, progress_a, a.overrides);
    g.b = characterise(*b.lib, grid, threads, true, progress_b, b.overrides);
    g.comparison = compare_characterisations(g.a, g.b, max_listed);
    return g;
}

Comparison compare_characterisations(const Characterisation &a, const Characterisation &b, size_t max_listed)
{
    Comparison c;
    c.row_kind = "cell";
    // One grid on both sides: the cells pair up by their index.
    for (size_t i = 0; i < a.cells.size() && i < b.cells.size() && i < a.frames.size() && i < b.frames.size(); ++i) {
        // The row is built first because the frame comparison adds to its `changed_frames` and
        // reads its key; only then is it moved into the list.
        OutcomeChange row{outcome_row(a.cells[i], a.frames[i]), outcome_row(b.cells[i], b.frames[i])};
        compare_cell_frames(c, row, a.frames[i], b.frames[i], max_listed);
        c.rows.push_back(std::move(row));
    }
    return c;
}

std::string grid_input_name(const GridComparison &g)
{
    // Side A's cell count and grid stand for both sides, as both ran the same grid; the frames are
    // those of one cell.
    return strprintf("a grid of %zu cells x %u frames", g.a.cells.size(), g.a.grid.frames);
}

}  // namespace tarnek::tool
