// The core's scene model from Python: a scene's histograms with the tool's default records, the demo's
// built-in scenes, and a target swept through a scene offline.
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "bindings.h"
#include "tools/core/analysis/sweep.h"
#include "tools/core/common/text.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/pictures/sweep_picture.h"
#include "tools/core/process/requests.h"
#include "tools/core/scene/demo_scenes.h"
#include "tools/core/scene/scene.h"
#include "tools/core/wire/record_bytes.h"

namespace tarnek::python {
namespace {

using tool::DriverLibrary;
using tool::Scene;

// The most distances one sweep runs, as the tool's sweep picture allows.
constexpr double kMaxSweepDistances = 2000;

// scene_from refuses a key that is not listed here, so a new parameter needs its name in this list
// as well as a read in scene_from or read_sensor. With only the read added, callers would still
// get "no scene parameter".
const char *const kSceneKeys[] = {"targets", "ambient", "signal_scale", "xtalk", "range_gain", "range_offset_mm",
                                  "noise", "seed", "oscillator_frequency", "periods_elapsed", "spad_count",
                                  "pulse_width", "vcsel_period", "reference_phase", "phase_start_bin",
                                  "reference_start_bin", "group_codes", "measurement_duration", "roi_centre_spad",
                                  "roi_size"};

// A whole number of the scene within [lo, hi], named in the message that refuses it.
template <typename T>
void read_integer(const py::dict &d, const char *key, T &out, long double lo, long double hi)
{
    // An absent key leaves out untouched, which is how the defaults of a freshly built Scene
    // survive.
    if (!d.contains(key)) {
        return;
    }
    const py::object value = d[key];
    // Python's bool is a subclass of int, so True would pass the first test alone and be read as
    // 1. A float is refused even when it is whole, such as 3.0.
    if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value)) {
        throw tool::UsageError(std::string(key) + ": expected a whole number (" + tool::format_number(lo) + " to " +
                               tool::format_number(hi) + ")");
    }
    const auto number = value.cast<long double>();
    if (number < lo || number > hi) {
        throw tool::UsageError(std::string(key) + " " + py::str(value).cast<std::string>() + " is out of range (" +
                               tool::format_number(static_cast<double>(lo)) + " to " +
                               tool::format_number(static_cast<double>(hi)) + ")");
    }
    // The value is converted again from the Python object, not from the floating-point copy used
    // for the comparison. The sign picks the route: -5 for range_offset_mm needs the signed cast,
    // while a seed above the top of long long fits only the unsigned one. Narrowing to T keeps the
    // value only if lo and hi both fit in T, so the bounds at each call must suit the field.
    out = number < 0 ? static_cast<T>(value.cast<long long>()) : static_cast<T>(value.cast<unsigned long long>());
}

void read_real(const py::dict &d, const char *key, double &out)
{
    if (d.contains(key)) {
        out = d[key].cast<double>();  // the model checks its ranges, NaN included
    }
}

std::vector<tool::Target> read_targets(const py::dict &d)
{
    std::vector<tool::Target> out;
    if (!d.contains("targets")) {
        return out;
    }
    for (const py::handle t : d["targets"]) {
        // Each entry must convert to a pair of numbers; a tuple or list of another length makes
        // the cast throw.
        const auto pair = t.cast<std::pair<double, double>>();
        out.push_back({pair.first, pair.second});
    }
    return out;
}

// Works in place on the defaults already in s, so a partial dictionary changes just the fields it
// names. Zero is refused for oscillator_frequency, spad_count and pulse_width, while the other
// integer fields accept it.
void read_sensor(const py::dict &d, tool::SensorSetup &s)
{
    read_integer(d, "oscillator_frequency", s.oscillator_frequency, 1, 0xFFFF);
    read_integer(d, "periods_elapsed", s.periods_elapsed, 0, 0xFFFFFFFFu);
    read_integer(d, "spad_count", s.spad_count, 1, 0xFFFF);
    read_integer(d, "pulse_width", s.pulse_width, 1, 0xFFFF);
    read_integer(d, "vcsel_period", s.vcsel_period, 0, tool::kMaxVcselPeriodCode);
    read_integer(d, "reference_phase", s.reference_phase, 0, 0xFFFF);
    read_integer(d, "phase_start_bin", s.phase_start_bin, 0, 0xFF);
    read_integer(d, "reference_start_bin", s.reference_start_bin, 0, 0xFF);
    read_integer(d, "measurement_duration", s.measurement_duration, 0, 0xFFFFFFFFu);
    read_integer(d, "roi_centre_spad", s.roi_centre_spad, 0, 0xFF);
    read_integer(d, "roi_size", s.roi_size, 0, 0xFF);
    if (d.contains("group_codes")) {
        // Read as long long and not as bytes, so that a code such as 300 or -1 reaches the range
        // check below and is named in its message, instead of failing in the conversion.
        const auto codes = d["group_codes"].cast<std::vector<long long>>();
        // The codes replace the whole array: a shorter list is refused and not padded with
        // defaults.
        if (codes.size() != s.group_codes.size()) {
            throw tool::UsageError("group_codes: " + std::to_string(codes.size()) + " codes, expected " +
                                   std::to_string(s.group_codes.size()));
        }
        for (std::size_t i = 0; i < codes.size(); ++i) {
            if (codes[i] < 0 || codes[i] > 15) {
                throw tool::UsageError("group code " + std::to_string(codes[i]) + " is out of range (0 to 15)");
            }
            s.group_codes[i] = static_cast<uint8_t>(codes[i]);
        }
    }
}

// A scene from the keywords of tarnek.scene: the defaults of the tool's scene where one is left out.
Scene scene_from(const py::dict &d)
{
    // The names are checked before anything is read, so a misspelt keyword fails loudly instead of
    // silently leaving its default in place. A key that is not a string is compared by its text,
    // so it gets the same message.
    for (const auto &item : d) {
        const std::string key = py::str(item.first);
        if (std::find(std::begin(kSceneKeys), std::end(kSceneKeys), key) == std::end(kSceneKeys)) {
            throw tool::UsageError("no scene parameter '" + key + "'");
        }
    }
    Scene s;
    s.targets = read_targets(d);
    read_real(d, "ambient", s.ambient);
    read_real(d, "signal_scale", s.signal_scale);
    read_real(d, "xtalk", s.xtalk);
    read_integer(d, "range_gain", s.range_gain, 1, 0xFFFF);
    read_integer(d, "range_offset_mm", s.range_offset_mm, -32768, 32767);
    read_integer(d, "seed", s.seed, 0, static_cast<long double>(std::numeric_limits<uint64_t>::max()));
    if (d.contains("noise")) {
        s.noise = d["noise"].cast<bool>();
    }
    read_sensor(d, s.sensor);
    return s;
}

// Besides refusing unsupported generations, this makes the later narrowing to uint8_t lossless:
// 258 would otherwise turn into 2.
void check_generation(unsigned generation)
{
    if (generation < 2 || generation > 4) {
        throw tool::UsageError("generation " + std::to_string(generation) + " is out of range (2 to 4)");
    }
}

// Builds Python objects, so the caller must hold the interpreter's lock.
py::list truth_list(const std::vector<tool::TargetTruth> &truth)
{
    py::list out;
    for (const tool::TargetTruth &t : truth) {
        out.append(py::make_tuple(t.target.distance_mm, t.target.reflectance, t.phase, t.signal_events));
    }
    return out;
}

// `frames` histograms of the scene, the n-th drawn with seed + n, and the records of the tool's process-1
// request for them in `generation`: its default configuration with the scene's range conversion,
// calibration and DMAX configuration, crosstalk compensation off and no crosstalk.
py::dict synthesise_frames(const DriverLibrary &lib, const py::dict &parameters, std::size_t frames,
                           unsigned generation)
{
    // Both checks of the arguments come before the lock is released, because scene_from reads
    // Python objects and because a bad argument should fail before any histogram is drawn.
    check_generation(generation);
    const Scene scene = scene_from(parameters);
    std::string histograms;
    std::vector<tool::TargetTruth> truth;
    {
        // Other Python threads can run while the histograms are drawn. Nothing in this block may
        // touch a Python object, which is why the results go into a std::string and a std::vector.
        // The lock is taken back at the closing brace, also when an exception leaves the block.
        py::gil_scoped_release unlocked;
        for (std::size_t n = 0; n < frames; ++n) {
            Scene frame = scene;
            // With seed 7 and three frames the seeds are 7, 8 and 9, so the second frame has the
            // same parameters as the first frame of a call with seed 8.
            frame.seed = scene.seed + n;
            const tool::SynthesisedScene s = tool::synthesise(lib, frame);
            append_record(histograms, s.histogram);
            // Each pass overwrites the truth, so the last frame's is returned; the frames differ
            // in nothing but their seed. With no frames it stays empty, as do the histograms.
            truth = s.truth;
        }
    }
    TARNEK_histogram_bin_data zero;
    std::memset(&zero, 0, sizeof zero);
    const tool::ProcessRequest request = tool::scene_request(scene, zero, static_cast<uint8_t>(generation));
    const auto record = [&request](const char *name) {
        const tool::Bytes &b = request.args.records.at(name);
        // py::bytes copies the record, so the returned dictionary does not depend on request,
        // which ends with this function.
        return py::bytes(reinterpret_cast<const char *>(b.data()), b.size());
    };
    py::dict out;
    out["histograms"] = py::bytes(histograms);
    out["config"] = record("config");
    out["dmax_calibration"] = record("dmax_calibration");
    out["dmax_config"] = record("dmax_config");
    out["xtalk"] = record("xtalk");
    out["truth"] = truth_list(truth);
    out["seed"] = scene.seed;
    return out;
}

// What the demo plays as frame `frame` of `frames` of a built-in scene: its targets, ambient, crosstalk
// and seed.
py::dict demo_scene_parameters(const std::string &name, unsigned frame, unsigned frames, uint64_t seed)
{
    const Scene s = tool::demo_scene(name, frame, frames, seed);
    py::list targets;
    for (const tool::Target &t : s.targets) {
        targets.append(py::make_tuple(t.distance_mm, t.reflectance));
    }
    // These keys are all accepted by scene_from, and the targets are pairs as read_targets
    // expects. Parameters left out here, such as the sensor's, take their defaults when a scene is
    // built from this dictionary.
    py::dict out;
    out["targets"] = targets;
    out["ambient"] = s.ambient;
    out["signal_scale"] = s.signal_scale;
    out["xtalk"] = s.xtalk;
    out["seed"] = s.seed;
    return out;
}

// One target of `reflectance` moved from `from_mm` to `to_mm` in steps of `step_mm` through the scene,
// ranged offline in each generation: what `tarnek plot sweep` draws.
py::dict scene_sweep(const DriverLibrary &lib, const py::dict &parameters, double from_mm, double to_mm,
                     double step_mm, double reflectance, const std::vector<unsigned> &generations)
{
    const Scene base = scene_from(parameters);
    if (!base.targets.empty()) {
        throw tool::UsageError("the sweep moves one target itself, from from_mm to to_mm: give no targets");
    }
    // Comparisons with NaN are false, so NaN is refused here along with zero, negative and
    // infinite values. The division by step_mm below relies on this check having run first.
    const auto in_range = [](double v) { return v > 0 && v <= tool::kMaxDistanceMm; };
    if (!in_range(from_mm) || !in_range(to_mm) || !in_range(step_mm)) {
        throw tool::UsageError("from_mm, to_mm and step_mm: each more than 0 and at most " +
                               tool::format_number(tool::kMaxDistanceMm) + " mm");
    }
    if (to_mm < from_mm) {
        throw tool::UsageError("to_mm " + tool::format_number(to_mm) + " is nearer than from_mm " +
                               tool::format_number(from_mm));
    }
    if ((to_mm - from_mm) / step_mm > kMaxSweepDistances) {
        // Both ends count, hence the 1 added: 100 to 2100 mm in steps of 0.5 mm is 4000 steps and
        // is reported as 4001 distances.
        throw tool::UsageError(tool::format_number(std::floor((to_mm - from_mm) / step_mm) + 1) +
                               " distances, out of range (1 to " + tool::format_number(kMaxSweepDistances) +
                               "); take a larger step_mm");
    }
    // Written as a negated range so that NaN is refused too; testing for below 0 or above 100
    // would let it through.
    if (!(reflectance >= 0 && reflectance <= 100)) {
        throw tool::UsageError("reflectance " + tool::format_number(reflectance) + " % is out of range (0 to 100 %)");
    }
    for (unsigned g : generations) {
        check_generation(g);
    }
    // Declared outside the unlocked block because sweep_dict, which builds Python objects from it,
    // must run after the lock is held again.
    std::vector<tool::SweepSeries> series;
    {
        py::gil_scoped_release unlocked;
        // The tool:: prefix matters: it names the core's function and not this one, which has the
        // same name.
        series = tool::scene_sweep(lib, base, from_mm, to_mm, step_mm, reflectance, generations);
    }
    // Distances drawn a little beyond the farthest, as `tarnek plot sweep` draws them.
    return sweep_dict(series, to_mm * 1.05);
}

// Turns the running sums of each bucket into means. A bucket with 4 reported ranges summing to
// 2020 gives a reported_mean of 505.
py::list buckets_list(const std::vector<tool::SweepBucket> &buckets)
{
    py::list out;
    for (const tool::SweepBucket &b : buckets) {
        py::dict d;
        d["true_mm"] = b.true_sum / b.samples;
        d["samples"] = b.samples;
        d["reported"] = b.reported;
        // A bucket where nothing was reported has no mean, minimum or maximum. NaN marks that
        // while the keys stay present, so callers should look at "reported" before using the three
        // values.
        d["reported_mean"] = b.reported > 0 ? b.reported_sum / b.reported : std::nan("");
        d["reported_min"] = b.reported > 0 ? b.reported_min : std::nan("");
        d["reported_max"] = b.reported > 0 ? b.reported_max : std::nan("");
        d["misses"] = b.misses;
        out.append(d);
    }
    return out;
}

}  // namespace

// Has external linkage, unlike the helpers above, and needs the interpreter's lock. "buckets"
// holds the full series, "shown" the selection made for max_mm. A sweep to 1000 mm arrives here
// with a max_mm of 1050.
py::dict sweep_dict(const std::vector<tool::SweepSeries> &series, double max_mm)
{
    py::list generations;
    for (const tool::SweepSeries &s : series) {
        py::dict d;
        d["generation"] = s.generation;
        d["buckets"] = buckets_list(s.buckets);
        d["shown"] = buckets_list(tool::sweep_shown_buckets(s.buckets, max_mm));
        generations.append(d);
    }
    py::dict out;
    out["series"] = generations;
    out["max_mm"] = max_mm;
    out["error_limit"] = tool::sweep_error_limit(max_mm);
    return out;
}

// The vector arguments and results convert through pybind11/stl.h; without that include the calls
// would fail at run time, not at compile time.
void bind_scenes(py::module_ &m)
{
    m.def("synthesise_frames", &synthesise_frames, py::arg("library"), py::arg("parameters"), py::arg("frames"),
          py::arg("generation"),
          "The scene's histograms (frame n with seed + n), the tool's process-1 records for them and the truth.");
    m.def("demo_scene_parameters", &demo_scene_parameters, py::arg("name"), py::arg("frame"), py::arg("frames"),
          py::arg("seed"), "The parameters of frame `frame` of `frames` of a built-in scene of the demo.");
    m.def("demo_scene_names", &tool::demo_scene_names, "The built-in scenes of the demo, in the order it plays them.");
    // The names are matched to the C++ parameters by position. Four of them are plain doubles, so
    // a swapped pair would still compile and quietly exchange the values passed by keyword.
    m.def("scene_sweep", &scene_sweep, py::arg("library"), py::arg("parameters"), py::arg("from_mm"), py::arg("to_mm"),
          py::arg("step_mm"), py::arg("reflectance"), py::arg("generations"),
          "Reported against true range of one target moved through the scene, per generation, ranged offline.");
}

}  // namespace tarnek::python
