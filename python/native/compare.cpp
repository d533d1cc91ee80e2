// The core's comparison from Python: a recording or capture, frames of records, or a characterisation grid,
// through two sides, with what `tarnek compare` writes of it (its JSON and its text) and the gate of
// --fail-if-worse.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <map>
#include <memory>
#include <optional>

#include "bindings.h"
#include "tools/core/capture/frame_source.h"
#include "tools/core/common/json.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/characterise/characterise_tables.h"
#include "tools/core/common/text.h"
#include "tools/core/compare/comparison.h"
#include "tools/core/compare/comparison_text.h"
#include "tools/core/compare/grid_comparison.h"
#include "tools/core/compare/tolerances.h"
#include "tools/core/files/input_file.h"
#include "tools/core/process/requests.h"
#include "tools/core/wire/request_arguments.h"

namespace tarnek::python {

// Puts the same input through two sides, each a driver library with overrides, and hands Python
// the outcome as a dict. An entry point turns its two SideSpec values into Sides, gets a
// Comparison or GridComparison from the core, and ends in written(), which builds the JSON, the
// text and the gate's list. Files and in-memory records meet in compared(); the two grid routes
// meet in grid_written(). Tolerances are parsed before a comparison starts, so a malformed gate
// costs no run. Python objects are read before the interpreter's lock is dropped and built after
// it is taken back.
tool::json side_overrides(const std::string &base_text, const std::vector<std::string> &words)
{
    tool::json base = tool::parse_json(base_text, "overrides");
    // Valid JSON need not be an object: `[1]` or `3` parses, but has no record names for the words
    // to be combined with.
    if (!base.is_object()) {
        throw tool::UsageError("overrides: a JSON object of records and fields, e.g. {\"config\": {\"max_sigma\": 120}}");
    }
    return tool::overrides_of(words, base);
}

namespace {

using tool::Bytes;
using tool::CharacteriseGrid;
using tool::DriverLibrary;
using tool::FrameExchange;
using tool::json;

// Frames already in memory, as a frame source gives those of a file.
class HeldFrames : public tool::FrameSource {
public:
    // Both arguments are taken by value and moved on, so a caller that moves its frames in pays
    // for no copy of them.
    HeldFrames(std::string name, std::vector<FrameExchange> frames) : name_(std::move(name)), frames_(std::move(frames)) {}
    bool next(FrameExchange &frame) override
    {
        // at_ is the index of the next frame to give. With three frames the fourth call finds 3 >=
        // 3 and returns false with `frame` untouched, and so does any later call, as nothing
        // rewinds.
        if (at_ >= frames_.size()) {
            return false;
        }
        frame = frames_[at_++];
        return true;
    }
    const std::string &name() const override { return name_; }

private:
    std::string name_;
    std::vector<FrameExchange> frames_;
    std::size_t at_ = 0;
};


// One side as `tarnek compare` names it.
struct SideSpec {
    // Borrowed, not owned: it points at the library object Python passed in, so a SideSpec must
    // not outlive the call. sides_of also compares this address.
    const DriverLibrary *lib;
    // JSON text, parsed by side_overrides, which combines it with `words`.
    std::string overrides;
    std::vector<std::string> words;
};

// Both sides with their overrides, named as `tarnek compare` names them.
struct Sides {
    json over_a, over_b;
    tool::CompareSide a, b;
};

Sides sides_of(const SideSpec &sa, const SideSpec &sb)
{
    // Braced initialisers are evaluated left to right, so when both sides' overrides are bad, the
    // error thrown is that of side A.
    Sides s{side_overrides(sa.overrides, sa.words), side_overrides(sb.overrides, sb.words), {}, {}};
    // Compares addresses, not paths: one library object given for both sides is one build, while
    // two objects opened on the same path count as different builds.
    const bool builds_differ = sa.lib != sb.lib;
    s.a = {sa.lib, s.over_a, tool::side_name(*sa.lib, builds_differ, s.over_a)};
    s.b = {sb.lib, s.over_b, tool::side_name(*sb.lib, builds_differ, s.over_b)};
    return s;
}

// No text means no gate. An empty text is not the same thing: it still goes to the parser, which
// decides what to make of it.
std::optional<tool::Tolerances> tolerances_of(const std::optional<std::string> &text)
{
    // The optional is spelled out because the two arms of the conditional need a common type,
    // which Tolerances and nullopt lack.
    return text ? std::optional<tool::Tolerances>(tool::parse_tolerances(*text)) : std::nullopt;
}

// What `tarnek compare` writes of a comparison: its JSON (`extra` added, then "worse", where a gate is given,
// empty otherwise), its text as it prints it, what is worse, and the input's notes and unread parts.
py::dict written(const std::string &name, const tool::Comparison &c, const Sides &s,
                 const std::optional<std::string> &tolerances_text, const std::optional<tool::Tolerances> &tolerances,
                 const json &extra = json::object())
{
    // The list is empty both when there is no gate and when a gate finds nothing worse; a caller
    // who must tell the two apart has to look at whether it gave tolerances.
    const std::vector<std::string> worse = tolerances ? tool::worse_than(c, *tolerances) : std::vector<std::string>{};
    json document = tool::comparison_json(name, c, s.a, s.b);
    // update() replaces top-level keys that are already there, so `extra` wins over the
    // comparison's own JSON. "worse" is set afterwards and so cannot be replaced by `extra`.
    document.update(extra);
    document["worse"] = worse;
    std::string text = tool::comparison_text(name, c, s.a, s.b);
    // The gate's text is added whenever a gate was given, even with nothing worse.
    // `tolerances_text` and `tolerances` must be both set or both empty, which holds while the
    // second comes from tolerances_of on the first.
    if (tolerances_text) {
        text += tool::gate_text(*tolerances_text, worse);
    }
    py::dict out;
    // The document goes out as JSON text, not as a dict, so the caller has to parse it.
    out["document"] = document.dump();
    out["text"] = text;
    out["worse"] = worse;
    out["notes"] = c.notes;
    out["unread"] = c.unread;
    return out;
}

// The comparison of the frames of a source.
py::dict compared(tool::FrameSource &frames, const SideSpec &sa, const SideSpec &sb, std::size_t max_listed,
                  const std::optional<std::string> &tolerances_text)
{
    const std::optional<tool::Tolerances> tolerances = tolerances_of(tolerances_text);
    const Sides s = sides_of(sa, sb);
    tool::Comparison c;
    {
        // The scope must close before written() makes Python objects. If the comparison throws,
        // unwinding takes the lock back before pybind11 turns the exception into a Python one.
        py::gil_scoped_release unlocked;
        c = tool::compare_frames(frames, s.a, s.b, max_listed);
    }
    // A comparison of no frames is an error, not an empty result. What the source could not read
    // explains it best, so that message comes first, and the general one serves only when nothing
    // was reported unread.
    if (c.frames == 0) {
        throw tool::ToolError(c.unread.empty() ? frames.name() + ": no histogram-processing frame to compare" : c.unread);
    }
    return written(frames.name(), c, s, tolerances_text, tolerances);
}

py::dict compare_file(const SideSpec &a, const SideSpec &b, const std::string &path, std::size_t max_listed,
                      const std::optional<std::string> &tolerances)
{
    // Declared before `frames` because locals are destroyed in reverse order: the source made from
    // the file goes first, then the file.
    std::unique_ptr<tool::InputFile> file;
    std::unique_ptr<tool::FrameSource> frames;
    {
        // Opening and examining the file may wait on the disk, and other Python threads can run
        // meanwhile. compared() drops the lock again for the frames themselves.
        py::gil_scoped_release unlocked;
        file = std::make_unique<tool::InputFile>(path, "recording or capture");
        frames = tool::recording_or_capture_frames(*file);
    }
    return compared(*frames, a, b, max_listed, tolerances);
}

// Frames of records (the five records of each request end to end, `count` of each) with their scenes,
// numbers within them and truth, as request datagrams of a frame source.
py::dict compare_records(const SideSpec &a, const SideSpec &b, const std::string &name, std::size_t count,
                         const py::dict &records, const std::vector<std::string> &scene,
                         const py::array_t<int64_t> &scene_frame, const py::array_t<uint8_t> &truth_known,
                         const py::array_t<int64_t> &truth_frame, const py::array_t<double> &truth_distance,
                         const py::array_t<double> &truth_reflectance, const py::array_t<uint16_t> &truth_phase,
                         std::size_t max_listed, const std::optional<std::string> &tolerances)
{
    const tool::ProcessSpec &hist = *tool::find_process(protocol::IPP_PROC_HIST_PROCESS);
    // The names serve twice, as keys of the Python dict and as keys of args.records, and the order
    // fixes which entry of `columns` belongs to which record. The sizes are those of the structs
    // compiled in here, so records of another size fail the length check in record_buffer.
    const auto sizes = std::vector<std::pair<const char *, std::size_t>>{
        {"histogram", sizeof(TARNEK_histogram_bin_data)}, {"config", sizeof(TARNEK_post_process_config)},
        {"dmax_calibration", sizeof(TARNEK_dmax_calibration_data)}, {"dmax_config", sizeof(TARNEK_dmax_config)},
        {"xtalk", sizeof(TARNEK_xtalk_argument)}};
    std::vector<std::string> columns;
    for (const auto &[record, size] : sizes) {
        // record_buffer copies the bytes and insists on exactly size * count of them, which is
        // what lets the loop below slice without further checks. A record missing from the dict
        // raises KeyError.
        columns.push_back(record_buffer(records[record].cast<py::buffer>(), size, count, record));
    }
    // unchecked<1>() throws unless the array has one dimension, but then reads elements without
    // bounds checks, so the lengths have to be settled before the loop.
    const auto numbers = scene_frame.unchecked<1>();
    const auto known = truth_known.unchecked<1>();
    if (scene.size() != count || static_cast<std::size_t>(numbers.shape(0)) != count ||
        static_cast<std::size_t>(known.shape(0)) != count) {
        throw py::value_error("frames: the columns differ in length from the records");
    }
    // Truth has a row per target, not per frame, so its length is not held against `count`. With
    // count 3, rows for frames 0, 0 and 2 give two targets, none and one. Columns of unequal
    // length and frame numbers outside 0 to count - 1 are refused there.
    const auto truth = truth_per_frame(count, truth_frame, truth_distance, truth_reflectance, truth_phase);
    std::vector<FrameExchange> frames(count);
    for (std::size_t i = 0; i < count; ++i) {
        tool::RequestArguments args;
        for (std::size_t r = 0; r < sizes.size(); ++r) {
            // Record i of a column starts at i times the record's size: for 100-byte records,
            // frame 2 takes bytes 200 to 299.
            const char *at = columns[r].data() + i * sizes[r].second;
            args.records[sizes[r].first] = Bytes(at, at + sizes[r].second);
        }
        FrameExchange &f = frames[i];
        f.request = tool::build_request(hist, args);
        f.scene = scene[i];
        f.frame = numbers(i);
        // Any nonzero byte counts as known.
        f.truth_known = known(i) != 0;
        f.truth = truth[i];
        // The origin carries the zero-based position in this call, whereas f.frame is the caller's
        // number within the scene; the two may differ.
        f.origin = name + " frame " + std::to_string(i);
    }
    // `frames` is emptied here and must not be read after this line.
    HeldFrames source(name, std::move(frames));
    return compared(source, a, b, max_listed, tolerances);
}

const char *on_off(bool on) { return on ? "on" : "off"; }

// The settings of a cell, as a row of the comparison's table names them.
py::dict cell_settings(const tool::CellKey &key, std::size_t index)
{
    // Rows and changed frames share these keys; grid_written adds "seed" for a changed frame.
    py::dict d;
    d["index"] = index;
    d["distance_mm"] = key.distance_mm;
    d["reflectance_percent"] = key.reflectance;
    d["ambient_per_bin"] = key.ambient;
    d["generation"] = key.generation;
    // A word, not a Python bool: "off" is truthy in Python, so callers have to compare the text.
    d["crosstalk"] = on_off(key.crosstalk);
    return d;
}

// A grid compared, as `tarnek compare --grid` writes it, with what compared() gives; besides, each row's cell,
// each changed frame's cell and seed, and both sides' characterisations.
py::dict grid_written(tool::GridComparison g, const Sides &s, const std::optional<std::string> &tolerances_text,
                      const std::optional<tool::Tolerances> &tolerances)
{
    // A reference into g.a, good only until g.a is moved out at the end of this function.
    const CharacteriseGrid &grid = g.a.grid;
    const std::string name = tool::grid_input_name(g);
    // Only the "grid" member of the characterisation's JSON joins the document; the
    // characterisations themselves are returned as separate entries.
    py::dict out = written(name, g.comparison, s, tolerances_text, tolerances,
                           {{"grid", tool::characterisation_json(g.a)["grid"]}});
    // A row per cell in the grid's order; a changed frame's cell found by its row's name and generation.
    py::list cells;
    // A VerdictChange carries a scene and a generation but no row index, so this map leads back to
    // the row. Should two cells share both, the later index is kept.
    std::map<std::pair<std::string, unsigned>, std::size_t> index_of;
    for (std::size_t i = 0; i < g.comparison.rows.size(); ++i) {
        const tool::CellKey key = tool::cell_key(grid, i);
        cells.append(cell_settings(key, i));
        index_of[{tool::cell_name(key), key.generation}] = i;
    }
    py::list changes;
    for (const tool::VerdictChange &v : g.comparison.changes) {
        // find() rather than operator[], which would insert a missing key with index 0 and pin the
        // change on the first cell. The scene must match cell_name's text exactly.
        const auto found = index_of.find({v.scene, v.generation});
        if (found == index_of.end()) {
            throw tool::ToolError("changed frame " + std::to_string(v.frame) + ": no cell " + v.scene);
        }
        const tool::CellKey key = tool::cell_key(grid, found->second);
        py::dict d = cell_settings(key, found->second);
        // Worked out again from the grid's seed, the cell and the frame's number, as the change
        // itself is not asked for one.
        d["seed"] = tool::frame_seed(grid.seed, key, static_cast<unsigned>(v.frame));
        changes.append(d);
    }
    out["cells"] = cells;
    out["change_cells"] = changes;
    // The moves come last because `grid` refers into g.a: code that needs the grid or either side
    // has to go above this line.
    out["characterisation_a"] = py::cast(std::move(g.a));
    out["characterisation_b"] = py::cast(std::move(g.b));
    return out;
}

// A grid characterised on both sides on threads of the core's own.
py::dict compare_grid_of(const SideSpec &sa, const SideSpec &sb, const py::dict &axes, unsigned threads,
                         std::size_t max_listed, const std::optional<std::string> &tolerances_text)
{
    if (threads == 0) {
        throw py::value_error("threads: at least 1");
    }
    // Reads a Python dict, so it has to run while the lock is still held.
    const CharacteriseGrid grid = grid_of(axes);
    const std::optional<tool::Tolerances> tolerances = tolerances_of(tolerances_text);
    const Sides s = sides_of(sa, sb);
    tool::GridComparison g;
    {
        // The grid and the sides are plain C++ values by now, so the worker threads need nothing
        // from the interpreter, and other Python threads are not held up for the whole run.
        py::gil_scoped_release unlocked;
        g = tool::compare_grid(grid, s.a, s.b, threads, max_listed);
    }
    return grid_written(std::move(g), s, tolerances_text, tolerances);
}

// Both sides' names and overrides as `tarnek compare` gives them: what a task of a side's cells sends back.
py::dict sides_dict(const SideSpec &sa, const SideSpec &sb)
{
    // Uses the same naming as a direct comparison, so a grid split into tasks gets the names
    // compare_grid would give. No frame is run.
    const Sides s = sides_of(sa, sb);
    py::dict out;
    for (const auto &[key, side] : {std::make_pair("a", &s.a), std::make_pair("b", &s.b)}) {
        py::dict d;
        d["name"] = side->name;
        // The words are already merged into this JSON, so sides_named needs no separate list of
        // them.
        d["overrides"] = side->overrides.dump();
        out[key] = d;
    }
    return out;
}

// A side as a task sent it back: its name and its overrides as applied; no build runs here.
Sides sides_named(const py::dict &a, const py::dict &b)
{
    Sides s{tool::parse_json(a["overrides"].cast<std::string>(), "side A's overrides"),
            tool::parse_json(b["overrides"].cast<std::string>(), "side B's overrides"), {}, {}};
    // With no library here, side_name cannot be called, which is why the name has to travel with
    // the overrides.
    s.a = {nullptr, s.over_a, a["name"].cast<std::string>()};
    s.b = {nullptr, s.over_b, b["name"].cast<std::string>()};
    return s;
}

// A grid compared from every cell of each side, as characterise_cells gave them with their frames.
py::dict compare_grid_cells(const py::dict &axes, const py::list &cells_a, const py::list &cells_b,
                            const py::dict &side_a, const py::dict &side_b, std::size_t max_listed,
                            const std::optional<std::string> &tolerances_text)
{
    const std::optional<tool::Tolerances> tolerances = tolerances_of(tolerances_text);
    const Sides s = sides_named(side_a, side_b);
    tool::GridComparison g;
    // Both sides are built from the same axes, so a row stands for the same cell on each, and
    // grid_written can take the grid from g.a alone.
    g.a = characterisation_of(axes, cells_a);
    g.b = characterisation_of(axes, cells_b);
    // Stops cells handed over without their frames, on either side, before the comparison begins.
    if (g.a.frames.empty() || g.b.frames.empty()) {
        throw tool::UsageError("cells: a grid comparison needs every cell's frames on both sides");
    }
    g.comparison = tool::compare_characterisations(g.a, g.b, max_listed);
    return grid_written(std::move(g), s, tolerances_text, tolerances);
}

}  // namespace

void bind_compare(py::module_ &m)
{
    // The lambdas take each side as three flat arguments and fold them into a SideSpec, so Python
    // needs no type for it. pybind11 refuses None for a reference parameter, so the library
    // pointers are not null. Passing one library object twice gives equal pointers, which sides_of
    // reads as a single build.
    m.def(
        "compare_file",
        [](const DriverLibrary &lib_a, const std::string &over_a, const std::vector<std::string> &words_a,
           const DriverLibrary &lib_b, const std::string &over_b, const std::vector<std::string> &words_b,
           const std::string &path, std::size_t max_listed, const std::optional<std::string> &tolerances) {
            return compare_file({&lib_a, over_a, words_a}, {&lib_b, over_b, words_b}, path, max_listed, tolerances);
        },
        py::arg("library_a"), py::arg("overrides_a"), py::arg("set_a"), py::arg("library_b"), py::arg("overrides_b"),
        py::arg("set_b"), py::arg("path"), py::arg("max_listed"), py::arg("tolerances"),
        "A recording or capture through two sides: {document (the JSON of tarnek compare), text, worse, notes, "
        "unread}. The interpreter's lock is released while the frames run.");
    // pybind11 converts the array arguments to the declared element types where it can, so an
    // int32 column is accepted for an int64 one.
    m.def(
        "compare_records",
        [](const DriverLibrary &lib_a, const std::string &over_a, const std::vector<std::string> &words_a,
           const DriverLibrary &lib_b, const std::string &over_b, const std::vector<std::string> &words_b,
           const std::string &name, std::size_t count, const py::dict &records, const std::vector<std::string> &scene,
           const py::array_t<int64_t> &scene_frame, const py::array_t<uint8_t> &truth_known,
           const py::array_t<int64_t> &truth_frame, const py::array_t<double> &truth_distance,
           const py::array_t<double> &truth_reflectance, const py::array_t<uint16_t> &truth_phase,
           std::size_t max_listed, const std::optional<std::string> &tolerances) {
            return compare_records({&lib_a, over_a, words_a}, {&lib_b, over_b, words_b}, name, count, records, scene,
                                   scene_frame, truth_known, truth_frame, truth_distance, truth_reflectance,
                                   truth_phase, max_listed, tolerances);
        },
        py::arg("library_a"), py::arg("overrides_a"), py::arg("set_a"), py::arg("library_b"), py::arg("overrides_b"),
        py::arg("set_b"), py::arg("name"), py::arg("count"), py::arg("records"), py::arg("scene"),
        py::arg("scene_frame"), py::arg("truth_known"), py::arg("truth_frame"), py::arg("truth_distance"),
        py::arg("truth_reflectance"), py::arg("truth_phase"), py::arg("max_listed"), py::arg("tolerances"),
        "Frames of records through two sides, as compare_file gives a file's.");
    m.def(
        "compare_grid",
        [](const DriverLibrary &lib_a, const std::string &over_a, const std::vector<std::string> &words_a,
           const DriverLibrary &lib_b, const std::string &over_b, const std::vector<std::string> &words_b,
           const py::dict &grid, unsigned threads, std::size_t max_listed,
           const std::optional<std::string> &tolerances) {
            return compare_grid_of({&lib_a, over_a, words_a}, {&lib_b, over_b, words_b}, grid, threads, max_listed,
                                   tolerances);
        },
        py::arg("library_a"), py::arg("overrides_a"), py::arg("set_a"), py::arg("library_b"), py::arg("overrides_b"),
        py::arg("set_b"), py::arg("grid"), py::arg("threads"), py::arg("max_listed"), py::arg("tolerances"),
        "A grid characterised on both sides on `threads` threads of the core's own, without the interpreter's "
        "lock: what compare_file gives, with cells (each row's), change_cells (each changed frame's cell and "
        "seed), characterisation_a and characterisation_b.");
    // First step of a grid spread over tasks: its result is what compare_grid_cells takes as
    // side_a and side_b once the cells are gathered.
    m.def(
        "compare_sides",
        [](const DriverLibrary &lib_a, const std::string &over_a, const std::vector<std::string> &words_a,
           const DriverLibrary &lib_b, const std::string &over_b, const std::vector<std::string> &words_b) {
            return sides_dict({&lib_a, over_a, words_a}, {&lib_b, over_b, words_b});
        },
        py::arg("library_a"), py::arg("overrides_a"), py::arg("set_a"), py::arg("library_b"), py::arg("overrides_b"),
        py::arg("set_b"), "Both sides' names and overrides (JSON text) as a comparison names them: {a, b}.");
    // Bound directly, as it takes no library and so has no SideSpec to assemble.
    m.def("compare_grid_cells", &compare_grid_cells, py::arg("grid"), py::arg("cells_a"), py::arg("cells_b"),
          py::arg("side_a"), py::arg("side_b"), py::arg("max_listed"), py::arg("tolerances"),
          "A grid compared from every cell of each side as characterise_cells gave them, frames kept, and "
          "each side as compare_sides names it: what compare_grid gives.");
    // The parsed value is dropped, since only the refusal matters: a caller can check a gate
    // before starting any work.
    m.def("parse_tolerances", [](const std::string &text) { tool::parse_tolerances(text); }, py::arg("text"),
          "Refuses tolerances that --fail-if-worse refuses (ValueError).");
}

}  // namespace tarnek::python
