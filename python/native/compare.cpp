// The core's comparison from Python: a recording or capture, or frames of records, through two sides, with
// what `tarnek compare` writes of it (its JSON and its text) and the gate of --fail-if-worse.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>

#include "bindings.h"
#include "tools/core/capture/frame_source.h"
#include "tools/core/common/json.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/compare/comparison.h"
#include "tools/core/compare/comparison_text.h"
#include "tools/core/compare/tolerances.h"
#include "tools/core/files/input_file.h"
#include "tools/core/process/requests.h"
#include "tools/core/wire/request_arguments.h"

namespace tarnek::python {
namespace {

using tool::Bytes;
using tool::DriverLibrary;
using tool::FrameExchange;
using tool::json;

// Frames already in memory, as a frame source gives those of a file.
class HeldFrames : public tool::FrameSource {
public:
    HeldFrames(std::string name, std::vector<FrameExchange> frames) : name_(std::move(name)), frames_(std::move(frames)) {}
    bool next(FrameExchange &frame) override
    {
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

// A side's overrides: the caller's object (as JSON text), then its RECORD.FIELD=VALUE words over it.
json side_overrides(const std::string &base_text, const std::vector<std::string> &words)
{
    json base = tool::parse_json(base_text, "overrides");
    if (!base.is_object()) {
        throw tool::UsageError("overrides: a JSON object of records and fields, e.g. {\"config\": {\"max_sigma\": 120}}");
    }
    return tool::overrides_of(words, base);
}

// One side as `tarnek compare` names it.
struct SideSpec {
    const DriverLibrary *lib;
    std::string overrides;
    std::vector<std::string> words;
};

// The comparison of the frames, as `tarnek compare --json` writes it (with "worse" where a gate is given,
// empty otherwise), its text as it prints it, what is worse, and the source's notes and unread parts.
py::dict compared(tool::FrameSource &frames, const SideSpec &sa, const SideSpec &sb, std::size_t max_listed,
                  const std::optional<std::string> &tolerances_text)
{
    const std::optional<tool::Tolerances> tolerances =
        tolerances_text ? std::optional<tool::Tolerances>(tool::parse_tolerances(*tolerances_text)) : std::nullopt;
    const json over_a = side_overrides(sa.overrides, sa.words);
    const json over_b = side_overrides(sb.overrides, sb.words);
    const bool builds_differ = sa.lib != sb.lib;
    const tool::CompareSide a{sa.lib, over_a, tool::side_name(*sa.lib, builds_differ, over_a)};
    const tool::CompareSide b{sb.lib, over_b, tool::side_name(*sb.lib, builds_differ, over_b)};
    tool::Comparison c;
    {
        py::gil_scoped_release unlocked;
        c = tool::compare_frames(frames, a, b, max_listed);
    }
    if (c.frames == 0) {
        throw tool::ToolError(c.unread.empty() ? frames.name() + ": no histogram-processing frame to compare" : c.unread);
    }
    const std::vector<std::string> worse = tolerances ? tool::worse_than(c, *tolerances) : std::vector<std::string>{};
    json document = tool::comparison_json(frames.name(), c, a, b);
    document["worse"] = worse;
    std::string text = tool::comparison_text(frames.name(), c, a, b);
    if (tolerances_text) {
        text += tool::gate_text(*tolerances_text, worse);
    }
    py::dict out;
    out["document"] = document.dump();
    out["text"] = text;
    out["worse"] = worse;
    out["notes"] = c.notes;
    out["unread"] = c.unread;
    return out;
}

py::dict compare_file(const SideSpec &a, const SideSpec &b, const std::string &path, std::size_t max_listed,
                      const std::optional<std::string> &tolerances)
{
    std::unique_ptr<tool::InputFile> file;
    std::unique_ptr<tool::FrameSource> frames;
    {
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
    const auto sizes = std::vector<std::pair<const char *, std::size_t>>{
        {"histogram", sizeof(TARNEK_histogram_bin_data)}, {"config", sizeof(TARNEK_post_process_config)},
        {"dmax_calibration", sizeof(TARNEK_dmax_calibration_data)}, {"dmax_config", sizeof(TARNEK_dmax_config)},
        {"xtalk", sizeof(TARNEK_xtalk_argument)}};
    std::vector<std::string> columns;
    for (const auto &[record, size] : sizes) {
        columns.push_back(record_buffer(records[record].cast<py::buffer>(), size, count, record));
    }
    const auto numbers = scene_frame.unchecked<1>();
    const auto known = truth_known.unchecked<1>();
    if (scene.size() != count || static_cast<std::size_t>(numbers.shape(0)) != count ||
        static_cast<std::size_t>(known.shape(0)) != count) {
        throw py::value_error("frames: the columns differ in length from the records");
    }
    const auto truth = truth_per_frame(count, truth_frame, truth_distance, truth_reflectance, truth_phase);
    std::vector<FrameExchange> frames(count);
    for (std::size_t i = 0; i < count; ++i) {
        tool::RequestArguments args;
        for (std::size_t r = 0; r < sizes.size(); ++r) {
            const char *at = columns[r].data() + i * sizes[r].second;
            args.records[sizes[r].first] = Bytes(at, at + sizes[r].second);
        }
        FrameExchange &f = frames[i];
        f.request = tool::build_request(hist, args);
        f.scene = scene[i];
        f.frame = numbers(i);
        f.truth_known = known(i) != 0;
        f.truth = truth[i];
        f.origin = name + " frame " + std::to_string(i);
    }
    HeldFrames source(name, std::move(frames));
    return compared(source, a, b, max_listed, tolerances);
}

}  // namespace

void bind_compare(py::module_ &m)
{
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
    m.def("parse_tolerances", [](const std::string &text) { tool::parse_tolerances(text); }, py::arg("text"),
          "Refuses tolerances that --fail-if-worse refuses (ValueError).");
}

}  // namespace tarnek::python
