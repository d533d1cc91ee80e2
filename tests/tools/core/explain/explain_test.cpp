// The step-by-step run gives TARNEK_hist_process_data's results on the same records, and names the step
// that rejected a true target where the scene makes that step known.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/tools/frame_list.h"
#include "tests/tools/tool_test_support.h"
#include "tools/core/explain/explain.h"
#include "tools/core/explain/explain_input.h"
#include "tools/core/explain/explain_text.h"
#include "tools/core/explain/explain_verdicts.h"
#include "tools/core/pictures/explain_picture.h"
#include "tools/core/process/requests.h"
#include "tools/core/scene/defaults.h"
#include "tools/core/wire/record_bytes.h"

namespace tarnek::tool {
namespace {

using ConfigChange = std::function<void(TARNEK_post_process_config &)>;

// A request together with the targets its scene was made from; `explain_request` needs both to
// judge what became of a true target.
struct Frame {
    ProcessRequest request;
    std::vector<TargetTruth> truth;
};

const XtalkCalibration &calibration()
{
    // Worked out at the first call and kept for the rest of the process, so the hundreds of
    // compensated frames share one calibration.
    static const XtalkCalibration c = offline_xtalk_calibration(testing::library(), 1);
    return c;
}

// A request of the scene in a generation, with compensation on over the demo's calibration or off, and
// a change of its configuration.
Frame frame_of(const Scene &scene, uint8_t generation, bool compensated, const ConfigChange &change = {})
{
    // The histogram is made once and goes into either kind of request, so a compensated and an
    // uncompensated frame of one scene start from the same counts.
    const SynthesisedScene s = synthesise(testing::library(), scene);
    Frame f{compensated ? compensated_request(s.histogram, generation, calibration())
                        : scene_request(scene, s.histogram, generation),
            s.truth};
    // The request keeps its records as bytes. `record_of` gives a typed copy, so a change has no
    // effect until `bytes_of` puts it back under the same key.
    auto config = record_of<TARNEK_post_process_config>(f.request.args.records.at("config"));
    // The default `{}` is an empty std::function, which tests false; calling it would throw.
    if (change) {
        change(config);
    }
    f.request.args.records["config"] = bytes_of(config);
    return f;
}

// With the seed fixed at 1 by default, a scene with noise gives the same counts in each run of the
// tests. Cases that depend on exact margins turn the noise off instead.
Scene scene_of(std::vector<Target> targets, double ambient = 1000, double xtalk = 0, bool noise = true, uint64_t seed = 1)
{
    Scene s;
    s.targets = std::move(targets);
    s.ambient = ambient;
    s.xtalk = xtalk;
    s.noise = noise;
    s.seed = seed;
    return s;
}

TEST(Explain, TheStepsGiveTheDriversResults)
{
    // Each entry changes one group of settings away from the defaults, to lead the steps through
    // another branch. The changes are applied after the request is built for its generation, so
    // "no known generation" overrides the loop's 2, 3 or 4 with 7.
    const std::vector<std::pair<const char *, ConfigChange>> configs = {
        {"defaults", {}},
        {"largest signal first", [](TARNEK_post_process_config &c) { c.target_order = 2; }},
        {"ambient from the thresholded bins", [](TARNEK_post_process_config &c) { c.ambient_estimation_mode = 2; }},
        {"no sigma limit", [](TARNEK_post_process_config &c) { c.max_sigma = 0; }},
        {"a tight sigma limit", [](TARNEK_post_process_config &c) { c.max_sigma = 20; }},
        {"narrow phase margins", [](TARNEK_post_process_config &c) { c.min_phase_margin = 0; c.max_phase_margin = 10; }},
        {"a low threshold", [](TARNEK_post_process_config &c) { c.signal_threshold_sigma = 8; c.min_signal_threshold = 0; }},
        {"a zero-crossing step", [](TARNEK_post_process_config &c) { c.zero_crossing_min_step = 400; }},
        {"no known generation", [](TARNEK_post_process_config &c) { c.algo_generation = 7; }},
        {"a monitor that takes anything", [](TARNEK_post_process_config &c) {
             // The two ends of a signed 16-bit range, so no distance that fits one falls outside
             // the monitor's window.
             c.xtalk_monitor_min_range_mm = -32768;
             c.xtalk_monitor_max_range_mm = 32767;
         }},
    };
    // Between them the scenes cover no target, one, two and three, strong ambient light (20000
    // against 1000), crosstalk on and off, and one case without noise. The empty scene also checks
    // that no targets means no verdicts.
    const std::vector<Scene> scenes = {
        scene_of({{200, 50}}, 1000, 2000),         scene_of({{1000, 20}, {5500, 90}}, 1000, 2000),
        scene_of({{1500, 50}}, 20000, 2000),       scene_of({{1500, 5}}, 1000, 2000, true, 3),
        scene_of({}, 1000, 2000),                  scene_of({{700, 80}, {2500, 60}, {4200, 40}}, 300, 0),
        scene_of({{3000, 17}}, 100, 2000, false),  scene_of({{9000, 88}}, 1000, 2000),
    };
    unsigned checked = 0;
    for (const auto &config : configs) {
        for (size_t s = 0; s < scenes.size(); ++s) {
            for (uint8_t g : {2, 3, 4}) {
                for (bool compensated : {false, true}) {
                    const Frame f = frame_of(scenes[s], g, compensated, config.second);
                    const Explanation e = explain_request(testing::library(), f.request, &f.truth);
                    // Fatal, because the comparisons below mean little once the two runs disagree.
                    // The message names the configuration, scene, generation and both statuses,
                    // which is enough to rebuild the frame.
                    ASSERT_TRUE(e.same_as_driver) << config.first << ", scene " << s << ", generation " << int(g)
                                                  << (compensated ? ", compensated" : "") << ": status " << int(e.status)
                                                  << " against " << int(e.driver_status);
                    // Compares the raw bytes, padding and unused entries included, so it is
                    // stricter than comparing the fields one by one.
                    EXPECT_EQ(std::memcmp(&e.results, &e.driver_results, sizeof e.results), 0);
                    // Compensation adds a pass: two for a compensated request, one otherwise, and
                    // that also holds for the configuration with the unknown generation.
                    EXPECT_EQ(e.passes.size(), compensated ? 2u : 1u);
                    EXPECT_EQ(e.verdicts.size(), f.truth.size());
                    ++checked;
                }
            }
        }
    }
    // 10 configurations x 8 scenes x 3 generations x 2 for compensation = 480 frames. The 6 is the
    // product of the two inner loops and has to change with them.
    EXPECT_EQ(checked, configs.size() * scenes.size() * 6);
}

TEST(Explain, ARateStepThatFailsStopsAsTheDriverDoes)
{
    // Zero periods: the rate step returns -15 on the first entry and the later ones stay unwritten.
    for (uint8_t g : {2, 3, 4}) {
        // Two targets, so that there can be entries after the one at which the rate step stops.
        Frame f = frame_of(scene_of({{700, 80}, {2500, 60}}, 300), g, false);
        auto hist = record_of<TARNEK_histogram_bin_data>(f.request.args.records.at("histogram"));
        hist.periods_elapsed = 0;
        f.request.args.records["histogram"] = bytes_of(hist);
        const Explanation e = explain_request(testing::library(), f.request, &f.truth);
        EXPECT_TRUE(e.same_as_driver) << int(g);
        // Agreement alone would also hold if both runs succeeded; this makes sure that the zero
        // divisor was really reached.
        EXPECT_EQ(e.status, TARNEK_STATUS_ZERO_DIVISOR) << int(g);
    }
}

// What the verdict of the first true target must be.
struct Known {
    const char *what;
    Scene scene;
    // 5 stands for an unknown generation and gets special handling in the loop below.
    uint8_t generation;
    bool compensated;
    // Applied to the configuration after the request is built; `{}` leaves the defaults.
    ConfigChange change;
    const char *step;
    const char *function;
    int margin_sign;  // -1 short of passing, +1 beyond a limit, 0 not looked at
};

TEST(Explain, NamesTheStepThatRejectedATargetAndByHowMuch)
{
    // Without noise the counts are their means, so that each case holds by construction.
    const Scene faint = scene_of({{4000, 1}}, 1000, 0, false);
    const Scene clear = scene_of({{2000, 50}}, 1000, 0, false);
    const Scene far = scene_of({{3000, 50}}, 1000, 0, false);
    // The settings are pushed far enough to leave no doubt about the step: a million signal events
    // or a zero-crossing step of 65535 is out of reach for the clear target, and max_sigma = 1
    // puts the limit at 1 x 32 = 32 in the units of the sigma field.
    const Known cases[] = {
        {"a target below every threshold", faint, 3, false, {}, "threshold", "TARNEK_FCTN_00018", -1},
        {"the same in generation 4", faint, 4, false, {}, "threshold", "TARNEK_FCTN_00018", -1},
        {"the same in generation 2", faint, 2, false, {}, "threshold", "TARNEK_FCTN_00006", -1},
        {"a sigma above max_sigma x 32", clear, 3, false, [](TARNEK_post_process_config &c) { c.max_sigma = 1; },
         "sigma limit", "TARNEK_FCTN_00029", +1},
        {"generation 2 drops a sigma at max_sigma", clear, 2, false,
         [](TARNEK_post_process_config &c) { c.max_sigma = 100; }, "sigma limit", "TARNEK_FCTN_00010", +1},
        {"a peak phase above the phase margins", far, 4, false,
         [](TARNEK_post_process_config &c) { c.max_phase_margin = 8; }, "phase margins", "TARNEK_FCTN_00029", +1},
        {"a signal not above min_signal_events", clear, 3, false,
         [](TARNEK_post_process_config &c) { c.min_signal_events = 1000000; }, "signal", "TARNEK_FCTN_00017", -1},
        {"the same in generation 2", clear, 2, false,
         [](TARNEK_post_process_config &c) { c.min_signal_events = 1000000; }, "signal", "TARNEK_FCTN_00010", -1},
        {"no crossing with a large enough step", clear, 3, false,
         [](TARNEK_post_process_config &c) { c.zero_crossing_min_step = 65535; }, "peak", "TARNEK_FCTN_00025", -1},
        {"a clear target behind the cover glass", scene_of({{2000, 50}}, 1000, 2000, false), 3, true, {}, "detected",
         "", 0},
        {"a faint target near the cover glass, taken by the crosstalk subtraction", scene_of({{450, 0.8}}, 1000, 0, false),
         3, true, {}, "crosstalk subtraction", "TARNEK_FCTN_00004", -1},
        {"no known generation", clear, 5, false, {}, "status", "TARNEK_hist_process_data", 0},
    };
    for (const Known &k : cases) {
        // For generation 5 the request is built as generation 3 and the configuration's
        // algo_generation is overwritten afterwards, so the unknown number is the one thing that
        // differs from a valid request.
        Frame f = frame_of(k.scene, k.generation == 5 ? 3 : k.generation, k.compensated, k.change);
        if (k.generation == 5) {
            auto config = record_of<TARNEK_post_process_config>(f.request.args.records.at("config"));
            config.algo_generation = 5;
            f.request.args.records["config"] = bytes_of(config);
        }
        const Explanation e = explain_request(testing::library(), f.request, &f.truth);
        ASSERT_TRUE(e.same_as_driver) << k.what;
        // The scenes of the table have one target each, so the verdict looked at below is the one
        // for that target.
        ASSERT_EQ(e.verdicts.size(), 1u) << k.what;
        const TargetVerdict &v = e.verdicts[0];
        EXPECT_EQ(v.step, k.step) << k.what << ": " << v.reason;
        EXPECT_EQ(v.function, k.function) << k.what << ": " << v.reason;
        // A single case, the clear target behind the cover glass, expects "detected"; in the
        // others the target must be marked as rejected.
        EXPECT_EQ(v.rejected, std::string(k.step) != "detected") << k.what;
        if (k.margin_sign != 0) {
            // A margin of exactly 0 counts as -1 here. That fits limits which a value has to
            // exceed: a signal equal to the minimum is still short of passing.
            EXPECT_EQ(v.margin > 0 ? 1 : -1, k.margin_sign) << k.what << ": margin " << v.margin << ", " << v.reason;
        }
    }
}

TEST(Explain, TheMarginsAreTheDistancesToTheLimits)
{
    // A target below the threshold: the margin is the nearest bin's count less its threshold, read off
    // the pass's own table.
    const Frame faint = frame_of(scene_of({{4000, 1}}, 1000, 0, false), 3, false);
    const Explanation e = explain_request(testing::library(), faint.request, &faint.truth);
    // The request isn't compensated, so there is one pass and the last is the one that took the
    // decision.
    const PassStep &p = e.passes.back();
    // A start below any real difference, so the first bin always replaces it.
    double best = -1e9;
    for (unsigned b : bins_of_target(faint.truth[0], p.working.pulse_width, p.period_bins, p.working.bin_count)) {
        // The count is turned into a double before the subtraction, so a bin below its threshold
        // gives a negative number whatever the integer types are: 1200 events against 1500 gives
        // -300. The largest difference is the bin that came nearest to passing.
        best = std::max(best, double(p.working.bin_data[b]) - p.thresholds[b]);
    }
    EXPECT_EQ(e.verdicts[0].margin, best);
    EXPECT_EQ(e.verdicts[0].unit, "events");
    // A sigma above the limit: (sigma - max_sigma x 32) / 32 mm.
    const Frame flagged = frame_of(scene_of({{2000, 50}}, 1000, 0, false), 3, false,
                                   [](TARNEK_post_process_config &c) { c.max_sigma = 1; });
    const Explanation s = explain_request(testing::library(), flagged.request, &flagged.truth);
    // In generation 3 a sigma above the limit leaves the entry in the results with a status that
    // flags it; the next line reads that status, so the entry has to exist.
    ASSERT_EQ(s.results.entry_count, 1);
    EXPECT_EQ(s.results.entries[0].range_status, TARNEK_RANGE_STATUS_SIGMA_ABOVE_LIMIT);
    // With max_sigma = 1 the limit is 1 x 32 = 32 in the field's units of 1/32 mm. A sigma field
    // of 96 would give (96 - 32) / 32 = 2 mm above the limit.
    EXPECT_DOUBLE_EQ(s.verdicts[0].margin, (s.results.entries[0].sigma - 32.0) / 32.0);
    EXPECT_EQ(s.verdicts[0].unit, "mm");
}

TEST(Explain, TwoTargetsOfWhichTheFarOneIsABiasedMiss)
{
    // The demo's two targets: the far one's pulse stops short of its true bin and is reported too near.
    const Frame f = frame_of(scene_of({{1000, 20}, {5500, 90}}, 1000, 2000, true, 1000003), 3, true);
    const Explanation e = explain_request(testing::library(), f.request, &f.truth);
    ASSERT_EQ(e.verdicts.size(), 2u);
    EXPECT_EQ(e.verdicts[0].step, "detected");
    // Whether the far target ends as a biased miss is the scoring's decision, so its verdict is
    // checked only in that case. The near target's verdict and the three renderings below are
    // checked regardless.
    if (e.score.targets[1].outcome == TargetOutcome::BiasedMiss) {
        EXPECT_EQ(e.verdicts[1].step, "peak position") << e.verdicts[1].reason;
        EXPECT_GT(e.verdicts[1].margin, 0);
    }
    // The same explanation goes through the JSON, text and SVG writers. The checks look for key
    // facts and not whole outputs, so wording and layout elsewhere may change without breaking the
    // test.
    const json j = explanation_json(e, "two");
    EXPECT_EQ(j["truth"][0]["outcome"], "detected");
    EXPECT_EQ(j["passes"].size(), 2u);
    EXPECT_TRUE(j["same_as_driver"].get<bool>());
    const std::string text = explanation_text(e, "two");
    EXPECT_NE(text.find("the same as TARNEK_hist_process_data on the same records"), std::string::npos);
    EXPECT_NE(text.find("TARNEK_FCTN_00018"), std::string::npos);
    EXPECT_NE(explanation_svg(e, "two").find("class=\"note\""), std::string::npos);
}

TEST(Explain, UnreportedPulsesAndCandidatesAreDrawnWithWhatStoppedThem)
{
    // The target is clear and the signal minimum out of reach, so a pulse is found and then
    // refused; that is what the picture has to show as unreported.
    const Frame f = frame_of(scene_of({{2000, 50}}, 1000, 0, false), 3, false,
                             [](TARNEK_post_process_config &c) { c.min_signal_events = 1000000; });
    const HistogramPicture p = explanation_picture(explain_request(testing::library(), f.request, &f.truth), "x");
    ASSERT_FALSE(p.unreported.empty());
    // Compares from the colon on, which leaves the text before it free. A label without a colon
    // would make `substr` throw, since `find` then returns npos.
    EXPECT_EQ(p.unreported_labels[0].substr(p.unreported_labels[0].find(':')), ": signal too low");
    // The refused pulse must not be drawn a second time as a reported target.
    EXPECT_TRUE(p.targets.empty());
    EXPECT_TRUE(p.phase_window_shown);
}

TEST(Explain, KeyLinesAreWrappedAtBlanks)
{
    // The first three words with their two blanks are exactly 11 characters, so a line may fill
    // the width completely.
    const std::vector<std::string> lines = wrapped_lines("aaa bbb ccc ddd eee", 11);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "aaa bbb ccc");
    // The indent is four no-break spaces of two bytes each in UTF-8. The line is 15 bytes long but
    // 11 characters wide, so the width has to be counted in characters.
    EXPECT_EQ(lines[1], "\u00a0\u00a0\u00a0\u00a0ddd eee");  // 11 with the indent
    EXPECT_EQ(wrapped_lines("short", 80), std::vector<std::string>{"short"});
    // The 16 letters split as 8 + 4 + 4: the first line has the full width of 8, the later ones
    // lose 4 to the indent.
    EXPECT_EQ(wrapped_lines("abcdefghijklmnop", 8).size(), 3u);  // no blank: cut where the room ends
}

TEST(Explain, AFrameIsPickedAsTheReportNumbersIt)
{
    std::vector<FrameExchange> frames;
    for (int i = 0; i < 3; ++i) {
        FrameExchange f;
        f.request = build_request(*find_process(protocol::IPP_PROC_HIST_PROCESS),
                                  frame_of(scene_of({{1000.0 + 500 * i, 50}}), 3, false).request.args);
        f.scene = "s";
        f.frame = i;
        // Gives the capture numbers 10, 12 and 14, which can't be confused with the report's own
        // numbers 1 to 3.
        f.capture_frame = 10 + 2 * i;
        frames.push_back(f);
    }
    FrameExchange other;  // a request of another process is no frame of the report
    other.request = build_request(*find_process(protocol::IPP_PROC_AMBIENT_DMAX), {});
    // Placed second, so the list holds four exchanges but the report's frame 2 is the third of
    // them. Counting the foreign request would pick the wrong frame.
    frames.insert(frames.begin() + 1, other);
    testing::ListSource second(frames, nullptr, "run.jsonl");
    // The first number is the report's, the second the capture's, and 0 means not given. The title
    // counts the scene's frames from 1, so the stored index 1 appears as frame 2.
    const ExplainedFrame f = pick_frame(second, {2, 0});
    EXPECT_EQ(f.title, "run.jsonl frame 2 (s, frame 2 of the scene)");
    testing::ListSource by_capture(frames, nullptr, "run.jsonl");
    // Capture number 14 belongs to i = 2, which is frame 3 by the report's count.
    EXPECT_EQ(pick_frame(by_capture, {0, 14}).title, "run.jsonl frame 3 (s, frame 3 of the scene)");
    testing::ListSource beyond(frames, nullptr, "run.jsonl");
    // The message gives 3 and not 4: the request of the other process is left out of the total as
    // well.
    EXPECT_EQ(testing::error_of([&] { pick_frame(beyond, {9, 0}); }),
              "run.jsonl has 3 histogram-processing frames, no frame 9");
}

}  // namespace
}  // namespace tarnek::tool
