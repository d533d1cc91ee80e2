// The report of a stream of frames and its input: the recording reader and the streamed page.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/tools/core/frame_support.h"
#include "tests/tools/tool_test_support.h"
#include "tools/core/analysis/histogram_view.h"
#include "tools/core/analysis/scoring.h"
#include "tools/core/capture/recording_frames.h"
#include "tools/core/common/json_members.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/process/requests.h"
#include "tools/core/report/frame_chunks.h"
#include "tools/core/report/report.h"
#include "tools/core/wire/record_bytes.h"

namespace tarnek::tool {
namespace {

using testing::reply_with;
using testing::scene_frame;
using testing::ListSource;

// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string report_of(FrameSource &source, const std::string &name)
{
    const std::string path = testing::temp_path(name);
    OutputFile out(path);
    write_report(testing::library(), source, out);
    // The page is written to a partial file and stands under its own path once it is committed, so
    // it can be read back only after this.
    out.commit();
    return read_file(path);
}

// The bytes of base64 text, inflated from the zlib format.
std::string inflated(const std::string &text)
{
    std::string deflated;
    // bits collects six bits per character and count says how many of them are not yet used. For
    // "TW" the digits are 19 and 22, so bits is 19 * 64 + 22 = 1238 and count is 12; one byte is
    // taken, 1238 >> 4 = 77, which is "M", and 4 bits stay for the next character.
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char *at = std::strchr(digits, c);
        // Padding and characters outside the alphabet, such as line breaks, add no bits.
        if (c == '=' || at == nullptr) {
            continue;
        }
        // Older bits run out at the top of the unsigned value. They have been used by then, since
        // fewer than 8 are ever left waiting.
        bits = (bits << 6) | static_cast<uint32_t>(at - digits);
        if ((count += 6) >= 8) {
            count -= 8;
            deflated += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    // The inflated size is not stored with the text, so it is guessed and doubled until the output
    // fits: 1000 deflated bytes start at 5024, then 10048. uncompress sets size to the length it
    // wrote, to which the string is then cut.
    for (uLongf size = deflated.size() * 4 + 1024;; size *= 2) {
        std::string out(size, '\0');
        const int rc = uncompress(reinterpret_cast<Bytef *>(&out[0]), &size,
                                  reinterpret_cast<const Bytef *>(deflated.data()), static_cast<uLong>(deflated.size()));
        if (rc == Z_OK) {
            return out.substr(0, size);
        }
        // A full buffer is the one error worth another try. For any other the test is marked
        // failed and an empty array returned, so the caller can still parse it and the loop ends.
        EXPECT_EQ(rc, Z_BUF_ERROR) << "the details do not inflate";
        if (rc != Z_BUF_ERROR) {
            return "[]";
        }
    }
}

// The text of every script element that starts with `open`, in page order.
std::vector<std::string> scripts(const std::string &html, const std::string &open)
{
    std::vector<std::string> out;
    // Each search begins behind the element found last, so a script is returned once. The text
    // runs up to the closing tag, which is not included.
    for (size_t at = html.find(open); at != std::string::npos; at = html.find(open, at)) {
        at += open.size();
        out.push_back(html.substr(at, html.find("</script>", at) - at));
    }
    return out;
}

// The page's frame data, parsed: each frame's index row with its details.
json frame_data(const std::string &html)
{
    const std::vector<std::string> index = scripts(html, "<script type=\"application/json\" class=\"frame-index\">");
    const std::vector<std::string> details = scripts(html, "<script type=\"text/plain\" class=\"frame-details\">");
    // The page splits its frames into chunks, each with an index script and a details script,
    // matched here by their order. A mismatch is reported, and the loop below then stays within
    // the shorter list.
    EXPECT_EQ(index.size(), details.size());
    json frames = json::array();
    for (size_t k = 0; k < index.size() && k < details.size(); ++k) {
        const json rows = json::parse(index[k]);
        // The index is plain JSON, while the details are compressed and encoded as text, so they
        // need inflating before the parse.
        const json more = json::parse(inflated(details[k]));
        EXPECT_EQ(rows.size(), more.size()) << "chunk " << k;
        for (size_t j = 0; j < rows.size() && j < more.size(); ++j) {
            json f = rows[j];
            // Row and details of a frame become one object. Where both have a key, the value from
            // the details stays.
            for (auto it = more[j].begin(); it != more[j].end(); ++it) {
                f[it.key()] = it.value();
            }
            frames.push_back(f);
        }
    }
    return frames;
}

// A scene with a single target at the given distance in mm and reflectance in percent; all else
// keeps its default.
Scene one_target(double mm, double reflectance)
{
    Scene s;
    s.targets = {{mm, reflectance}};
    return s;
}

TEST(Report, SummaryCountsDetectionsMissesAndFalseTargets)
{
    std::vector<FrameExchange> frames{scene_frame(one_target(1500, 50), 3, "near", 0),
                                      scene_frame(one_target(1500, 50), 2, "near", 0),
                                      scene_frame(one_target(1500, 0.5), 3, "dark", 0)};
    // The dark target is missed; a reply that puts the target at 4000 mm instead of 1500 has a biased miss,
    // and a second target at 6000 mm beside it is a false target.
    TARNEK_range_results moved = record_of<TARNEK_range_results>(
        run_process(testing::library(), scene_request(testing::library(), one_target(1500, 50), 3)).outputs.at("results"));
    // The entry that is changed and copied below has to be a real one.
    ASSERT_EQ(moved.entry_count, 1);
    moved.entries[0].peak_range_mm = 4000;
    // The second entry is a copy of the first, so it is complete in every field and differs in its
    // distance alone.
    moved.entries[1] = moved.entries[0];
    moved.entries[1].peak_range_mm = 6000;
    moved.entry_count = 2;
    frames.push_back(scene_frame(one_target(1500, 50), 3, "moved", 0));
    // The request and truth stay those of the 1500 mm scene; the exchanged reply is what the
    // offline call then disagrees with.
    frames.back().reply = reply_with(moved);
    ListSource source(frames);
    const std::string html = report_of(source, "summary.html");
    // The source's name contains angle brackets, which must reach the page escaped.
    EXPECT_NE(html.find("4 frames from list &lt;of&gt; frames; 1 differ from the offline call."), std::string::npos);
    // generation 3: 3 frames, 3 true targets, 1 detected, 2 missed (1 of them biased), 1 false target.
    EXPECT_NE(html.find("<tr><td>3</td><td>3</td><td>3</td><td>1 (33 %)</td><td>2</td><td>1</td><td>1</td>"),
              std::string::npos)
        << html.substr(html.find("id=\"summary\""), 600);
    // The frames keep the order of the source: 0 and 1 are the near scene in generations 3 and 2,
    // 2 is the dark target, and 3 the reply that was moved.
    const json data = frame_data(html);
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(data[0]["m"], 0);
    EXPECT_EQ(data[2]["m"], 1);
    EXPECT_EQ(data[2]["E"].size(), 0u);
    EXPECT_EQ(data[3]["n"], 1);
    EXPECT_EQ(data[3]["b"], 1);
    EXPECT_EQ(data[3]["a"], 0);
    EXPECT_EQ(data[3]["E"][0][13], 0);  // assigned to the true target, outside its band
    EXPECT_EQ(data[3]["E"][0][14], 0);
    EXPECT_EQ(data[3]["E"][1][13], -1);  // assigned to no true target
    EXPECT_EQ(data[0]["E"][0][14], 1);
}

TEST(Report, TheServiceAgreesOnlyWhenTheWholeResultsAgree)
{
    const FrameExchange f = scene_frame(one_target(1500, 50), 3, "s", 0);
    const TARNEK_range_results offline = record_of<TARNEK_range_results>(
        run_process(testing::library(), scene_request(testing::library(), one_target(1500, 50), 3)).outputs.at("results"));
    // With one entry reported, entries[3] lies past the count, which the fifth change below relies
    // on.
    ASSERT_EQ(offline.entry_count, 1);
    // One field at a time, each the only change: every one makes the reply disagree.
    const std::vector<std::function<void(TARNEK_range_results &)>> changes = {
        [](TARNEK_range_results &r) { r.entries[0].sigma += 1; },
        [](TARNEK_range_results &r) { r.entries[0].ambient_events += 1; },
        [](TARNEK_range_results &r) { r.entries[0].start_bin += 1; },
        [](TARNEK_range_results &r) { r.entries[0].window_bins += 1; },
        [](TARNEK_range_results &r) { r.entries[3].peak_range_mm += 1; },  // past entry_count
        [](TARNEK_range_results &r) { reinterpret_cast<uint8_t *>(&r)[sizeof r - 1] ^= 1; },
    };
    // The unchanged frame comes first as the one that must agree. With the six changed ones that
    // makes the 7 frames and 6 differences expected in the page.
    std::vector<FrameExchange> frames{f};
    for (const auto &change : changes) {
        TARNEK_range_results changed = offline;
        change(changed);
        frames.push_back(f);
        frames.back().reply = reply_with(changed);
    }
    ListSource source(frames);
    const std::string html = report_of(source, "agreement.html");
    const json data = frame_data(html);
    ASSERT_EQ(data.size(), frames.size());
    EXPECT_EQ(data[0]["a"], 1);
    for (size_t i = 1; i < data.size(); ++i) {
        EXPECT_EQ(data[i]["a"], 0) << "change " << i;
    }
    EXPECT_NE(html.find("7 frames from list &lt;of&gt; frames; 6 differ from the offline call."), std::string::npos);
}

TEST(Report, TheDetectionBandEndsAt200MmAndFivePercent)
{
    const std::vector<TargetTruth> truth{{{1000.0, 50.0}, 0, 0.0}};
    // The target is at 1000 mm, so the band is 200 mm plus 5 percent, 250 mm to either side. Both
    // ends belong to it: 750 and 1250 are detections, 749 and 1251 are not.
    const struct {
        int16_t reported;
        bool detected;
    } cases[] = {{1250, true}, {1251, false}, {750, true}, {749, false}, {1000, true}};
    for (const auto &c : cases) {
        TARNEK_range_results r;
        std::memset(&r, 0, sizeof r);
        r.entry_count = 1;
        r.entries[0].peak_range_mm = c.reported;
        const FrameScore s = score_frame(truth, r);
        EXPECT_EQ(s.detected, c.detected ? 1u : 0u) << c.reported;
        // Outside the band the one report is still this target's, a biased miss, and no false target.
        EXPECT_EQ(s.biased_misses, c.detected ? 0u : 1u) << c.reported;
        EXPECT_EQ(s.false_targets, 0u) << c.reported;
    }
    // The two parts are added, and the larger one is not simply picked: at 3000 mm the result is
    // 200 + 150 = 350.
    EXPECT_EQ(detection_tolerance_mm(1000.0), 250.0);
    EXPECT_EQ(detection_tolerance_mm(3000.0), 350.0);
}

TEST(Report, AFrameNamesTheCommandThatExplainsIt)
{
    ListSource source({scene_frame(one_target(1500, 50), 3, "near", 0)});
    const std::string html = report_of(source, "explain.html");
    // The input's name quoted for a shell, as the frame's details give the command to copy.
    EXPECT_NE(html.find("\"explain\":\"tarnek explain 'list \\u003cof> frames'\""), std::string::npos)
        << html.substr(html.find("id=\"meta\""), 800);
    // The frame number is filled in by the page's script in the browser, so the page itself still
    // holds the placeholder.
    EXPECT_NE(html.find("--frame ${f.i}"), std::string::npos);
}

TEST(Report, FieldsAGenerationDoesNotWriteAreNull)
{
    // The same scene in two generations, so a difference in which fields are null comes from the
    // generation and not from the target.
    ListSource source({scene_frame(one_target(1500, 50), 2, "g2", 0), scene_frame(one_target(1500, 50), 4, "g4", 0)});
    const json data = frame_data(report_of(source, "fields.html"));
    // An entry is an array with fixed positions. Fields that generation 2 does not write keep
    // their place and hold null, so they cannot be mistaken for a measured zero.
    const json &g2 = data[0]["E"][0];
    EXPECT_TRUE(g2[3].is_null() && g2[4].is_null() && g2[9].is_null() && g2[10].is_null()) << g2.dump();
    EXPECT_TRUE(data[0]["D"].is_null());
    const json &g4 = data[1]["E"][0];
    EXPECT_TRUE(g4[3].is_number() && g4[9].is_number()) << g4.dump();
    EXPECT_EQ(data[1]["D"].size(), 5u);
}

TEST(Report, AnErrorReplyAgreesWhenTheOfflineCallFailsAlike)
{
    FrameExchange f = scene_frame(one_target(1500, 50), 3, "bad", 0);
    TARNEK_post_process_config config = default_post_process_config(7);  // no such generation: status -4
    // The request is taken apart into its arguments, the config record is replaced and the
    // datagram is built again, so all but the generation is what the scene gave.
    RequestArguments args = request_arguments(*find_process(1), f.request);
    args.records["config"] = bytes_of(config);
    f.request = build_request(*find_process(1), args);
    // The reply carries the status that the offline call returns for this config, as the error
    // base less 4, and so agrees although it holds no results.
    f.reply = reply_with({}, static_cast<uint16_t>(protocol::IPP_STATUS_PROCESS_ERROR_BASE - 4));
    FrameExchange wrong = f;
    // Also an error, but a different one: failing alone is not agreement, the statuses have to be
    // equal.
    wrong.reply = reply_with({}, static_cast<uint16_t>(protocol::IPP_STATUS_PROCESS_ERROR_BASE - 15));
    ListSource source({f, wrong});
    const std::string html = report_of(source, "error.html");
    EXPECT_NE(html.find("2 frames from list &lt;of&gt; frames; 1 differ from the offline call; 2 replies are errors"),
              std::string::npos);
    const json data = frame_data(html);
    EXPECT_EQ(data[0]["r"], "IPP_STATUS_PROCESS_ERROR_BASE-4");
    EXPECT_EQ(data[0]["a"], 1);
    EXPECT_EQ(data[1]["a"], 0);
    EXPECT_TRUE(data[0]["m"].is_null());
}

TEST(Report, PageIsWrittenWhileTheFramesStreamIn)
{
    const FrameExchange frame = scene_frame(one_target(2000, 50), 3, "long", 0);
    const std::string path = testing::temp_path("stream.html");
    // As many frames as make a few MiB of page: the output is written in pieces of 1 MiB.
    std::vector<FrameExchange> frames(60000, frame);
    off_t size_midway = 0;
    // The source calls back with the number of frames it has given out. At 50000 of the 60000 the
    // partial file is measured; if it does not exist yet the size stays 0 and the check below
    // fails.
    ListSource source(frames, [&](size_t given) {
        if (given == 50000) {
            struct stat st;
            size_midway = stat(testing::replacement_of(path).c_str(), &st) == 0 ? st.st_size : 0;
        }
    });
    OutputFile out(path);
    write_report(testing::library(), source, out);
    out.commit();
    // At least one full piece of 1 MiB, 1048576 bytes, must be on disk while frames are still to
    // come, so the page is not held in memory until the end.
    EXPECT_GE(size_midway, 1 << 20) << "nothing written before the last frame";
    const std::string html = read_file(path);
    EXPECT_NE(html.find("60000 frames from"), std::string::npos);
    // After the commit no partial file may be found for this path.
    EXPECT_EQ(testing::replacement_of(path), "") << "the partial file is left behind";
}

TEST(Report, TheIndexRowsCarryWhatTheIndexShowsAndTheDetailsComeInChunks)
{
    // Five frames more than a chunk holds, with the two added below, make the page spill over into
    // a second chunk.
    std::vector<FrameExchange> frames(FrameChunks::kFrames + 5, scene_frame(one_target(1500, 50), 3, "near", 0));
    frames.push_back(scene_frame(Scene{}, 3, "empty", 0));
    // This scene is known to hold no target, which is not the same as the next frame, whose truth
    // is unknown. The page has to keep the two apart.
    frames.back().truth_known = true;
    frames.push_back(scene_frame(one_target(1500, 50), 3, "unknown", 0));
    frames.back().truth_known = false;
    frames.back().truth.clear();
    ListSource source(frames);
    const std::string html = report_of(source, "chunks.html");
    EXPECT_EQ(scripts(html, "<script type=\"application/json\" class=\"frame-index\">").size(), 2u);
    const json data = frame_data(html);
    ASSERT_EQ(data.size(), frames.size());
    for (size_t i = 0; i < data.size(); ++i) {
        // Frames are numbered from 1 and the count runs on across the chunks.
        ASSERT_EQ(data[i]["i"], i + 1);
    }
    // The index's reported ranges and statuses are those of the entries, its true distances the picture's.
    const json &first = data[0];
    // The index row holds two numbers for each entry in one flat array, so entry k is found at 2k
    // and 2k + 1.
    ASSERT_EQ(first["e"].size(), 2 * first["E"].size());
    for (size_t k = 0; k < first["E"].size(); ++k) {
        EXPECT_EQ(first["e"][2 * k], first["E"][k][2]);
        EXPECT_EQ(first["e"][2 * k + 1], first["E"][k][1]);
    }
    EXPECT_EQ(first["t"], json::array({1500}));
    EXPECT_EQ(first["P"]["R"][0][1], 1500);
    // The last frame but one has a known, empty truth and gives an empty array; the last has an
    // unknown truth and gives null.
    EXPECT_EQ(data[data.size() - 2]["t"], json::array());
    EXPECT_TRUE(data.back()["t"].is_null());
    EXPECT_TRUE(data.back()["P"]["R"].is_null());
}

TEST(Report, ASourceWithoutFramesIsAnError)
{
    // Without a frame the report ends in an exception, so the output is never committed.
    ListSource source({});
    const std::string path = testing::temp_path("empty.html");
    OutputFile out(path);
    EXPECT_THROW(write_report(testing::library(), source, out), ToolError);
}

std::string write_recording(const std::string &name, const std::string &text)
{
    const std::string path = testing::temp_path(name);
    // The stream is a temporary that is closed at the end of this statement, so the text is on
    // disk before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A recording holds one JSON object per line, and dump without an indent puts no line break inside
// it.
std::string line(const json &j) { return j.dump() + "\n"; }

TEST(RecordingReader, PairsRequestsWithTheirRepliesAndPassesOverOtherLines)
{
    const FrameExchange f = scene_frame(one_target(1500, 50), 3, "s", 4);
    // The phase is the one the scene was made with, so the test can check that it comes back
    // unchanged from the recording.
    const json truth = json::array({{{"distance_mm", 1500.0}, {"reflectance", 50.0}, {"phase", f.truth[0].phase}}});
    const json request = {{"exchange", 7}, {"direction", "request"}, {"label", "frame"}, {"scene", "s"},
                          {"generation", 3}, {"frame", 4}, {"truth", truth},
                          {"bytes", to_hex(f.request.data(), f.request.size())}};
    // The reply without bytes: its decoded datagram is encoded instead.
    const json reply = {{"exchange", 7}, {"direction", "reply"}, {"label", "frame"},
                        {"datagram", decode_datagram(f.reply, Direction::Reply)}};
    const std::string text = line({{"exchange", 0}, {"direction", "reply"}, {"label", "ping"}, {"bytes", "00"}}) + "\n" +
                             line(request) + line(reply) + line({{"exchange", 9}, {"direction", "request"},
                                                                 {"label", "frame"}, {"bytes", to_hex(f.request.data(), f.request.size())}}) +
                             line({{"exchange", 11}, {"direction", "reply"}, {"label", "frame"}, {"bytes", "00"}});
    RecordingReader reader(write_recording("pairs.jsonl", text));
    FrameExchange got;
    ASSERT_TRUE(reader.next(got));
    EXPECT_EQ(got.request, f.request);
    // The reply was recorded in decoded form alone, so equal bytes here mean that decoding and
    // encoding lose nothing.
    EXPECT_EQ(got.reply, f.reply);
    EXPECT_EQ(got.scene, "s");
    EXPECT_EQ(got.frame, 4);
    ASSERT_TRUE(got.truth_known);
    ASSERT_EQ(got.truth.size(), 1u);
    EXPECT_EQ(got.truth[0].phase, f.truth[0].phase);
    // The origin names the request's line, with the empty line counted.
    EXPECT_NE(got.origin.find("pairs.jsonl line 3"), std::string::npos) << got.origin;
    EXPECT_FALSE(reader.next(got));
    // What found no partner is counted by kind once the recording is at its end. The ping appears
    // in neither count.
    EXPECT_EQ(reader.left_out(), "1 request without a reply, 1 reply without a request");
}

TEST(RecordingReader, BadLinesAreNamedWithTheirNumber)
{
    struct Bad {
        const char *text;
        const char *message;
    };
    // The cases go from the form of the line to its members: broken JSON, no object, members
    // missing, then a wrong type, a wrong direction and a bad hex digit. In the third case both
    // lines are bad, and the message looked for is that of the first.
    const Bad cases[] = {
        {"{\"exchange\": 1,\n", "line 1: malformed JSON"},
        {"[1, 2]\n", "line 1: expected one JSON object per line"},
        {"{}\n{\"label\": \"frame\"}\n", "line 1: not a line of `tarnek demo --record`"},
        {"{\"exchange\": \"one\", \"direction\": \"request\", \"label\": \"frame\", \"bytes\": \"00\"}\n",
         "line 1: exchange: expected an integer"},
        {"{\"exchange\": 1, \"direction\": \"sideways\", \"label\": \"frame\", \"bytes\": \"00\"}\n",
         "line 1: direction: expected \"request\" or \"reply\""},
        {"{\"exchange\": 1, \"direction\": \"request\", \"label\": \"frame\", \"bytes\": \"0g\"}\n",
         "line 1: bytes: 'g' is not a hex digit"},
    };
    // Each is passed over and named; the reader goes on with the lines after it.
    for (const Bad &c : cases) {
        RecordingReader reader(write_recording("bad.jsonl", c.text));
        FrameExchange f;
        // No case leaves a usable exchange, so the reader comes to its end with false and does not
        // throw; the message is kept in unread().
        EXPECT_FALSE(reader.next(f)) << c.text;
        EXPECT_NE(reader.unread().find(c.message), std::string::npos) << reader.unread();
    }
}

TEST(RecordingReader, ADirectoryIsNotARecording)
{
    try {
        // An empty name gives the temporary directory itself. The constructor has to throw, so the
        // line after it is reached only if the directory was accepted.
        RecordingReader reader(testing::temp_path(""));
        ADD_FAILURE() << "no error";
    } catch (const ToolError &e) {
        EXPECT_NE(std::string(e.what()).find("is a directory, not a recording"), std::string::npos) << e.what();
    }
}


// The lines of a small recording with the demo's context, from frames of a scene.
std::vector<std::string> recording_lines(size_t frames)
{
    std::vector<std::string> lines;
    // Frame i gives two lines, its request and then its reply, both with exchange number i + 1.
    // The targets stand 100 mm apart, at 1000, 1100, 1200 mm and so on, so the frames can be told
    // from each other.
    for (size_t i = 0; i < frames; ++i) {
        const FrameExchange f = scene_frame(one_target(1000.0 + 100.0 * static_cast<double>(i), 50), 3, "s",
                                            static_cast<int64_t>(i));
        const json truth = json::array({{{"distance_mm", f.truth[0].target.distance_mm}, {"reflectance", 50.0},
                                         {"phase", f.truth[0].phase}}});
        const int64_t exchange = static_cast<int64_t>(i) + 1;
        // The scene, the frame number and the truth go with the request; the reply has no more
        // than its exchange number and bytes.
        lines.push_back(json({{"exchange", exchange}, {"direction", "request"}, {"label", "frame"}, {"scene", "s"},
                              {"frame", i}, {"truth", truth}, {"bytes", to_hex(f.request.data(), f.request.size())}})
                            .dump());
        lines.push_back(json({{"exchange", exchange}, {"direction", "reply"}, {"label", "frame"},
                              {"bytes", to_hex(f.reply.data(), f.reply.size())}})
                            .dump());
    }
    return lines;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &l : lines) {
        text += l + "\n";
    }
    return text;
}

TEST(RecordingReader, ADamagedLineCostsThatLineAlone)
{
    std::vector<std::string> lines = recording_lines(4);
    lines[2] = lines[2].substr(0, 40);  // the third frame's request, cut in the middle
    RecordingReader reader(write_recording("damaged.jsonl", joined(lines)));
    const std::string html = report_of(reader, "damaged.html");
    const json data = frame_data(html);
    // Of four exchanges the one with the damaged request is lost. Its reply is intact but has no
    // partner, which is why it is counted as left out at the end.
    EXPECT_EQ(data.size(), 3u);
    EXPECT_NE(reader.unread().find("damaged.jsonl line 3: malformed JSON"), std::string::npos) << reader.unread();
    EXPECT_NE(html.find("Not read, and not on this page: "), std::string::npos);
    EXPECT_NE(html.find("damaged.jsonl line 3: malformed JSON"), std::string::npos);
    EXPECT_EQ(reader.left_out(), "1 reply without a request");
}

TEST(RecordingReader, ExtremeNumbersAreRefusedWithTheScenesLimits)
{
    const std::vector<std::string> base = recording_lines(2);
    // Applies a change to the first request and leaves the other three lines alone, so the second
    // exchange is still good and has to reach the page. The base lines are copied, so the cases do
    // not build on each other.
    const auto with = [&](const std::function<void(json &)> &change) {
        std::vector<std::string> lines = base;
        json request = json::parse(lines[0]);
        change(request);
        lines[0] = request.dump();
        return joined(lines);
    };
    // These numbers are valid JSON and finite, so the parser lets them through and the range check
    // has to stop them. The message repeats the value and the limits, and for the truth also the
    // path to the member.
    const struct {
        const char *name;
        std::string text;
        const char *message;
    } cases[] = {
        {"frame 2^63 - 1", with([](json &j) { j["frame"] = INT64_MAX; }),
         "line 1: frame: 9223372036854775807 is out of range (0 to 9999999)"},
        {"frame -1", with([](json &j) { j["frame"] = -1; }), "line 1: frame: -1 is out of range (0 to 9999999)"},
        {"distance 1e308", with([](json &j) { j["truth"][0]["distance_mm"] = 1e308; }),
         "line 1: truth[0].distance_mm: 1e+308 is out of range (more than 0 and at most 30000 mm)"},
        {"distance -1e308", with([](json &j) { j["truth"][0]["distance_mm"] = -1e308; }),
         "line 1: truth[0].distance_mm: -1e+308 is out of range (more than 0 and at most 30000 mm)"},
        {"reflectance 1e308", with([](json &j) { j["truth"][0]["reflectance"] = 1e308; }),
         "line 1: truth[0].reflectance: 1e+308 is out of range (0 to 100 %)"},
    };
    for (const auto &c : cases) {
        RecordingReader reader(write_recording("extreme.jsonl", c.text));
        const json data = frame_data(report_of(reader, "extreme.html"));
        EXPECT_EQ(data.size(), 1u) << c.name;  // the other frame
        EXPECT_NE(reader.unread().find(c.message), std::string::npos) << c.name << ": " << reader.unread();
    }
}

TEST(RecordingReader, AnInputOfNoGoodLineIsNamedByItsFirstBadOne)
{
    RecordingReader reader(write_recording("other.jsonl", "{\"a\": 1}\n{\"b\": 2}\n"));
    const std::string path = testing::temp_path("other.html");
    OutputFile out(path);
    // With no good line there is no frame to report, so write_report throws. The text is compared
    // whole: the count of damaged lines, then each with its file and line number, separated by
    // semicolons.
    EXPECT_EQ(testing::error_of([&] { write_report(testing::library(), reader, out); }),
              "2 damaged lines: " + testing::temp_path("other.jsonl") +
                  " line 1: not a line of `tarnek demo --record` (needs exchange, direction and datagram); " +
                  testing::temp_path("other.jsonl") +
                  " line 2: not a line of `tarnek demo --record` (needs exchange, direction and datagram)");
}

}  // namespace
}  // namespace tarnek::tool
