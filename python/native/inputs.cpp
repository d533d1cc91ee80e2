// The frames of any input the tool reads, through the core's own readers: a capture or recording by its
// frame source (pairing and the field-data rules included), a request or a datagram as one frame; and the
// report's totals of frames read.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "bindings.h"
#include "tools/core/analysis/scoring.h"
#include "tools/core/capture/datagram_stream.h"
#include "tools/core/capture/frame_source.h"
#include "tools/core/capture/input_content.h"
#include "tools/core/capture/input_kind.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/files/input_file.h"
#include "tools/core/process/requests.h"
#include "tools/core/report/page_totals.h"
#include "tools/core/wire/datagram_file.h"
#include "tools/core/wire/record_bytes.h"
#include "tools/core/wire/request_arguments.h"

namespace tarnek::python {
namespace {

using tool::Bytes;
using tool::DriverLibrary;
using tool::FrameExchange;

// Frames that could not be read are named up to this many, then counted.
constexpr std::size_t kNamedSkips = 10;

// The frames read by one call, column by column: records end to end, one value per frame, and the true
// targets of every frame in one table (the frame each belongs to, its distance, reflectance and phase).
struct FrameColumns {
    std::string histograms, config, dmax_calibration, dmax_config, xtalk, results;
    std::vector<int32_t> reply_status;  // -1: no reply, or one too short for a status
    std::vector<uint8_t> results_known;
    std::vector<int64_t> scene_frame;
    std::vector<uint64_t> capture_frame;
    std::vector<double> time;           // seconds; NaN where the input gives none
    std::vector<std::string> scene, origin;
    std::vector<uint8_t> truth_known;
    std::vector<int64_t> truth_frame;
    std::vector<double> truth_distance, truth_reflectance, truth_signal;
    std::vector<uint16_t> truth_phase;
    std::size_t count = 0;
};

void append_truth(FrameColumns &c, const std::vector<tool::TargetTruth> &truth)
{
    for (const tool::TargetTruth &t : truth) {
        c.truth_frame.push_back(static_cast<int64_t>(c.count));
        c.truth_distance.push_back(t.target.distance_mm);
        c.truth_reflectance.push_back(t.target.reflectance);
        c.truth_phase.push_back(t.phase);
        c.truth_signal.push_back(t.signal_events);
    }
}

// One frame's request records, and the service's results where its reply carries them.
void append_frame(FrameColumns &c, const tool::RequestArguments &args, const FrameExchange &f, bool has_reply)
{
    const auto &r = args.records;
    append_record(c.histograms, tool::record_of<TARNEK_histogram_bin_data>(r.at("histogram")));
    append_record(c.config, tool::record_of<TARNEK_post_process_config>(r.at("config")));
    append_record(c.dmax_calibration, tool::record_of<TARNEK_dmax_calibration_data>(r.at("dmax_calibration")));
    append_record(c.dmax_config, tool::record_of<TARNEK_dmax_config>(r.at("dmax_config")));
    append_record(c.xtalk, tool::record_of<TARNEK_xtalk_argument>(r.at("xtalk")));
    const tool::OutputSpec &out = tool::find_process(protocol::IPP_PROC_HIST_PROCESS)->outputs.front();
    const bool status_known = has_reply && f.reply.size() >= TARNEK_IPP_SLOT_TABLE_OFFSET;
    const uint16_t status = status_known ? tool::reply_status(f.reply) : 0;
    const bool results_known = status_known && status == protocol::IPP_STATUS_OK &&
                               f.reply.size() >= out.offset + sizeof(TARNEK_range_results);
    TARNEK_range_results results;
    std::memset(&results, 0, sizeof results);
    if (results_known) {
        std::memcpy(&results, f.reply.data() + out.offset, sizeof results);
    }
    append_record(c.results, results);
    c.reply_status.push_back(status_known ? status : -1);
    c.results_known.push_back(results_known ? 1 : 0);
    c.scene_frame.push_back(f.frame);
    c.capture_frame.push_back(f.capture_frame);
    c.time.push_back(f.has_time ? f.time_seconds() : std::nan(""));
    c.scene.push_back(f.scene);
    c.origin.push_back(f.origin);
    c.truth_known.push_back(f.truth_known ? 1 : 0);
    append_truth(c, f.truth);
    ++c.count;
}

template <typename T>
py::array_t<T> array_of(const std::vector<T> &values)
{
    return py::array_t<T>(static_cast<py::ssize_t>(values.size()), values.data());
}

py::dict columns_dict(const FrameColumns &c)
{
    py::dict d;
    d["count"] = c.count;
    for (const auto &[name, bytes] : {std::pair<const char *, const std::string *>{"histograms", &c.histograms},
                                      {"config", &c.config},
                                      {"dmax_calibration", &c.dmax_calibration},
                                      {"dmax_config", &c.dmax_config},
                                      {"xtalk", &c.xtalk},
                                      {"results", &c.results}}) {
        d[name] = py::bytes(*bytes);
    }
    d["reply_status"] = array_of(c.reply_status);
    d["results_known"] = array_of(c.results_known);
    d["scene_frame"] = array_of(c.scene_frame);
    d["capture_frame"] = array_of(c.capture_frame);
    d["time"] = array_of(c.time);
    d["scene"] = py::cast(c.scene);
    d["origin"] = py::cast(c.origin);
    d["truth_known"] = array_of(c.truth_known);
    d["truth_frame"] = array_of(c.truth_frame);
    d["truth_distance"] = array_of(c.truth_distance);
    d["truth_reflectance"] = array_of(c.truth_reflectance);
    d["truth_phase"] = array_of(c.truth_phase);
    d["truth_signal"] = array_of(c.truth_signal);
    return d;
}

// The frames of one input, read a chunk at a time. A capture or recording is read by the core's frame
// source of its kind, which pairs requests with replies and passes over what it cannot read, naming it;
// a request document or a single request datagram is one frame without a reply.
class FrameReader {
public:
    FrameReader(const DriverLibrary &lib, const std::string &path, unsigned generation)
        : lib_(lib), file_(path, "capture, recording, request or datagram"), generation_(generation)
    {
        const tool::InputKind kind = tool::classify_input(file_);
        content_ = tool::input_content(file_, kind).words;
        if (tool::is_datagram_stream(kind)) {
            source_ = tool::frames_of(file_, kind);
        } else {
            single_ = read_single(kind);
        }
    }

    // Up to `most` more frames; none at the end of the input.
    FrameColumns read(std::size_t most)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        FrameColumns c;
        if (single_) {
            append_frame(c, single_->request.args, single_frame(), false);
            single_.reset();
            return c;
        }
        FrameExchange f;
        while (source_ && !ended_ && c.count < most && next(f)) {
            take(c, f);
        }
        return c;
    }

    const std::string &name() const { return file_.name(); }
    const std::string &content() const { return content_; }
    std::string left_out() const
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return source_ ? source_->left_out() : "";
    }
    // What could not be read: the source's own account, then where reading stopped, if it did.
    std::string unread() const
    {
        std::lock_guard<std::mutex> hold(mutex_);
        const std::string own = source_ ? source_->unread() : "";
        return stopped_.empty() ? own : own.empty() ? stopped_ : own + "; " + stopped_;
    }
    // Exchanges of the other processes (calibrations, DMAX requests), passed over as the report does.
    uint64_t other_requests() const
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return other_requests_;
    }
    std::string notes() const
    {
        std::lock_guard<std::mutex> hold(mutex_);
        std::string out = source_ ? source_->notes() : "";
        const auto add = [&out](const std::string &more) { out += (out.empty() ? "" : "; ") + more; };
        if (skipped_ != 0) {
            std::string named;
            for (const std::string &s : skipped_named_) {
                named += (named.empty() ? "" : "; ") + s;
            }
            add(std::to_string(skipped_) + " histogram-processing requests whose records could not be read (" +
                named + (skipped_ > skipped_named_.size() ? "; ..." : "") + ")");
        }
        return out;
    }

private:
    // A frame source names what it cannot read and goes on; an error it throws ends the input there (a
    // capture whose record header is damaged has nothing readable after it), and is kept to be named
    // beside what was read.
    bool next(FrameExchange &f)
    {
        try {
            return source_->next(f);
        } catch (const tool::ToolError &e) {
            stopped_ = std::string(e.what()) + "; nothing after it was read";
            ended_ = true;
            return false;
        }
    }

    void take(FrameColumns &c, const FrameExchange &f)
    {
        if (f.request.size() < TARNEK_IPP_SLOT_TABLE_OFFSET ||
            tool::process_no_of(f.request) != protocol::IPP_PROC_HIST_PROCESS) {
            ++other_requests_;
            return;
        }
        try {
            const auto args = tool::request_arguments(*tool::find_process(protocol::IPP_PROC_HIST_PROCESS), f.request);
            append_frame(c, args, f, true);
        } catch (const tool::ToolError &e) {
            if (skipped_++ < kNamedSkips) {
                skipped_named_.push_back(f.origin + ": " + e.what());
            }
        }
    }

    // A request document (`process --template 1`, `scene --as request`, a decoded request datagram, `scene
    // --as histogram` ranged in `generation`) or a process-1 request datagram's bytes or hex.
    tool::DocumentRequest read_single(tool::InputKind kind)
    {
        using tool::Content;
        const tool::InputContent content = tool::input_content(file_, kind);
        tool::refuse_content(file_, content,
                             {Content::Request, Content::Datagram, Content::Histogram, Content::JsonDocument,
                              Content::DatagramBytes, Content::DatagramHex},
                             "a capture, recording, request or request datagram");
        if (content.content == Content::DatagramBytes || content.content == Content::DatagramHex) {
            return request_of_datagram(tool::read_datagram(file_));
        }
        const tool::json doc = tool::parse_json(tool::read_json_text(file_), file_.name());
        return tool::hist_request_of_document(lib_, doc, static_cast<uint8_t>(generation_), file_.name());
    }

    tool::DocumentRequest request_of_datagram(const Bytes &datagram)
    {
        tool::CapturedDatagram d;
        d.datagram = datagram;
        d.wire_length = static_cast<uint32_t>(datagram.size());
        if (tool::direction_of(d) != tool::CaptureDirection::FromKernel) {
            throw tool::ToolError(file_.name() + " holds a reply datagram, which carries no histogram to range");
        }
        tool::require_datagram_length(datagram, TARNEK_IPP_SLOT_TABLE_OFFSET, "the ipp_header");
        if (tool::process_no_of(datagram) != protocol::IPP_PROC_HIST_PROCESS) {
            throw tool::ToolError(file_.name() + " holds a request for process " +
                                  std::to_string(tool::process_no_of(datagram)) +
                                  "; only process-1 requests carry a histogram to range");
        }
        tool::DocumentRequest out;
        out.request.process_info = tool::find_process(protocol::IPP_PROC_HIST_PROCESS);
        out.request.args = tool::request_arguments(*out.request.process_info, datagram);
        return out;
    }

    FrameExchange single_frame() const
    {
        FrameExchange f;
        f.origin = file_.name();
        f.truth_known = single_->truth_known;
        f.truth = single_->truth;
        return f;
    }

    const DriverLibrary &lib_;
    mutable std::mutex mutex_;  // a reader is read by one thread at a time, without the interpreter's lock
    tool::InputFile file_;
    unsigned generation_;
    std::string content_;
    std::unique_ptr<tool::FrameSource> source_;
    std::optional<tool::DocumentRequest> single_;
    bool ended_ = false;
    std::string stopped_;
    uint64_t other_requests_ = 0;
    uint64_t skipped_ = 0;
    std::vector<std::string> skipped_named_;
};

py::dict read_chunk(FrameReader &reader, std::size_t most)
{
    FrameColumns c;
    {
        py::gil_scoped_release unlocked;
        c = reader.read(most);
    }
    return columns_dict(c);
}

py::dict summary_dict(const tool::GenerationSummary &s)
{
    py::dict d;
    d["generation"] = s.generation;
    d["frames"] = s.frames;
    d["scored_frames"] = s.scored_frames;
    d["true_targets"] = s.true_targets;
    d["detected"] = s.detected;
    d["missed"] = s.misses();
    d["biased_misses"] = s.biased_misses;
    d["false_targets"] = s.false_targets;
    d["mean_error_mm"] = s.mean_error_mm;
    d["max_error_mm"] = s.max_error_mm;
    d["assigned"] = s.assigned;
    d["bias_mm"] = s.bias_mm;
    d["spread_mm"] = s.spread_mm;
    return d;
}

py::list summaries_list(const tool::SummaryAccumulator &totals)
{
    py::list out;
    for (const tool::GenerationSummary &s : totals.summaries()) {
        out.append(summary_dict(s));
    }
    return out;
}

// The report's totals of frames already read: per generation and per scene the frames, true targets,
// detections, misses, false targets and errors, the aggregate sweep of reported against true range, the
// frames the offline call does not reproduce and the error replies, counted as the report counts them.
py::dict frame_totals(const py::buffer &results_buffer, const py::array_t<uint8_t> &generation,
                      const py::array_t<uint8_t> &reply_ok, const py::array_t<uint8_t> &agrees,
                      const std::vector<std::string> &scene, const py::array_t<uint8_t> &truth_known,
                      const py::array_t<int64_t> &truth_frame, const py::array_t<double> &truth_distance,
                      const py::array_t<double> &truth_reflectance, const py::array_t<uint16_t> &truth_phase)
{
    const std::size_t count = scene.size();
    const std::string results = record_buffer(results_buffer, sizeof(TARNEK_range_results), count, "results");
    const auto gen = generation.unchecked<1>();
    const auto ok = reply_ok.unchecked<1>();
    const auto same = agrees.unchecked<1>();
    const auto known = truth_known.unchecked<1>();
    for (py::ssize_t n : {gen.shape(0), ok.shape(0), same.shape(0), known.shape(0)}) {
        if (static_cast<std::size_t>(n) != count) {
            throw py::value_error("frame_totals: columns of " + std::to_string(n) + " for " + std::to_string(count) +
                                  " frames");
        }
    }
    const auto truth = truth_per_frame(count, truth_frame, truth_distance, truth_reflectance, truth_phase);
    auto totals = std::make_unique<tool::PageTotals>();
    for (std::size_t i = 0; i < count; ++i) {
        FrameExchange f;
        f.scene = scene[i];
        f.truth_known = known(i) != 0;
        f.truth = truth[i];
        tool::FrameAnalysis a;
        a.generation = gen(i);
        a.reply_ok = ok(i) != 0;
        a.agrees = same(i) != 0;
        std::memcpy(&a.results, results.data() + i * sizeof a.results, sizeof a.results);
        // As the report scores a frame: the reply's targets against the truth, where both are known.
        a.scored = a.reply_ok && f.truth_known;
        if (a.scored) {
            a.score = tool::score_frame(f.truth, a.results);
        }
        totals->add_scores(f, a);
    }
    py::dict out;
    out["frames"] = totals->frames;
    out["mismatches"] = totals->mismatches;
    out["error_replies"] = totals->error_replies;
    out["generations"] = summaries_list(totals->totals);
    py::dict per_scene;
    for (std::size_t s = 0; s < totals->scenes.size(); ++s) {
        per_scene[py::str(totals->scenes[s])] = summaries_list(totals->per_scene[s]);
    }
    out["scenes"] = per_scene;
    // Distances drawn as the report draws them: to a little beyond the farthest true target, 1 m at least.
    out["sweep"] = sweep_dict(totals->sweep.series(), std::max(1000.0, totals->sweep.max_true_mm() * 1.05));
    return out;
}

}  // namespace

std::vector<std::vector<tool::TargetTruth>> truth_per_frame(std::size_t count, const py::array_t<int64_t> &frame,
                                                            const py::array_t<double> &distance,
                                                            const py::array_t<double> &reflectance,
                                                            const py::array_t<uint16_t> &phase)
{
    std::vector<std::vector<tool::TargetTruth>> out(count);
    const auto f = frame.unchecked<1>();
    const auto d = distance.unchecked<1>();
    const auto r = reflectance.unchecked<1>();
    const auto p = phase.unchecked<1>();
    if (d.shape(0) != f.shape(0) || r.shape(0) != f.shape(0) || p.shape(0) != f.shape(0)) {
        throw py::value_error("truth: the columns differ in length");
    }
    for (py::ssize_t i = 0; i < f.shape(0); ++i) {
        if (f(i) < 0 || static_cast<std::size_t>(f(i)) >= count) {
            throw py::value_error("truth: frame " + std::to_string(f(i)) + " of " + std::to_string(count));
        }
        out[static_cast<std::size_t>(f(i))].push_back({{d(i), r(i)}, p(i), 0.0});
    }
    return out;
}

std::string record_buffer(const py::buffer &buffer, std::size_t size, std::size_t count, const char *what)
{
    const py::buffer_info info = buffer.request();
    const auto bytes = static_cast<std::size_t>(info.size * info.itemsize);
    if (bytes != size * count || (info.ndim > 1 && info.strides.back() != info.itemsize)) {
        throw py::value_error(std::string(what) + ": expected " + std::to_string(count) + " records of " +
                              std::to_string(size) + " bytes, got " + std::to_string(bytes) + " bytes");
    }
    // Through numpy's own copy, so that a strided view is read as its elements lie.
    const py::array contiguous = py::array::ensure(buffer, py::array::c_style);
    if (!contiguous) {
        throw py::value_error(std::string(what) + ": not an array of records");
    }
    return std::string(static_cast<const char *>(contiguous.data()), bytes);
}

void bind_inputs(py::module_ &m)
{
    py::class_<FrameReader>(m, "FrameReader")
        .def(py::init<const DriverLibrary &, const std::string &, unsigned>(), py::arg("library"), py::arg("path"),
             py::arg("generation"), py::keep_alive<1, 2>(), py::call_guard<py::gil_scoped_release>())
        .def("read", &read_chunk, py::arg("most"),
             "Up to `most` more frames as columns (records as bytes, one value per frame, the truth as a table); "
             "count 0 at the end. The interpreter's lock is released while the input is read.")
        .def_property_readonly("name", &FrameReader::name)
        .def_property_readonly("content", &FrameReader::content)
        .def_property_readonly("left_out", &FrameReader::left_out)
        .def_property_readonly("unread", &FrameReader::unread)
        .def_property_readonly("notes", &FrameReader::notes)
        .def_property_readonly("other_requests", &FrameReader::other_requests);
    m.def("frame_totals", &frame_totals, py::arg("results"), py::arg("generation"), py::arg("reply_ok"),
          py::arg("agrees"), py::arg("scene"), py::arg("truth_known"), py::arg("truth_frame"),
          py::arg("truth_distance"), py::arg("truth_reflectance"), py::arg("truth_phase"),
          "The report's totals of frames: summaries per generation and per scene, the sweep, mismatches and "
          "error replies.");
    m.def("detection_tolerance_mm", &tool::detection_tolerance_mm, py::arg("distance_mm"),
          "How close a reported range must be to a true distance to detect it: 200 mm + 5 %.");
}

}  // namespace tarnek::python
