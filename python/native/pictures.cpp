// What the tool's histogram picture shows, from the core's own view of a frame, for the package's plots;
// and the picture itself as the tool writes it.
#include <pybind11/stl.h>

#include "bindings.h"
#include "tools/core/analysis/histogram_view.h"
#include "tools/core/pictures/histogram_picture.h"
#include "tools/core/process/process_runner.h"
#include "tools/core/wire/record_bytes.h"

namespace tarnek::python {
namespace {

using tool::HistogramPicture;

// One frame's process-1 request from its records.
tool::ProcessRequest frame_request(const py::buffer &histogram, const py::buffer &config,
                                   const py::buffer &dmax_calibration, const py::buffer &dmax_config,
                                   const py::buffer &xtalk)
{
    tool::ProcessRequest r;
    r.process_info = tool::find_process(protocol::IPP_PROC_HIST_PROCESS);
    // A reference, so the assignments below fill the request itself. Each record is stored under
    // the name of its argument, and the template argument fixes which struct the buffer is read
    // as.
    auto &records = r.args.records;
    records["histogram"] = record_bytes_from<TARNEK_histogram_bin_data>(histogram, "histogram");
    records["config"] = record_bytes_from<TARNEK_post_process_config>(config, "config");
    records["dmax_calibration"] = record_bytes_from<TARNEK_dmax_calibration_data>(dmax_calibration, "dmax_calibration");
    records["dmax_config"] = record_bytes_from<TARNEK_dmax_config>(dmax_config, "dmax_config");
    records["xtalk"] = record_bytes_from<TARNEK_xtalk_argument>(xtalk, "xtalk");
    return r;
}

// True targets from (distance_mm, reflectance, phase) triples.
std::vector<tool::TargetTruth> truth_from(const py::object &truth)
{
    std::vector<tool::TargetTruth> out;
    for (const py::handle t : truth) {
        // Accepts any Python iterable of three-number sequences; an entry that doesn't convert
        // raises pybind11's cast error.
        const auto v = t.cast<std::tuple<double, double, double>>();
        const double phase = std::get<2>(v);
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // rejected too. It must come before the cast below, because converting a double outside
        // the range of uint16_t is undefined.
        if (!(phase >= 0 && phase <= 0xFFFF)) {
            throw py::value_error("truth: phase " + std::to_string(phase) + " is out of range (0 to 65535)");
        }
        // The cast drops the fraction: a phase of 1200.7 is stored as 1200.
        out.push_back({{std::get<0>(v), std::get<1>(v)}, static_cast<uint16_t>(phase), 0.0});
    }
    return out;
}

// The picture of a frame: its request ranged offline, showing `shown` (the service's results) or, when
// None, the offline results; the truth drawn when given (an empty list is a scene without a target).
HistogramPicture picture_of(const tool::DriverLibrary &lib, const tool::ProcessRequest &request,
                            const py::object &shown, const py::object &truth, int8_t *offline_status)
{
    const std::vector<tool::TargetTruth> targets = truth.is_none() ? std::vector<tool::TargetTruth>{} : truth_from(truth);
    // Null means that the truth is unknown, while a pointer to an empty vector means a scene known
    // to hold no target. It points into the local above, which must live until the picture is
    // built.
    const std::vector<tool::TargetTruth> *known = truth.is_none() ? nullptr : &targets;
    const bool offline = shown.is_none();
    // Converted here because `shown` is a Python object and can be read only while the
    // interpreter's lock is held. In the offline case the zeroed value is just a placeholder and
    // isn't passed on.
    const TARNEK_range_results results =
        offline ? TARNEK_range_results{} : record_from<TARNEK_range_results>(shown, "shown");
    // Below this line no Python object may be touched. The lock is taken again when the function
    // is left, by return or by exception, so the callers can build dicts from the result.
    py::gil_scoped_release unlocked;
    // The offline run happens even when `shown` is given: both overloads below take its result,
    // and its status goes back to the caller.
    const tool::ProcessResult result = tool::run_process(lib, request);
    *offline_status = result.status;
    return offline ? tool::histogram_picture(lib, request, result, known)
                   : tool::histogram_picture(lib, request, result, results, known);
}

// The count axis of one scale; picture_dict calls this once for each scale it lists.
py::dict count_range_dict(const HistogramPicture &p, tool::CountScale scale)
{
    const tool::CountRange r = tool::picture_count_range(p, scale);
    py::dict d;
    d["lo"] = r.lo;
    d["hi"] = r.hi;
    d["ticks"] = r.ticks;
    return d;
}

// The targets in the picture's own order, as dicts of plain values.
py::list targets_list(const HistogramPicture &p)
{
    py::list out;
    // Goes by index because the window runs and the key line are looked up by the target's
    // position in the picture, not from the target itself.
    for (std::size_t i = 0; i < p.targets.size(); ++i) {
        const tool::PlotTarget &t = p.targets[i];
        py::dict d;
        d["start_bin"] = t.start_bin;
        d["end_bin"] = t.end_bin;
        d["peak_phase"] = t.peak_phase;
        d["range_mm"] = t.range_mm;
        d["sigma"] = t.sigma;
        d["status"] = t.status;
        d["signal_events"] = t.signal_events;
        d["window_runs"] = tool::picture_window_runs(p, i);
        d["key"] = tool::picture_target_key(p, i);
        out.append(d);
    }
    return out;
}

// Turns the finished picture into Python objects, so it must run with the interpreter's lock held,
// after picture_of has returned.
py::dict picture_dict(const HistogramPicture &p, int8_t offline_status)
{
    py::dict d;
    d["title"] = p.title;
    d["generation"] = p.generation;
    d["bins"] = p.bins;
    d["thresholds"] = p.thresholds;
    d["ambient"] = p.ambient;
    d["period"] = p.period;
    d["zero_phase"] = p.zero_phase;
    d["mm_per_bin"] = p.mm_per_bin;
    d["mm_at_zero"] = p.mm_at_zero;
    d["targets"] = targets_list(p);
    py::list truth;
    for (const tool::PlotTruth &t : p.truth) {
        // The order differs from the input: truth comes in as (distance, reflectance, phase) and
        // goes out as (phase, distance, reflectance).
        truth.append(py::make_tuple(t.phase, t.distance_mm, t.reflectance));
    }
    d["truth"] = truth;
    d["truth_known"] = p.truth_known;
    // Empty when no truth was given. An empty `truth` list alone doesn't tell that case from a
    // scene without a target; `truth_known` does.
    d["truth_key"] = p.truth_known ? tool::picture_truth_key(p) : "";
    py::dict scales;
    // All three scales are worked out at once, keyed by name, so a plot can change scale without
    // ranging the frame again. A further scale has to be added to this list to appear.
    for (tool::CountScale s : {tool::CountScale::Linear, tool::CountScale::FromAmbient, tool::CountScale::Log}) {
        scales[tool::count_scale_name(s)] = count_range_dict(p, s);
    }
    d["scales"] = scales;
    // The status of the offline run, even when the targets above come from `shown`.
    d["offline_status"] = offline_status;
    return d;
}

py::dict histogram_picture_data(const tool::DriverLibrary &lib, const py::buffer &histogram, const py::buffer &config,
                                const py::buffer &dmax_calibration, const py::buffer &dmax_config,
                                const py::buffer &xtalk, const py::object &shown, const py::object &truth)
{
    const tool::ProcessRequest request = frame_request(histogram, config, dmax_calibration, dmax_config, xtalk);
    int8_t status = 0;
    // Fills `status` as well, so this call has to come before picture_dict reads it.
    const HistogramPicture p = picture_of(lib, request, shown, truth, &status);
    return picture_dict(p, status);
}

std::string histogram_picture_svg(const tool::DriverLibrary &lib, const py::buffer &histogram, const py::buffer &config,
                                  const py::buffer &dmax_calibration, const py::buffer &dmax_config,
                                  const py::buffer &xtalk, const py::object &shown, const py::object &truth,
                                  const std::string &scale)
{
    // Parsed first, so an error over the scale name comes before the frame is ranged.
    const tool::CountScale count_scale = tool::parse_count_scale(scale);
    const tool::ProcessRequest request = frame_request(histogram, config, dmax_calibration, dmax_config, xtalk);
    // picture_of needs somewhere to write the offline status, but only the SVG text is returned
    // here; histogram_picture_data reports the status under `offline_status`.
    int8_t status = 0;
    return tool::histogram_svg(picture_of(lib, request, shown, truth, &status), count_scale);
}

}  // namespace

void bind_pictures(py::module_ &m)
{
    // The py::arg names are matched to the C++ parameters by position, so both lists must keep the
    // same order. `shown` and `truth` have no default: callers pass None explicitly for the
    // offline results or an unknown truth.
    m.def("histogram_picture", &histogram_picture_data, py::arg("library"), py::arg("histogram"), py::arg("config"),
          py::arg("dmax_calibration"), py::arg("dmax_config"), py::arg("xtalk"), py::arg("shown"), py::arg("truth"),
          "What the tool's histogram picture of one frame shows: the working histogram, ambient, thresholds, "
          "zero distance, the targets of `shown` (or of the offline call) with their windows and key lines, "
          "the truth, and the count axis of each scale.");
    m.def("histogram_svg", &histogram_picture_svg, py::arg("library"), py::arg("histogram"), py::arg("config"),
          py::arg("dmax_calibration"), py::arg("dmax_config"), py::arg("xtalk"), py::arg("shown"), py::arg("truth"),
          py::arg("scale"), "The tool's SVG histogram picture of one frame.");
}

}  // namespace tarnek::python
