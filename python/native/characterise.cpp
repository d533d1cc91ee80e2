// The core's characterisation from Python: a grid run on the core's threads, one cell run alone (a task of
// a cluster), the cells of many tasks put together again, and the tables and pictures of the whole.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <limits>

#include "bindings.h"
#include "tools/core/characterise/characterise.h"
#include "tools/core/characterise/characterise_tables.h"
#include "tools/core/common/text.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/pictures/characterise_picture.h"

namespace tarnek::python {
namespace {

using tool::CellRow;
using tool::CharacteriseGrid;
using tool::Characterisation;
using tool::DriverLibrary;
using tool::FrameRow;
using tool::FrameTarget;
using tool::TargetOutcome;

// The words for a crosstalk setting in the tables. cell_from compares the text of a returned cell
// with them, so a change of spelling here makes it refuse cells whose JSON still has the old
// words.
const char *on_off(bool on) { return on ? "on" : "off"; }

// Uses the same seven keys that grid_of reads, so a grid handed to Python can be edited there and
// passed back to characterise or characterise_cells. A key renamed here must be renamed there too.
py::dict grid_dict(const CharacteriseGrid &g)
{
    py::dict d;
    d["distances_mm"] = g.distances_mm;
    d["reflectances"] = g.reflectances;
    d["ambients"] = g.ambients;
    d["generations"] = g.generations;
    // Built as a vector of bool so that Python receives a list of True and False.
    d["crosstalk"] = std::vector<bool>(g.crosstalk.begin(), g.crosstalk.end());
    d["frames"] = g.frames;
    d["seed"] = g.seed;
    return d;
}

// A cell as the tool's JSON writes it, as a dict: a row of the cells' DataFrame and what a task of a
// cluster sends back. Its numbers keep every bit: the JSON's doubles are written to be read back exactly.
py::dict cell_dict(const CellRow &r)
{
    // Going through JSON text leaves only plain Python values in the dict, which can be sent
    // between processes. The keys are those cell_json writes, and cell_from reads them back by
    // name.
    return py::module_::import("json").attr("loads")(tool::cell_json(r).dump());
}

// A cell sent back by a task, as cell `index` of the grid: its settings must be that cell's.
CellRow cell_from(const CharacteriseGrid &g, size_t index, const py::dict &d)
{
    CellRow r;
    // The key comes from the grid; the settings in the dict are only compared with it, never
    // stored.
    r.key = tool::cell_key(g, index);
    // The doubles are compared exactly, without a tolerance, which works because the JSON round
    // trip keeps every bit. A part computed for another grid, say at 1000.5 mm where this one has
    // 1000 mm, is refused here instead of being filed under the wrong setting.
    if (d["distance_mm"].cast<double>() != r.key.distance_mm ||
        d["reflectance_percent"].cast<double>() != r.key.reflectance ||
        d["ambient_per_bin"].cast<double>() != r.key.ambient || d["generation"].cast<unsigned>() != r.key.generation ||
        d["crosstalk"].cast<std::string>() != on_off(r.key.crosstalk)) {
        throw tool::UsageError("cell " + std::to_string(index) + ": its settings are not those of the grid's cell");
    }
    // From here on the values are taken as the task sent them, with no check of one against
    // another. A missing key or a value of the wrong type raises an exception.
    r.frames = d["frames"].cast<unsigned>();
    r.failed_frames = d["failed_frames"].cast<unsigned>();
    r.true_targets = d["true_targets"].cast<unsigned>();
    r.detected = d["detected"].cast<unsigned>();
    r.biased_misses = d["biased_misses"].cast<unsigned>();
    // Filled by position: the rate first, then its low and high ends.
    r.detection = {d["detection"].cast<double>(), d["detection_low"].cast<double>(), d["detection_high"].cast<double>()};
    r.false_targets = d["false_targets"].cast<unsigned>();
    r.false_per_frame = d["false_per_frame"].cast<double>();
    r.assigned = d["assigned"].cast<unsigned>();
    r.bias_mm = d["bias_mm"].cast<double>();
    r.spread_mm = d["spread_mm"].cast<double>();
    r.sigma_reports = d["sigma_reports"].cast<unsigned>();
    r.mean_sigma_mm = d["mean_sigma_mm"].cast<double>();
    r.ambient_dmax_mm = d["ambient_dmax_mm"].cast<double>();
    return r;
}

// Without a base object numpy copies the data, so the vector may be a local that is gone once the
// caller returns. An empty vector gives an array of length 0.
template <typename T>
py::array_t<T> array_of(const std::vector<T> &values)
{
    return py::array_t<T>(static_cast<py::ssize_t>(values.size()), values.data());
}

// The frames of one cell as columns: one value per frame, and its targets in a table of their own.
struct CellFrames {
    // The columns are grouped by element type, not by length. One value per frame: frame, reports,
    // false_targets, targets, seed, results_digest, status and ambient_dmax_mm. One value per
    // target: reported_mm, true_mm, sigma_mm, outcome, reported and sigma_known.
    std::vector<uint32_t> frame, reports, false_targets, targets;
    std::vector<uint64_t> seed, results_digest;
    std::vector<int32_t> status, ambient_dmax_mm, reported_mm;
    std::vector<double> true_mm, sigma_mm;
    // Flags are bytes because std::vector<bool> has no contiguous data for array_of to read.
    std::vector<uint8_t> outcome, reported, sigma_known;
};

// Flattens the rows into columns that cell_frames_from turns back into the same rows, so the names
// and element types of the two must stay in step.
py::dict cell_frames_dict(const std::vector<FrameRow> &rows)
{
    CellFrames c;
    for (const FrameRow &f : rows) {
        c.frame.push_back(f.frame);
        c.seed.push_back(f.seed);
        c.status.push_back(f.status);
        c.reports.push_back(f.reports);
        c.false_targets.push_back(f.false_targets);
        c.ambient_dmax_mm.push_back(f.ambient_dmax_mm);
        c.results_digest.push_back(f.results_digest);
        // This count is the only link between the two tables. Frames with 2, 0 and 1 targets give
        // targets = 2, 0, 1 and three values in each target column, the third belonging to the
        // last frame.
        c.targets.push_back(static_cast<uint32_t>(f.targets.size()));
        for (const FrameTarget &t : f.targets) {
            c.true_mm.push_back(t.true_mm);
            c.outcome.push_back(static_cast<uint8_t>(t.outcome));
            c.reported.push_back(t.reported ? 1 : 0);
            // Stored as the row has it even when the target was not reported; the flags travel
            // along, and frames_table does the masking.
            c.reported_mm.push_back(t.reported_mm);
            c.sigma_known.push_back(t.sigma_known ? 1 : 0);
            c.sigma_mm.push_back(t.sigma_mm);
        }
    }
    py::dict d;
    d["frame"] = array_of(c.frame);
    d["seed"] = array_of(c.seed);
    d["status"] = array_of(c.status);
    d["reports"] = array_of(c.reports);
    d["false_targets"] = array_of(c.false_targets);
    d["ambient_dmax_mm"] = array_of(c.ambient_dmax_mm);
    d["results_digest"] = array_of(c.results_digest);
    d["targets"] = array_of(c.targets);
    d["true_mm"] = array_of(c.true_mm);
    d["outcome"] = array_of(c.outcome);
    d["reported"] = array_of(c.reported);
    d["reported_mm"] = array_of(c.reported_mm);
    d["sigma_known"] = array_of(c.sigma_known);
    d["sigma_mm"] = array_of(c.sigma_mm);
    return d;
}

// A column of a task's frames, of exactly `count` values when `count` is given.
template <typename T>
std::vector<T> frames_column(const py::dict &d, const char *name, std::size_t count, bool checked)
{
    // The cast copies element by element and takes a list as well as a numpy array. An integer
    // that does not fit T raises an exception rather than wrapping.
    const auto values = d[name].cast<std::vector<T>>();
    // Unchecked, the count is ignored; that is how the frame column, read first, sets the length
    // for the others.
    if (checked && values.size() != count) {
        throw tool::UsageError(std::string("frames: ") + name + " holds " + std::to_string(values.size()) +
                               " values for " + std::to_string(count));
    }
    return values;
}

// The inverse of cell_frames_dict. The frame column fixes the number of frames and the sum of
// targets fixes the length of the target columns; with every length checked before the rows are
// built, the loops below can index without further checks.
std::vector<FrameRow> cell_frames_from(const py::dict &d)
{
    const auto frame = frames_column<uint32_t>(d, "frame", 0, false);
    const std::size_t n = frame.size();
    const auto seed = frames_column<uint64_t>(d, "seed", n, true);
    const auto status = frames_column<int32_t>(d, "status", n, true);
    const auto reports = frames_column<uint32_t>(d, "reports", n, true);
    const auto false_targets = frames_column<uint32_t>(d, "false_targets", n, true);
    const auto dmax = frames_column<int32_t>(d, "ambient_dmax_mm", n, true);
    const auto digest = frames_column<uint64_t>(d, "results_digest", n, true);
    const auto targets = frames_column<uint32_t>(d, "targets", n, true);
    // Counts of 2, 0 and 1 make a total of 3, the length each target column must have.
    std::size_t total = 0;
    for (uint32_t t : targets) {
        total += t;
    }
    const auto true_mm = frames_column<double>(d, "true_mm", total, true);
    const auto outcome = frames_column<uint8_t>(d, "outcome", total, true);
    const auto reported = frames_column<uint8_t>(d, "reported", total, true);
    const auto reported_mm = frames_column<int32_t>(d, "reported_mm", total, true);
    const auto sigma_known = frames_column<uint8_t>(d, "sigma_known", total, true);
    const auto sigma_mm = frames_column<double>(d, "sigma_mm", total, true);
    std::vector<FrameRow> rows(n);
    // Runs on across the frames and is not reset: with counts of 2, 0 and 1, the first frame takes
    // entries 0 and 1, the second none and the third entry 2.
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        FrameRow &f = rows[i];
        f.frame = frame[i];
        f.seed = seed[i];
        f.status = status[i];
        f.reports = reports[i];
        f.false_targets = false_targets[i];
        f.ambient_dmax_mm = dmax[i];
        f.results_digest = digest[i];
        for (uint32_t t = 0; t < targets[i]; ++t, ++k) {
            // Checked before the cast, so that no value above the last outcome becomes a
            // TargetOutcome. The column's unsigned type has already ruled out negative ones.
            if (outcome[k] > static_cast<uint8_t>(TargetOutcome::Missed)) {
                throw tool::UsageError("frames: outcome " + std::to_string(outcome[k]) + " is none of 0, 1, 2");
            }
            // Filled by position, so the order must follow the fields of FrameTarget. Any nonzero
            // byte counts as a set flag.
            f.targets.push_back({true_mm[k], static_cast<TargetOutcome>(outcome[k]), reported[k] != 0, reported_mm[k],
                                 sigma_known[k] != 0, sigma_mm[k]});
        }
    }
    return rows;
}

// Every target of every frame of every cell, as the per-frame table has them, in columns.
py::dict frames_table(const Characterisation &c)
{
    // Each target appends one value to every column, which keeps them equally long, as a DataFrame
    // needs. A new column needs its push in the inner loop as well as its entry in the dict.
    std::vector<double> distance, reflectance, ambient, true_mm, sigma_mm;
    std::vector<uint32_t> generation, frame, reports, false_targets, target;
    std::vector<std::string> crosstalk, outcome;
    std::vector<uint64_t> seed;
    std::vector<int32_t> status, dmax, reported_mm;
    std::vector<uint8_t> reported;
    // Stands for a sigma that is not there, so the column can stay a plain array of doubles.
    const double none = std::numeric_limits<double>::quiet_NaN();
    // The frames of cell i lie at index i. When no frames were kept the loop does not run, and the
    // result is the same set of columns with no rows.
    for (std::size_t i = 0; i < c.frames.size() && i < c.cells.size(); ++i) {
        const tool::CellKey &key = c.cells[i].key;
        for (const FrameRow &f : c.frames[i]) {
            // A frame without true targets adds no row, so its status and false targets do not
            // show in this table.
            for (std::size_t t = 0; t < f.targets.size(); ++t) {
                const FrameTarget &ft = f.targets[t];
                distance.push_back(key.distance_mm);
                reflectance.push_back(key.reflectance);
                ambient.push_back(key.ambient);
                generation.push_back(key.generation);
                crosstalk.emplace_back(on_off(key.crosstalk));
                frame.push_back(f.frame);
                seed.push_back(f.seed);
                status.push_back(f.status);
                reports.push_back(f.reports);
                false_targets.push_back(f.false_targets);
                dmax.push_back(f.ambient_dmax_mm);
                // Numbered from 0 again in each frame.
                target.push_back(static_cast<uint32_t>(t));
                true_mm.push_back(ft.true_mm);
                outcome.push_back(tool::outcome_name(ft.outcome));
                reported.push_back(ft.reported ? 1 : 0);
                // An integer column has no NaN, so an unreported target gets 0; the reported
                // column tells the two apart.
                reported_mm.push_back(ft.reported ? ft.reported_mm : 0);
                sigma_mm.push_back(ft.reported && ft.sigma_known ? ft.sigma_mm : none);
            }
        }
    }
    py::dict d;
    d["distance_mm"] = array_of(distance);
    d["reflectance_percent"] = array_of(reflectance);
    d["ambient_per_bin"] = array_of(ambient);
    d["generation"] = array_of(generation);
    // Crosstalk and outcome go out as lists of str, since array_of needs a numeric element type.
    d["crosstalk"] = crosstalk;
    d["frame"] = array_of(frame);
    d["seed"] = array_of(seed);
    d["status"] = array_of(status);
    d["reports"] = array_of(reports);
    d["false_targets"] = array_of(false_targets);
    d["ambient_dmax_mm"] = array_of(dmax);
    d["target"] = array_of(target);
    d["true_mm"] = array_of(true_mm);
    d["outcome"] = outcome;
    d["reported"] = array_of(reported);
    d["reported_mm"] = array_of(reported_mm);
    d["sigma_mm"] = array_of(sigma_mm);
    return d;
}

// A maximum-range row by the names of its table: a level no distance reaches has None for its range.
py::dict max_range_dict(const tool::MaxRangeRow &r)
{
    py::dict d;
    d["reflectance_percent"] = r.reflectance;
    d["ambient_per_bin"] = r.ambient;
    d["generation"] = r.generation;
    d["crosstalk"] = on_off(r.crosstalk);
    for (const tool::RangeAtLevel &l : r.levels) {
        // Levels are fractions and the keys carry percentages: a level of 0.5 is formatted from
        // 50. Each level therefore adds three keys of its own to the row.
        const std::string n = tool::format_number(l.level * 100);
        // Both arms need a common type for the conditional, hence the wrapping in py::object.
        d[py::str("from_mm_" + n)] = l.found ? py::object(py::float_(l.from_mm)) : py::none();
        d[py::str("max_mm_" + n)] = l.found ? py::object(py::float_(l.max_mm)) : py::none();
        d[py::str("beyond_grid_" + n)] = l.beyond_grid;
    }
    d["ambient_dmax_mm"] = r.ambient_dmax_mm;
    return d;
}

// Runs the whole grid in one call, with the same overrides for nobody: unlike run_cells it takes
// none.
Characterisation run_grid(const DriverLibrary &lib, const py::dict &grid, unsigned threads, bool keep_frames)
{
    if (threads == 0) {
        throw py::value_error("threads: at least 1");
    }
    // Reads Python objects, so it has to come before the lock is released.
    const CharacteriseGrid g = grid_of(grid);
    // Lets other Python threads run during the computation, which works on C++ data alone. The
    // guard takes the lock back on return and also when an exception leaves, before pybind11 turns
    // it into a Python one.
    py::gil_scoped_release unlocked;
    return tool::characterise(lib, g, threads, keep_frames);
}

// Cells of the grid run one after the other on this thread, as one task of a cluster runs its cells:
// [{"index", "cell", "frames"}], frames None unless kept.
py::list run_cells(const DriverLibrary &lib, const py::dict &grid, const std::vector<std::size_t> &indices,
                   bool keep_frames, const std::string &overrides, const std::vector<std::string> &words)
{
    const CharacteriseGrid g = grid_of(grid);
    const std::size_t total = tool::cell_count(g);
    // All indices are checked before the first cell runs, so a bad one at the end costs no
    // computing time. A grid of 12 cells takes 0 to 11. A repeated index is allowed here and runs
    // twice, but characterisation_of refuses the duplicate.
    for (std::size_t i : indices) {
        if (i >= total) {
            throw py::index_error("cell " + std::to_string(i) + " of a grid of " + std::to_string(total));
        }
    }
    const tool::json over = side_overrides(overrides, words);
    std::vector<CellRow> cells;
    // Sized in advance, one entry per requested index, so that run_cell can be given the address
    // of entry k. Without keep_frames the entries stay empty.
    std::vector<std::vector<FrameRow>> frames(indices.size());
    {
        // The inner block ends the release before the list below is built, because creating Python
        // objects needs the lock.
        py::gil_scoped_release unlocked;
        // Prepared once and shared by all the cells of this call, with the overrides already in
        // it.
        const tool::CharacteriseSetup setup = tool::prepare_characterise(lib, g, over);
        for (std::size_t k = 0; k < indices.size(); ++k) {
            cells.push_back(tool::run_cell(lib, g, setup, indices[k], keep_frames ? &frames[k] : nullptr));
        }
    }
    py::list out;
    for (std::size_t k = 0; k < indices.size(); ++k) {
        py::dict one;
        // The grid's index, not the position in this list; characterisation_of places the cell by
        // it, so parts may arrive in any order.
        one["index"] = indices[k];
        one["cell"] = cell_dict(cells[k]);
        one["frames"] = keep_frames ? py::object(cell_frames_dict(frames[k])) : py::none();
        out.append(one);
    }
    return out;
}

}  // namespace

// The characterisation of the grid from every one of its cells, each once, as run_cells gave them; the
// maximum range is made from them by the core, as a run on one machine makes it.
Characterisation characterisation_of(const py::dict &grid, const py::list &parts)
{
    Characterisation c;
    c.grid = grid_of(grid);
    const std::size_t total = tool::cell_count(c.grid);
    // The right number of parts, with each index in range and none seen twice, means that every
    // cell is present exactly once.
    if (parts.size() != total) {
        throw tool::UsageError("cells: " + std::to_string(parts.size()) + " for a grid of " + std::to_string(total));
    }
    c.cells.resize(total);
    std::vector<bool> seen(total, false);
    bool any_frames = false, all_frames = true;
    std::vector<std::vector<FrameRow>> frames(total);
    for (const py::handle &h : parts) {
        const py::dict part = h.cast<py::dict>();
        const auto index = part["index"].cast<std::size_t>();
        // The range test comes first, since seen can only be read for an index below the total.
        if (index >= total || seen[index]) {
            throw tool::UsageError("cells: cell " + std::to_string(index) + " is not one of the grid's " +
                                   std::to_string(total) + " or comes twice");
        }
        seen[index] = true;
        c.cells[index] = cell_from(c.grid, index, part["cell"].cast<py::dict>());
        if (part["frames"].is_none()) {
            all_frames = false;
        } else {
            any_frames = true;
            frames[index] = cell_frames_from(part["frames"].cast<py::dict>());
        }
    }
    // Frames are kept for all cells or for none: if 3 parts of 4 bring theirs, they are dropped
    // and has_frames is false. A gap would otherwise look like a cell without frames.
    if (any_frames && all_frames) {
        c.frames = std::move(frames);
    }
    // Has to wait until the loop has filled every cell.
    c.max_range = tool::max_range_rows(c.grid, c.cells);
    return c;
}

namespace {

// Builds new dicts on each call, so changes made to them in Python do not reach the
// characterisation.
py::list cells_list(const Characterisation &c)
{
    py::list out;
    for (const CellRow &r : c.cells) {
        out.append(cell_dict(r));
    }
    return out;
}

// Converts the stored rows in their order; nothing is computed again.
py::list max_range_list(const Characterisation &c)
{
    py::list out;
    for (const tool::MaxRangeRow &r : c.max_range) {
        out.append(max_range_dict(r));
    }
    return out;
}

}  // namespace

// Starts from the tool's default grid to get what the dict does not carry, then overwrites the
// seven entries it does. All seven are required: a missing key raises KeyError instead of leaving
// the default in place.
CharacteriseGrid grid_of(const py::dict &d)
{
    CharacteriseGrid g = tool::default_characterise_grid();
    g.distances_mm = d["distances_mm"].cast<std::vector<double>>();
    g.reflectances = d["reflectances"].cast<std::vector<double>>();
    g.ambients = d["ambients"].cast<std::vector<double>>();
    g.generations = d["generations"].cast<std::vector<unsigned>>();
    g.crosstalk = d["crosstalk"].cast<std::vector<bool>>();
    g.frames = d["frames"].cast<unsigned>();
    g.seed = d["seed"].cast<uint64_t>();
    // Comes last so that it sees the caller's values. Every function here that takes a grid dict
    // gets its grid through this check.
    tool::validate_grid(g);
    return g;
}

// Registers the class and the functions on the module. The type of the library argument is not
// registered here, so characterise and characterise_cells can be called only once another binding
// has registered it.
void bind_characterise(py::module_ &m)
{
    // No constructor is bound, so Python obtains these objects from functions such as characterise
    // and characterisation_of. The accessors only read the object.
    py::class_<Characterisation>(m, "Characterisation")
        .def_property_readonly("grid", [](const Characterisation &c) { return grid_dict(c.grid); })
        .def_property_readonly("has_frames", [](const Characterisation &c) { return !c.frames.empty(); })
        .def("cells", &cells_list, "One dict per cell, in the grid's order, by the names of the cells' table.")
        .def("max_range", &max_range_list, "One dict per reflectance, ambient, generation and crosstalk setting.")
        .def("frames", &frames_table, "Every target of every frame as columns, as the per-frame table has them.")
        .def("cells_csv", &tool::cells_csv)
        .def("max_range_csv", &tool::max_range_csv)
        .def("frames_csv", &tool::frames_csv)
        .def("json", [](const Characterisation &c) { return tool::characterisation_json(c).dump(2) + "\n"; })
        .def("bias_svg", [](const tool::Characterisation &c) { return tool::bias_svg(c); })
        .def("detection_svg", [](const tool::Characterisation &c) { return tool::detection_svg(c); })
        .def("max_range_svg", [](const tool::Characterisation &c) { return tool::max_range_svg(c); });
    // Makes a fresh dict on each call, which the caller can change freely before passing it on.
    m.def("default_characterise_grid", [] { return grid_dict(tool::default_characterise_grid()); },
          "The axes, frames and seed of `tarnek characterise` without options.");
    m.def("characterise", &run_grid, py::arg("library"), py::arg("grid"), py::arg("threads"), py::arg("keep_frames"),
          "Every cell of the grid on `threads` threads of the core's own, without the interpreter's lock.");
    // The default values are converted to Python objects when this line runs; the empty word list
    // needs pybind11/stl.h for that.
    m.def("characterise_cells", &run_cells, py::arg("library"), py::arg("grid"), py::arg("indices"),
          py::arg("keep_frames"), py::arg("overrides") = "{}", py::arg("set") = std::vector<std::string>{},
          "The cells of the given indices on this thread, as plain data; overrides (a JSON object) and set "
          "(RECORD.FIELD=VALUE words over it) change every frame's request, as a side of a comparison does.");
    // Expects a real list, such as the joined results of several characterise_cells calls; a tuple
    // or a generator is refused with a TypeError.
    m.def("characterisation_of", &characterisation_of, py::arg("grid"), py::arg("cells"),
          "The characterisation of every cell of the grid as characterise_cells gave them, its maximum range "
          "made anew.");
    m.def("characterise_rules", &tool::characterise_rules_text);
}

}  // namespace tarnek::python
