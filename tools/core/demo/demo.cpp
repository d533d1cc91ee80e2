// The demo run: crosstalk calibration, then every scene frame by frame with each generation, then the
// ambient-DMAX and dual-reflectance processes, all through the service.
#include "tools/core/demo/demo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/core/scene/calibration_inputs.h"
#include "tools/core/scene/defaults.h"
#include "tools/core/wire/record_bytes.h"
#include "tools/core/driver/service_channel.h"
#include "tools/core/common/strprintf.h"
#include "tools/core/process/result_text.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/wire/datagram_json.h"

namespace tarnek::tool {
namespace {

constexpr double kCalibrationAmbient = 100.0;  // the crosstalk measurement is taken in the dark
constexpr double kCoverGlassXtalk = 2000.0;    // crosstalk events over the pulse in every scene


// Writes each datagram of the run as one JSON line: context, decoded datagram and raw bytes.
class Recorder {
public:
    explicit Recorder(OutputFile *out) : out_(out) {}

    void write(unsigned exchange, Direction direction, const json &context, const Bytes &datagram)
    {
        if (out_ == nullptr) {
            return;
        }
        json line = {{"seq", seq_++}, {"exchange", exchange}};
        line["direction"] = direction == Direction::Request ? "request" : "reply";
        for (auto it = context.begin(); it != context.end(); ++it) {
            line[it.key()] = it.value();
        }
        line["datagram"] = decode_datagram(datagram, direction);
        line["bytes"] = to_hex(datagram.data(), datagram.size());
        out_->write(line.dump() + "\n");
    }

private:
    OutputFile *out_;
    unsigned seq_ = 0;
};

// The exchanges of the run, with their recording and timing.
class Exchanger {
public:
    Exchanger(ServiceChannel &channel, Recorder &recorder) : channel_(channel), recorder_(recorder) {}

    Bytes exchange(const Bytes &request, const json &context, double *seconds)
    {
        recorder_.write(count_, Direction::Request, context, request);
        const auto t0 = std::chrono::steady_clock::now();
        Bytes reply = channel_.exchange(request);
        const auto t1 = std::chrono::steady_clock::now();
        *seconds += std::chrono::duration<double>(t1 - t0).count();
        recorder_.write(count_, Direction::Reply, context, reply);
        ++count_;
        return reply;
    }

    unsigned count() const { return count_; }

private:
    ServiceChannel &channel_;
    Recorder &recorder_;
    unsigned count_ = 0;
};

template <typename T>
T reply_record(const Bytes &reply, size_t offset)
{
    T record;
    std::memset(static_cast<void *>(&record), 0, sizeof record);
    if (reply.size() >= offset + sizeof record) {
        std::memcpy(static_cast<void *>(&record), reply.data() + offset, sizeof record);
    }
    return record;
}

void check_ok(const Bytes &reply, const char *what)
{
    if (reply_status(reply) != kStatusOk) {
        throw ToolError(std::string(what) + ": the service answered " + status_name(reply_status(reply)));
    }
}

// Crosstalk calibration on a synthetic measurement: the shape and plane that later requests carry.
TARNEK_xtalk_argument calibrate(const DriverLibrary &lib, Exchanger &ex, uint64_t seed, std::ostream &out,
                                TARNEK_xtalk_plane_model *plane)
{
    Scene dark;
    dark.ambient = kCalibrationAmbient;
    dark.xtalk = kCoverGlassXtalk;
    dark.seed = seed;
    RequestArguments args;
    args.records["calibration_input"] = bytes_of(make_xtalk_calibration_input(lib, dark));
    double seconds = 0;
    const Bytes reply =
        ex.exchange(build_request(*find_process(TARNEK_IPP_PROC_XTALK_CALIBRATION), args),
                    {{"label", "crosstalk calibration"}}, &seconds);
    check_ok(reply, "crosstalk calibration");
    TARNEK_xtalk_argument xtalk;
    std::memset(&xtalk, 0, sizeof xtalk);
    xtalk.shape = reply_record<TARNEK_xtalk_bin_data>(reply, TARNEK_IPP_REPLY_XTALK_SHAPE_OFFSET);
    *plane = reply_record<TARNEK_xtalk_plane_model>(reply, TARNEK_IPP_REPLY_XTALK_PLANE_OFFSET);
    std::string shape;
    for (unsigned i = 0; i < TARNEK_SHAPE_BINS; ++i) {
        shape += " " + std::to_string(xtalk.shape.bin_data[i]);
    }
    out << strprintf("crosstalk calibration: plane offset %u, gradients %d %d; shape (1/1024):%s\n",
                     plane->plane_offset, plane->x_gradient, plane->y_gradient, shape.c_str())
        << std::flush;
    return xtalk;
}

std::string frame_line(const std::vector<TargetTruth> &truth, const TARNEK_range_results &r, uint8_t generation)
{
    std::string line = "true";
    for (size_t i = 0; i < truth.size(); ++i) {
        line += strprintf("%s %.0f", i == 0 ? "" : ",", truth[i].target.distance_mm);
    }
    line += truth.empty() ? " none |" : " mm |";
    const unsigned count = std::min<unsigned>(r.entry_count, TARNEK_MAX_ENTRIES);
    for (unsigned i = 0; i < count; ++i) {
        const TARNEK_range_data &e = r.entries[i];
        line += strprintf("%s %d mm sigma %u st %u", i == 0 ? "" : ";", e.peak_range_mm, e.sigma, e.range_status);
    }
    if (count == 0) {
        line += " no target";
    }
    if (generation != 2) {
        line += strprintf(" | DMAX %d %d %d %d %d", r.ambient_dmax[0], r.ambient_dmax[1], r.ambient_dmax[2],
                          r.ambient_dmax[3], r.ambient_dmax[4]);
    }
    return line;
}

// Each line of `text` indented by two blanks and ended.
std::string indented(const std::string &text)
{
    std::string out = "  ";
    for (char c : text) {
        out += c;
        if (c == '\n') {
            out += "  ";
        }
    }
    return out + "\n";
}

// What the frame lines hold, said once before them.
std::string frame_legend()
{
    const TARNEK_dmax_config dmax = default_dmax_config();
    std::string reflectances;
    for (unsigned i = 0; i < TARNEK_DMAX_REFLECTANCES; ++i) {
        reflectances += (i == 0 ? "" : i + 1 == TARNEK_DMAX_REFLECTANCES ? " and " : ", ") +
                        std::to_string(dmax.dmax_reflectance[i]);
    }
    return "frame lines: [request/requests] generation scene frame/frames  true distances | per reported target: "
           "range, sigma, st (range status) | DMAX\n" +
           indented(range_status_legend()) +
           "  DMAX: ambient DMAX in mm for " + reflectances + " % targets (generations 3 and 4)\n";
}

json truth_json(const std::vector<TargetTruth> &truth)
{
    json out = json::array();
    for (const TargetTruth &t : truth) {
        out.push_back({{"distance_mm", t.target.distance_mm}, {"reflectance", t.target.reflectance},
                       {"phase", t.phase}});
    }
    return out;
}

}  // namespace

void validate_demo(const DemoOptions &o)
{
    if (o.frames == 0 || o.frames > kMaxDemoFrames) {
        throw UsageError("--frames: " + std::to_string(o.frames) + " is out of range (1 to " +
                         std::to_string(kMaxDemoFrames) + ")");
    }
    if (o.generations.empty()) {
        throw UsageError("--generation: name at least one of 2, 3, 4");
    }
    for (unsigned g : o.generations) {
        if (g < 2 || g > 4) {
            throw UsageError("--generation: " + std::to_string(g) + " is out of range (2 to 4)");
        }
    }
    for (const std::string &s : o.scenes) {
        demo_scene(s, 0, 1, 0);
    }
}

namespace {

// Process 3 and process 4 once each, on scenes of the run.
void other_processes(const DriverLibrary &lib, Exchanger &ex, uint64_t seed, std::ostream &out)
{
    const Scene bright = demo_scene("bright-ambient", 0, 1, seed);
    const TARNEK_histogram_bin_data hist = synthesise(lib, bright).histogram;
    for (uint16_t reflectance : {17, 50}) {
        RequestArguments args;
        args.scalars["target_reflectance"] = reflectance;
        args.records["dmax_calibration"] = bytes_of(default_dmax_calibration());
        args.records["dmax_config"] = bytes_of(default_dmax_config());
        args.records["histogram"] = bytes_of(hist);
        double seconds = 0;
        const Bytes reply = ex.exchange(build_request(*find_process(TARNEK_IPP_PROC_AMBIENT_DMAX), args),
                                        {{"label", "ambient DMAX"}, {"scene", "bright-ambient"}}, &seconds);
        check_ok(reply, "ambient DMAX");
        out << strprintf("ambient DMAX, %u %% target, ambient %d per bin: %d mm\n", reflectance, hist.ambient_per_bin,
                         static_cast<int>(load_scalar(Kind::I16, reply.data() + TARNEK_IPP_REPLY_AMBIENT_DMAX_OFFSET)))
            << std::flush;
    }
    Scene pair;
    pair.targets = {{1000.0, 50.0}};
    pair.xtalk = kCoverGlassXtalk;
    pair.seed = seed;
    RequestArguments args;
    args.records["histograms"] = bytes_of(make_dual_reflectance_histograms(lib, pair, 88.0, 17.0));
    args.scalars["subtract_direction"] = 1;
    double seconds = 0;
    const Bytes reply =
        ex.exchange(build_request(*find_process(TARNEK_IPP_PROC_DUAL_REFLECTANCE_XTALK), args),
                    {{"label", "dual-reflectance samples"}}, &seconds);
    check_ok(reply, "dual-reflectance samples");
    out << strprintf("dual-reflectance samples (88 %% minus 17 %% at 1000 mm): %s, %zu-byte reply\n",
                     status_name(reply_status(reply)).c_str(), reply.size())
        << std::flush;
}

}  // namespace

const std::vector<std::string> &demo_scene_names()
{
    static const std::vector<std::string> names{"near-to-far", "two-targets", "bright-ambient", "dark-target",
                                                "no-target", "near"};
    return names;
}

Scene demo_scene(const std::string &name, unsigned frame, unsigned frames, uint64_t seed)
{
    Scene s;
    s.xtalk = kCoverGlassXtalk;
    s.seed = seed * 1000003u + frame;
    const double f = frames > 1 ? static_cast<double>(frame) / (frames - 1) : 0.0;
    if (name == "near-to-far") {
        s.targets = {{200.0 + f * 5800.0, 50.0}};
    } else if (name == "two-targets") {
        s.targets = {{1000.0, 20.0}, {5500.0, 90.0}};
    } else if (name == "bright-ambient") {
        s.targets = {{1500.0, 50.0}};
        s.ambient = 20000.0;
    } else if (name == "dark-target") {
        s.targets = {{1500.0, 5.0}};
    } else if (name == "no-target") {
        s.targets.clear();
    } else if (name == "near") {
        s.targets = {{800.0, 50.0}};
    } else {
        std::string names;
        for (const std::string &n : demo_scene_names()) {
            names += (names.empty() ? "" : ", ") + n;
        }
        throw UsageError("unknown scene '" + name + "' (scenes: " + names + ")");
    }
    return s;
}

DemoSummary run_demo(const DriverLibrary &lib, const DemoOptions &o, std::ostream &out, OutputFile *record)
{
    validate_demo(o);
    const std::vector<std::string> scenes =
        o.scenes.empty() ? std::vector<std::string>(demo_scene_names().begin(), demo_scene_names().end() - 1)
                         : o.scenes;
    Recorder recorder(record);
    ServiceChannel channel(lib);
    recorder.write(0, Direction::Reply, {{"label", "ping"}}, channel.ping());
    out << strprintf("service up: %s, ping of %zu bytes\n", lib.path().c_str(), channel.ping().size()) << std::flush;
    Exchanger ex(channel, recorder);
    TARNEK_xtalk_plane_model plane;
    TARNEK_xtalk_argument xtalk = calibrate(lib, ex, o.seed, out, &plane);

    out << frame_legend() << std::flush;
    DemoSummary summary;
    SummaryAccumulator totals;
    std::vector<double> seconds(o.generations.size(), 0.0);
    const auto start = std::chrono::steady_clock::now();
    const unsigned total = static_cast<unsigned>(o.generations.size() * scenes.size()) * o.frames;
    unsigned done = 0;
    for (size_t gi = 0; gi < o.generations.size(); ++gi) {
        const unsigned g = o.generations[gi];
        for (const std::string &name : scenes) {
            for (unsigned frame = 0; frame < o.frames; ++frame) {
                const Scene scene = demo_scene(name, frame, o.frames, o.seed);
                const SynthesisedScene synth = synthesise(lib, scene);
                TARNEK_post_process_config config = default_post_process_config(static_cast<uint8_t>(g));
                config.xtalk_compensation_enable = 1;
                config.xtalk_plane_offset = plane.plane_offset;
                config.xtalk_plane_x_gradient = plane.x_gradient;
                config.xtalk_plane_y_gradient = plane.y_gradient;
                RequestArguments args;
                args.records["dmax_calibration"] = bytes_of(default_dmax_calibration());
                args.records["dmax_config"] = bytes_of(default_dmax_config());
                args.records["config"] = bytes_of(config);
                args.records["histogram"] = bytes_of(synth.histogram);
                args.records["xtalk"] = bytes_of(xtalk);
                RequestHeader header;
                header.sequence = done;
                const json context = {{"label", "frame"}, {"scene", name}, {"generation", g}, {"frame", frame},
                                      {"truth", truth_json(synth.truth)}};
                const Bytes reply = ex.exchange(build_request(*find_process(TARNEK_IPP_PROC_HIST_PROCESS), args, header),
                                                context, &seconds[gi]);
                ++done;
                std::string line;
                if (reply_status(reply) == kStatusOk) {
                    const auto results =
                        reply_record<TARNEK_range_results>(reply, TARNEK_IPP_REPLY_RANGE_RESULTS_OFFSET);
                    const FrameScore s = score_frame(synth.truth, results);
                    totals.add(g, &s);
                    line = frame_line(synth.truth, results, static_cast<uint8_t>(g));
                } else {
                    totals.add(g, nullptr, static_cast<unsigned>(synth.truth.size()));
                    line = "reply " + status_name(reply_status(reply));
                }
                out << strprintf("[%3u/%u] gen %u %-14s %2u/%u  ", done, total, g, name.c_str(), frame + 1, o.frames)
                    << line << std::endl;
            }
        }
    }
    summary.generations = totals.summaries();
    for (GenerationSummary &gs : summary.generations) {
        for (size_t gi = 0; gi < o.generations.size(); ++gi) {
            if (o.generations[gi] == gs.generation && seconds[gi] > 0) {
                gs.requests_per_second = gs.frames / seconds[gi];
            }
        }
    }
    other_processes(lib, ex, o.seed, out);
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    summary.requests = ex.count();

    out << "\nsummary (a target is detected when a reported range lies within 200 mm + 5 % of its distance)\n";
    out << strprintf("%-10s %7s %9s %9s %8s %14s %13s %12s\n", "generation", "frames", "targets", "detected",
                     "false", "mean error mm", "max error mm", "requests/s");
    for (const GenerationSummary &gs : summary.generations) {
        out << strprintf("%-10u %7u %9u %8.0f%% %8u %14.1f %13.0f %12.0f\n", gs.generation, gs.frames,
                         gs.true_targets, gs.true_targets ? 100.0 * gs.detected / gs.true_targets : 0.0,
                         gs.false_targets, gs.mean_error_mm, gs.max_error_mm, gs.requests_per_second);
    }
    out << strprintf("%u requests in %.3f s\n", summary.requests, summary.seconds) << std::flush;
    return summary;
}

json summary_to_json(const DemoSummary &summary)
{
    json gens = json::array();
    for (const GenerationSummary &g : summary.generations) {
        gens.push_back({{"generation", g.generation},
                        {"frames", g.frames},
                        {"true_targets", g.true_targets},
                        {"detected", g.detected},
                        {"false_targets", g.false_targets},
                        {"mean_error_mm", g.mean_error_mm},
                        {"max_error_mm", g.max_error_mm},
                        {"requests_per_second", g.requests_per_second}});
    }
    return {{"generations", gens}, {"requests", summary.requests}, {"seconds", summary.seconds}};
}

}  // namespace tarnek::tool
