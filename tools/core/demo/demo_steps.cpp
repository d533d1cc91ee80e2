// The demo's calibration, frames and other processes, each through the service.
#include "tools/core/demo/demo_steps.h"

#include <cstring>

#include "tools/core/demo/demo_lines.h"
#include "tools/core/scene/calibration_inputs.h"
#include "tools/core/scene/defaults.h"
#include "tools/core/scene/demo_scenes.h"
#include "tools/core/wire/record_bytes.h"
#include "tools/core/wire/request_arguments.h"

namespace tarnek::tool {
namespace {

// Where a frame stands in the run.
struct FramePlace {
    std::string scene;
    unsigned generation;
    // Counted from 0 within its scene and generation.
    unsigned frame;
    // It runs on over all scenes and generations and leaves out the calibration, so it is not the
    // recording's exchange number: the first frame has sequence 0 but is exchange 1.
    uint32_t sequence;  // frames sent before it
};

// The context of a datagram sent for `label` alone.
RecordedDatagram labelled(const char *label)
{
    RecordedDatagram d;
    d.label = label;
    return d;
}

// One frame sent and scored: its line.
std::string play_frame(const DriverLibrary &lib, DemoSession &session, const Scene &scene, const FramePlace &at,
                       const Calibration &calibration, SummaryAccumulator &totals, double *seconds)
{
    const unsigned generation = at.generation;
    // The scene does not depend on the generation, so each generation is played the same scenes,
    // frame by frame.
    const SynthesisedScene synth = synthesise(lib, scene);
    RecordedDatagram context;
    context.label = "frame";
    context.scene = at.scene;
    context.generation = static_cast<int32_t>(generation);
    context.frame = at.frame;
    // Set for every frame, so that an empty truth means a scene without targets and not an unknown
    // one.
    context.truth_known = true;
    context.truth = recorded_truth(synth.truth);
    const Bytes reply = session.exchange(frame_request(synth, generation, calibration, at.sequence), context, seconds);
    // A refused frame does not end the run, unlike a refused calibration. It goes into the totals
    // without a score but with its number of true targets, and its line shows the status instead
    // of results.
    if (reply_status(reply) != protocol::IPP_STATUS_OK) {
        totals.add(generation, nullptr, static_cast<unsigned>(synth.truth.size()));
        return "reply " + status_name(reply_status(reply));
    }
    const auto results = reply_record<TARNEK_range_results>(reply, TARNEK_IPP_REPLY_RANGE_RESULTS_OFFSET);
    const FrameScore s = score_frame(synth.truth, results);
    totals.add(generation, &s);
    return frame_line(synth.truth, results, static_cast<uint8_t>(generation));
}

}  // namespace

Calibration calibrate(const DriverLibrary &lib, DemoSession &session, uint64_t seed)
{
    RequestArguments args;
    args.records["calibration_input"] = bytes_of(make_xtalk_calibration_input(lib, calibration_scene(seed)));
    // Handed over because exchange adds its wait somewhere, then dropped: the calibration does not
    // count towards a generation's rate.
    double seconds = 0;
    const Bytes reply = session.exchange(build_request(*find_process(protocol::IPP_PROC_XTALK_CALIBRATION), args),
                                         labelled("crosstalk calibration"), &seconds);
    // This has to come before the records are read: reply_record gives zeros for a reply too
    // short, which would pass for a calibration without crosstalk.
    check_ok(reply, "crosstalk calibration");
    Calibration c;
    // The reply fills only the shape, so the rest of the crosstalk record is zeroed first;
    // clearing it later would wipe the shape.
    std::memset(&c.xtalk, 0, sizeof c.xtalk);
    c.xtalk.shape = reply_record<TARNEK_xtalk_bin_data>(reply, TARNEK_IPP_REPLY_XTALK_SHAPE_OFFSET);
    c.plane = reply_record<TARNEK_xtalk_plane_model>(reply, TARNEK_IPP_REPLY_XTALK_PLANE_OFFSET);
    return c;
}

Bytes frame_request(const SynthesisedScene &frame, unsigned generation, const Calibration &calibration,
                    uint32_t sequence)
{
    // Only frame requests set a sequence here; the demo's other requests are built without a
    // header of their own.
    RequestHeader header;
    header.sequence = sequence;
    return build_request(*find_process(protocol::IPP_PROC_HIST_PROCESS),
                         compensated_request(frame.histogram, static_cast<uint8_t>(generation), calibration).args,
                         header);
}

std::vector<GenerationSummary> play_scenes(const DriverLibrary &lib, DemoSession &session, const DemoOptions &o,
                                           const std::vector<std::string> &scenes, const Calibration &calibration,
                                           std::ostream &out)
{
    SummaryAccumulator totals;
    // One sum of waits per entry of `o.generations`, in the same order, so `gi` indexes both.
    std::vector<double> seconds(o.generations.size(), 0.0);
    // validate_demo has already held this product within 32 bits, so neither the cast nor the
    // multiplication loses anything. Three generations, two scenes and five frames give 30.
    const unsigned total = static_cast<unsigned>(o.generations.size() * scenes.size()) * o.frames;
    unsigned done = 0;
    for (size_t gi = 0; gi < o.generations.size(); ++gi) {
        const unsigned g = o.generations[gi];
        for (const std::string &name : scenes) {
            for (unsigned frame = 0; frame < o.frames; ++frame) {
                // `done` is passed before it is raised, which makes it the number of frames sent
                // earlier; after it is raised it serves as the count from 1 in the printed line.
                const FramePlace at{name, g, frame, done};
                const std::string line = play_frame(lib, session, demo_scene(name, frame, o.frames, o.seed), at,
                                                    calibration, totals, &seconds[gi]);
                ++done;
                out << frame_place(done, total, g, name, frame, o.frames) << line << std::endl;
            }
        }
    }
    std::vector<GenerationSummary> summaries = totals.summaries();
    for (GenerationSummary &gs : summaries) {
        for (size_t gi = 0; gi < o.generations.size(); ++gi) {
            // The summaries come back by generation, not by index, so each is matched to its waits
            // by number. The test for more than 0 avoids a division by zero; 120 frames in 0.5 s
            // of waiting give 240 requests per second. Synthesis and scoring are not part of that
            // time.
            if (o.generations[gi] == gs.generation && seconds[gi] > 0) {
                gs.requests_per_second = gs.frames / seconds[gi];
            }
        }
    }
    return summaries;
}

void run_ambient_dmax(const DriverLibrary &lib, DemoSession &session, uint64_t seed, std::ostream &out)
{
    const Scene bright = demo_scene("bright-ambient", 0, 1, seed);
    // Synthesised once and sent twice, so the two answers differ only by the target reflectance
    // asked for.
    const TARNEK_histogram_bin_data hist = synthesise(lib, bright).histogram;
    // Two requests, which validate_demo's allowance for requests other than frames counts on; a
    // further reflectance here means raising kDemoOtherRequests.
    for (uint16_t reflectance : {17, 50}) {
        RequestArguments args;
        args.scalars["target_reflectance"] = reflectance;
        args.records["dmax_calibration"] = bytes_of(default_dmax_calibration());
        args.records["dmax_config"] = bytes_of(default_dmax_config());
        args.records["histogram"] = bytes_of(hist);
        double seconds = 0;
        RecordedDatagram context = labelled("ambient DMAX");
        context.scene = "bright-ambient";
        const Bytes reply =
            session.exchange(build_request(*find_process(protocol::IPP_PROC_AMBIENT_DMAX), args), context, &seconds);
        check_ok(reply, "ambient DMAX");
        // The value is read as 16 unsigned bits, low byte first, and cast so that a negative one
        // keeps its sign: 0xFFFF prints as -1, not 65535.
        const auto dmax = static_cast<int16_t>(tarnek_get_le16(reply.data(), TARNEK_IPP_REPLY_AMBIENT_DMAX_OFFSET));
        out << ambient_dmax_line(reflectance, hist.ambient_per_bin, dmax) << std::flush;
    }
}

void run_dual_reflectance(const DriverLibrary &lib, DemoSession &session, uint64_t seed, std::ostream &out)
{
    Scene pair;
    pair.targets = {{1000.0, 50.0}};
    pair.xtalk = kCoverGlassXtalk;
    pair.seed = seed;
    RequestArguments args;
    // One record argument holds the histograms for both reflectances, 88 % and 17 %, made from the
    // same scene and seed.
    args.records["histograms"] = bytes_of(make_dual_reflectance_histograms(lib, pair, 88.0, 17.0));
    args.scalars["subtract_direction"] = 1;
    double seconds = 0;
    const Bytes reply = session.exchange(build_request(*find_process(protocol::IPP_PROC_DUAL_REFLECTANCE_XTALK), args),
                                         labelled("dual-reflectance samples"), &seconds);
    // A refusal throws here and ends the run, so the line below is printed only for a reply whose
    // status is ok.
    check_ok(reply, "dual-reflectance samples");
    out << dual_reflectance_line(reply) << std::flush;
}

}  // namespace tarnek::tool
