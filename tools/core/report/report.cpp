// The report page, written while the frames stream in: their data first, the summary, pictures and
// index after the last one (the page's style puts those on top).
#include "tools/core/report/report.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "tools/core/analysis/histogram_view.h"
#include "tools/core/wire/record_bytes.h"
#include "tools/core/analysis/scoring.h"
#include "tools/core/common/strprintf.h"
#include "tools/core/pictures/svg_writer.h"
#include "tools/core/process/result_text.h"
#include "tools/core/common/tool_error.h"

namespace tarnek::tool {
namespace {

// Fine buckets of the aggregate sweep: 10 mm up to the farthest distance a scene may have.
constexpr double kSweepBucketMm = 10.0;
// Scenes named apart in the summary; more are counted under "other scenes".
constexpr size_t kMaxScenes = 256;
// The page's data is written in pieces of about this size.
constexpr size_t kFlushBytes = 1u << 20;

// Whether the service and the offline call agree: the whole results record, byte for byte, as replay
// compares a reply. The service clears its reply area before each request and the offline call starts
// from zeros, so the bytes a generation leaves alone agree too.
bool same_results(const TARNEK_range_results &a, const TARNEK_range_results &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// One frame: the service's reply beside an offline call of the same request, and its score.
struct FrameAnalysis {
    unsigned generation = 0;
    bool reply_ok = false;
    std::string reply_status;
    TARNEK_range_results results;  // the reply's when it is ok, else the offline call's
    bool agrees = false;
    bool scored = false;
    FrameScore score;
    HistogramPicture picture;
};

FrameAnalysis analyse(const DriverLibrary &lib, const FrameExchange &f)
{
    const ProcessSpec &hist = *find_process(TARNEK_IPP_PROC_HIST_PROCESS);
    ProcessRequest request{&hist, request_arguments(hist, f.request)};
    const ProcessResult offline = run_process(lib, request);
    FrameAnalysis a;
    a.generation = record_of<TARNEK_post_process_config>(request.args.records.at("config")).algo_generation;
    const uint16_t status = reply_status(f.reply);
    a.reply_status = f.reply.size() >= kFrameBytes ? status_name(status) : "truncated reply";
    const OutputSpec &out = hist.outputs.front();
    a.reply_ok = status == kStatusOk && f.reply.size() >= out.offset + sizeof a.results;
    const auto offline_results = record_of<TARNEK_range_results>(offline.outputs.at("results"));
    if (a.reply_ok) {
        std::memcpy(&a.results, f.reply.data() + out.offset, sizeof a.results);
        a.agrees = offline.status == 0 && same_results(offline_results, a.results);
    } else {
        // An error reply agrees when the offline call fails with the status the reply carries.
        a.results = offline_results;
        a.agrees = offline.status != 0 && status == static_cast<uint16_t>(kStatusProcessErrorBase + offline.status);
    }
    a.picture = histogram_picture(lib, request, offline, a.results, f.truth_known ? &f.truth : nullptr);
    if (a.reply_ok && f.truth_known) {
        a.scored = true;
        a.score = score_frame(f.truth, a.results);
    }
    return a;
}

void append_int(std::string &out, long long v) { out += std::to_string(v); }

// The frame as the page's script reads it: {"i": number, "g": generation, "s": scene index, "f": frame
// within the scene (0 when unknown), "c": the request's frame in a capture (only from a capture), "r":
// reply status when not ok, "a": 1 when the offline call agrees, "m": misses, "n": false targets (both null when not scored), "E": entries [index, status, range, low,
// high, sigma, signal, ambient, peak phase, start bin, end bin, window bins, peak rate, true target
// detected or -1] with null for fields the generation does not write, "D": DMAX or null, "P": picture}.
void append_frame(std::string &out, size_t index, int scene, const FrameExchange &f, const FrameAnalysis &a)
{
    out += "{\"i\":";
    append_int(out, static_cast<long long>(index));
    out += ",\"g\":";
    append_int(out, a.generation);
    out += ",\"s\":";
    append_int(out, scene);
    out += ",\"f\":";
    append_int(out, f.frame >= 0 ? f.frame + 1 : 0);
    if (f.capture_frame != 0) {
        out += ",\"c\":" + std::to_string(f.capture_frame);
    }
    if (!a.reply_ok) {
        out += ",\"r\":" + json_quote(a.reply_status);
    }
    out += a.agrees ? ",\"a\":1" : ",\"a\":0";
    if (a.scored) {
        out += ",\"m\":";
        append_int(out, a.score.true_targets - a.score.detected);
        out += ",\"n\":";
        append_int(out, a.score.false_targets);
    } else {
        out += ",\"m\":null,\"n\":null";
    }
    const bool pulse = writes_pulse_fields(a.generation);
    out += ",\"E\":[";
    const unsigned count = a.reply_ok ? std::min<unsigned>(a.results.entry_count, TARNEK_MAX_ENTRIES) : 0;
    for (unsigned i = 0; i < count; ++i) {
        const TARNEK_range_data &e = a.results.entries[i];
        out += i > 0 ? ",[" : "[";
        const long long always[] = {e.target_index, e.range_status, e.peak_range_mm};
        for (long long v : always) {
            append_int(out, v);
            out += ',';
        }
        out += pulse ? std::to_string(e.low_range_mm) + "," + std::to_string(e.high_range_mm) + "," : "null,null,";
        const long long measured[] = {e.sigma, e.signal_events, e.ambient_events, e.peak_phase};
        for (long long v : measured) {
            append_int(out, v);
            out += ',';
        }
        out += pulse ? std::to_string(e.start_bin) + "," + std::to_string(e.end_bin) + "," : "null,null,";
        append_int(out, e.window_bins);
        out += ',';
        append_int(out, e.peak_signal_rate);
        out += ',';
        append_int(out, a.scored && i < a.score.truth_of_entry.size() ? a.score.truth_of_entry[i] : -1);
        out += ']';
    }
    out += "],\"D\":";
    if (a.reply_ok && pulse) {
        out += '[';
        for (unsigned i = 0; i < TARNEK_DMAX_REFLECTANCES; ++i) {
            out += i > 0 ? "," : "";
            append_int(out, a.results.ambient_dmax[i]);
        }
        out += ']';
    } else {
        out += "null";
    }
    out += ",\"P\":";
    append_picture_json(out, a.picture);
    out += '}';
}

std::string cell(double v, const char *format) { return strprintf(format, v); }

std::string summary_rows(const std::vector<GenerationSummary> &rows, const std::string &first_cell)
{
    std::string html;
    for (const GenerationSummary &s : rows) {
        const bool scored = s.scored_frames > 0 || s.true_targets > 0;
        const std::string dash = kNotProduced;
        html += "<tr>" + first_cell + "<td>" + std::to_string(s.generation) + "</td><td>" + std::to_string(s.frames) +
                "</td><td>" + (scored ? std::to_string(s.true_targets) : dash) + "</td><td>" +
                (scored ? std::to_string(s.detected) +
                              (s.true_targets > 0 ? cell(100.0 * s.detected / s.true_targets, " (%.0f %%)") : "")
                        : dash) +
                "</td><td>" + (scored ? std::to_string(s.misses()) : dash) + "</td><td>" +
                (scored ? std::to_string(s.false_targets) : dash) + "</td><td>" +
                (s.detected > 0 ? cell(s.mean_error_mm, "%.1f") : dash) + "</td><td>" +
                (s.detected > 0 ? cell(s.max_error_mm, "%.0f") : dash) + "</td></tr>\n";
    }
    return html;
}

const char *kSummaryHead =
    "<tr><th>generation</th><th>frames</th><th>true targets</th><th>detected</th><th>missed</th>"
    "<th>false targets</th><th>mean error mm</th><th>largest error mm</th></tr>\n";

std::string reading_guide()
{
    std::string statuses;
    for (unsigned st : {19u, 6u, 5u, 9u}) {
        statuses += "<tr><td>" + std::to_string(st) + "</td><td>" + range_status_meaning(st) + "</td></tr>";
    }
    return "<section id=\"guide\"><h2>How to read the frames</h2>\n"
           "<ul><li><b>range</b>, <b>low</b>, <b>high</b>: millimetres, through the configuration's range conversion "
           "(gain and offset) from the peak phase and the two phase bounds; the range wraps every VCSEL period.</li>"
           "<li><b>sigma</b>: the library's estimate of the range's standard deviation, in 1/32 mm (32 = 1 mm); the "
           "table gives it in millimetres beside it. Generations 3 and 4 give status 6 to a sigma above max_sigma "
           "\u00d7 32; generation 2 does not report such a target at all.</li>"
           "<li><b>phases</b>: 1/2048 of a bin; <b>start\u2013end bin</b>: the pulse window as the record gives it, "
           "counting on past the end of the period for a window that wraps (the picture draws it in its parts); "
           "<b>signal</b>, <b>ambient</b>: events over the pulse window; "
           "<b>peak rate</b>: signal events per peak duration, 7 fractional bits.</li>"
           "<li><b>DMAX</b>: the ambient DMAX in mm for the five reflectances of the DMAX configuration "
           "(generations 3 and 4).</li>"
           "<li><b>\u2014</b>: a field the generation does not write (generation 2 writes no pulse bins, phase "
           "bounds or DMAX), whose bytes are zero in the reply and are no measurement.</li>"
           "<li>A true target is <b>detected</b> when a reported range lies within 200 mm + 5 % of its distance; a "
           "<b>miss</b> is a true target without one; a <b>false target</b> is a reported range that detects no "
           "true target.</li></ul>\n"
           "<table class=\"statuses\"><tr><th>range status</th><th class=\"text\">meaning</th></tr>" +
           statuses + "</table>\n</section>\n";
}

}  // namespace

void write_report(const DriverLibrary &lib, FrameSource &frames, OutputFile &out)
{
    FrameExchange f;
    if (!frames.next(f)) {
        // An input none of whose lines could be read is named by what is wrong with them.
        throw ToolError(frames.unread().empty() ? frames.name() + ": no histogram-processing frame with its reply"
                                                : frames.unread());
    }
    out.write("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>tarnek report: " +
              xml_escape(frames.name()) + "</title><style>" + kReportStyle +
              "</style></head><body>\n<header><h1>tarnek report</h1></header>\n"
              "<script type=\"application/json\" id=\"frames\">[");

    SummaryAccumulator totals;
    std::vector<std::string> scenes;
    std::vector<SummaryAccumulator> per_scene;
    SweepAccumulator sweep(kSweepBucketMm, kMaxDistanceMm);
    size_t count = 0, mismatches = 0, error_replies = 0, other_requests = 0;
    std::string buffer;
    do {
        if (f.request.size() < kFrameBytes || process_no_of(f.request) != TARNEK_IPP_PROC_HIST_PROCESS) {
            ++other_requests;
            continue;
        }
        const FrameAnalysis a = analyse(lib, f);
        ++count;
        mismatches += a.agrees ? 0 : 1;
        error_replies += a.reply_ok ? 0 : 1;
        int scene = -1;
        if (!f.scene.empty()) {
            const auto it = std::find(scenes.begin(), scenes.end(), f.scene);
            if (it != scenes.end()) {
                scene = static_cast<int>(it - scenes.begin());
            } else if (scenes.size() < kMaxScenes) {
                scenes.push_back(f.scene);
                per_scene.emplace_back();
                scene = static_cast<int>(scenes.size() - 1);
            }
        }
        const unsigned missed = !a.reply_ok && f.truth_known ? static_cast<unsigned>(f.truth.size()) : 0;
        totals.add(a.generation, a.scored ? &a.score : nullptr, missed);
        if (scene >= 0) {
            per_scene[static_cast<size_t>(scene)].add(a.generation, a.scored ? &a.score : nullptr, missed);
        }
        if (f.truth_known) {
            for (size_t t = 0; t < f.truth.size(); ++t) {
                const int nearest = a.scored ? a.score.nearest[t] : -1;
                const int range = nearest >= 0 ? a.results.entries[nearest].peak_range_mm : 0;
                sweep.add(a.generation, f.truth[t].target.distance_mm, nearest >= 0 ? &range : nullptr);
            }
        }
        if (count > 1) {
            buffer += ",\n";
        }
        append_frame(buffer, count, scene, f, a);
        if (buffer.size() >= kFlushBytes) {
            out.write(buffer);
            buffer.clear();
        }
    } while (frames.next(f));
    if (count == 0) {
        throw ToolError(frames.unread().empty() ? frames.name() + ": no histogram-processing frame with its reply"
                                                : frames.unread());
    }
    buffer += "]</script>\n";

    std::string meta = "{\"scenes\":[";
    for (size_t i = 0; i < scenes.size(); ++i) {
        meta += (i > 0 ? "," : "") + json_quote(scenes[i]);
    }
    meta += "],\"statuses\":{";
    bool first = true;
    for (unsigned st : {19u, 6u, 5u, 9u, 0u}) {
        meta += std::string(first ? "" : ",") + "\"" + std::to_string(st) + "\":" + json_quote(range_status_meaning(st));
        first = false;
    }
    meta += "},\"sigmaPerMm\":" + std::to_string(kSigmaPerMm) + ",\"notProduced\":" + json_quote(kNotProduced) + "}";
    buffer += "<script type=\"application/json\" id=\"meta\">" + meta + "</script>\n";

    std::string left_out = frames.left_out();
    if (other_requests > 0) {
        left_out += (left_out.empty() ? "" : ", ") + std::to_string(other_requests) +
                    (other_requests == 1 ? " request of another process" : " requests of other processes");
    }
    buffer += strprintf("<section id=\"overview\"><p id=\"overview-text\">%zu frames from %s; %zu differ from the "
                        "offline call",
                        count, xml_escape(frames.name()).c_str(), mismatches);
    if (error_replies > 0) {
        buffer += strprintf("; %zu replies are errors", error_replies);
    }
    if (!left_out.empty()) {
        buffer += "; left out: " + xml_escape(left_out);
    }
    buffer += ".</p>";
    const std::string unread = frames.unread();
    if (!unread.empty()) {
        buffer += "<p id=\"overview-unread\" class=\"unread\">Not read, and not on this page: " + xml_escape(unread) +
                  ".</p>";
    }
    buffer += "</section>\n";

    buffer += "<section id=\"summary\"><h2>Summary per generation</h2>\n<table class=\"summary\">" +
              std::string(kSummaryHead) + summary_rows(totals.summaries(), "");
    buffer += "</table>\n";
    if (!scenes.empty()) {
        buffer += "<h3>Per scene</h3>\n<table class=\"summary\"><tr><th>scene</th>" + std::string(kSummaryHead).substr(4);
        for (size_t i = 0; i < scenes.size(); ++i) {
            buffer += summary_rows(per_scene[i].summaries(), "<td class=\"name\">" + xml_escape(scenes[i]) + "</td>");
        }
        buffer += "</table>\n";
    }
    buffer += "</section>\n";

    buffer += "<section id=\"plots\"><h2>Reported against true range</h2>\n<div id=\"sweep\">";
    const std::vector<SweepSeries> series = sweep.series();
    if (series.empty()) {
        // A capture knows no scene, a scene may hold no target: an empty plot would only look like a failure.
        buffer += "<p>No frame of the input has a true target (a capture carries no scene truth), so there is no "
                  "true range to draw against.</p>";
    } else {
        const double max_mm = std::max(1000.0, sweep.max_true_mm() * 1.05);
        buffer += sweep_svg("every true target of the recording, by generation", series, max_mm);
    }
    buffer += "</div>\n</section>\n";
    buffer += reading_guide();
    buffer += "<section id=\"index\"><h2>Frames</h2>\n<div id=\"filters\"></div>\n<div id=\"pager\"></div>\n"
              "<table id=\"frame-index\"></table>\n<noscript><p>The index of frames and their details need "
              "JavaScript; the summary and the pictures above do not.</p></noscript>\n</section>\n";
    buffer += std::string("<script>") + kReportScript + "</script>\n</body></html>\n";
    out.write(buffer);
}

}  // namespace tarnek::tool
