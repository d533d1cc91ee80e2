// One self-contained HTML page from a demo recording: no scripts, no external resources.
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "analysis.h"
#include "commands.h"
#include "demo.h"
#include "record_bytes.h"
#include "strprintf.h"
#include "svg.h"
#include "tool_error.h"

namespace tarnek::tool {
namespace {

// A process-1 exchange of the recording.
struct Frame {
    // Both halves start as JSON null, and read_frames takes null to mean that this half has not
    // been recorded, so a Frame it returns has both set.
    json request;  // one recorded line each
    json reply;
};

// Pairs request and reply lines by their exchange number and returns the complete pairs in
// ascending exchange order, whatever order the lines came in. A half whose partner is absent is
// dropped silently; a malformed line, or a recording without one complete pair, throws ToolError.
std::vector<Frame> read_frames(const std::string &text, const std::string &source)
{
    std::map<int64_t, Frame> by_exchange;
    std::istringstream in(text);
    std::string line;
    size_t number = 0;
    while (std::getline(in, line)) {
        // Blank lines are counted before they are skipped, so the number in an error message
        // matches the line in the recording.
        ++number;
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        const json entry = parse_json(line, source + " line " + std::to_string(number));
        // The later lookups by key rely on this check: entry is const, and operator[] on a const
        // json must not be given a key that is absent. Requiring an integer also makes the
        // get<int64_t>() below valid.
        if (!entry.is_object() || !entry.contains("exchange") || !entry.contains("direction") ||
            !entry.contains("datagram") || !entry["exchange"].is_number_integer()) {
            throw ToolError(source + " line " + std::to_string(number) +
                            ": not a line of `tarnek demo --record` (needs exchange, direction and datagram)");
        }
        // Exchanges with another label, or with none, still have to pass the format check above,
        // but they take no part in the report.
        if (entry.value("label", "") != "frame") {
            continue;
        }
        // operator[] creates an empty Frame the first time an exchange number is seen. A direction
        // other than "request" is filed as the reply, and a repeated line for the same half
        // replaces the earlier one.
        Frame &f = by_exchange[entry["exchange"].get<int64_t>()];
        (entry["direction"] == "request" ? f.request : f.reply) = entry;
    }
    std::vector<Frame> frames;
    for (auto &kv : by_exchange) {
        if (!kv.second.request.is_null() && !kv.second.reply.is_null()) {
            frames.push_back(kv.second);
        }
    }
    if (frames.empty()) {
        throw ToolError(source + ": no histogram-processing frame with its reply in the recording");
    }
    return frames;
}

// Gives the scene's targets in recorded order. A request without "truth" yields an empty list,
// which frame_html prints as "none" and html_report leaves out of its detection counts; absent
// members of a target become 0.
std::vector<TargetTruth> truth_of(const json &request)
{
    std::vector<TargetTruth> out;
    for (const json &t : request.value("truth", json::array())) {
        out.push_back({{t.value("distance_mm", 0.0), t.value("reflectance", 0.0)},
                       static_cast<uint16_t>(t.value("phase", 0)), 0.0});
    }
    return out;
}

// The page has no external style sheet, so the class names used by frame_html (frame, ok,
// mismatch) get their look here.
const char *kStyle =
    "body{font-family:sans-serif;margin:24px;color:#222}"
    "table{border-collapse:collapse;margin:6px 0}td,th{border:1px solid #bbb;padding:3px 8px;text-align:right}"
    "th{background:#eef}section.frame{border-top:1px solid #ccc;margin-top:18px;padding-top:8px}"
    ".mismatch{color:#b00;font-weight:bold}.ok{color:#070}";

// Whether the service and the offline call agree on what the generations write; bytes a generation
// leaves alone carry whatever earlier replies left in the service's send buffer, so they are not compared.
bool same_results(const TARNEK_range_results &a, const TARNEK_range_results &b, int generation)
{
    // Equal counts are established first, so that one count can bound the loop over both records.
    // Generation 2 is exempt from the DMAX comparison, in step with frame_html, which prints no
    // DMAX line for it.
    if (a.entry_count != b.entry_count || std::memcmp(&a, &b, 4) != 0 ||
        (generation != 2 && std::memcmp(a.ambient_dmax, b.ambient_dmax, sizeof a.ambient_dmax) != 0)) {
        return false;
    }
    // The cap keeps the index inside entries even when the recorded entry_count is larger than the
    // array.
    for (unsigned i = 0; i < std::min<unsigned>(a.entry_count, TARNEK_MAX_ENTRIES); ++i) {
        const TARNEK_range_data &x = a.entries[i];
        const TARNEK_range_data &y = b.entries[i];
        if (x.peak_range_mm != y.peak_range_mm || x.peak_phase != y.peak_phase || x.sigma != y.sigma ||
            x.range_status != y.range_status || x.signal_events != y.signal_events ||
            x.total_events != y.total_events || x.peak_signal_rate != y.peak_signal_rate) {
            return false;
        }
    }
    return true;
}

// Renders one exchange as a page section and reports through agrees whether the offline run
// matches the recorded reply. A reply with a status other than IPP_STATUS_OK ends the section
// early and leaves *agrees untouched, so the caller must initialise it.
std::string frame_html(const DriverLibrary &lib, const Frame &f, size_t index, bool *agrees)
{
    const json &req = f.request;
    const int generation = req.value("generation", 0);
    // The recorded arguments are wrapped as a process-1 request and run again through the library,
    // which gives the result the recorded reply is compared with.
    const ProcessRequest request =
        request_from_json(lib, {{"process", 1}, {"arguments", req["datagram"]["arguments"]}});
    const ProcessResult offline = run_process(lib, request);
    const std::vector<TargetTruth> truth = truth_of(req);
    // The heading carries two numbers: index is the position in this report, counted from 1, while
    // the recorded "frame" is counted from 0 and raised by one, so a recorded 0 reads as 1.
    std::string html = strprintf("<section class=\"frame\" id=\"frame-%zu\">\n<h3>frame %zu: generation %d, %s %d</h3>\n",
                                 index, index, generation, xml_escape(req.value("scene", "")).c_str(),
                                 req.value("frame", 0) + 1);
    std::string t;
    for (const TargetTruth &tt : truth) {
        t += (t.empty() ? "" : ", ") + strprintf("%.0f mm (%.0f %%)", tt.target.distance_mm, tt.target.reflectance);
    }
    html += "<p>true targets: " + (t.empty() ? std::string("none") : t) + "</p>\n";
    const json &reply = f.reply["datagram"];
    const std::string status = reply.value("status", "");
    if (status != "IPP_STATUS_OK") {
        return html + "<p>reply: " + xml_escape(status) + "</p>\n</section>\n";
    }
    TARNEK_range_results results;
    std::memset(&results, 0, sizeof results);
    from_json(range_results_layout(), reply["outputs"]["results"], results, "results");
    *agrees = same_results(record_of<TARNEK_range_results>(offline.outputs.at("results")), results, generation);
    // This table shows what the service replied, whereas the picture further down is drawn from
    // the offline run. When the two disagree, table and picture can therefore show different
    // targets.
    html += "<table class=\"targets\"><tr><th>target</th><th>range mm</th><th>low mm</th><th>high mm</th>"
            "<th>sigma</th><th>status</th><th>signal</th><th>ambient</th><th>peak phase</th></tr>\n";
    for (unsigned i = 0; i < std::min<unsigned>(results.entry_count, TARNEK_MAX_ENTRIES); ++i) {
        const TARNEK_range_data &e = results.entries[i];
        html += strprintf("<tr><td>%u</td><td>%d</td><td>%d</td><td>%d</td><td>%u</td><td>%u</td><td>%d</td><td>%d</td>"
                          "<td>%u</td></tr>\n",
                          e.target_index, e.peak_range_mm, e.low_range_mm, e.high_range_mm, e.sigma, e.range_status,
                          e.signal_events, e.ambient_events, e.peak_phase);
    }
    html += "</table>\n";
    if (generation != 2) {
        html += strprintf("<p>ambient DMAX: %d, %d, %d, %d, %d mm</p>\n", results.ambient_dmax[0], results.ambient_dmax[1],
                          results.ambient_dmax[2], results.ambient_dmax[3], results.ambient_dmax[4]);
    }
    html += *agrees ? "<p class=\"ok\">the offline call gives the same results</p>\n"
                    : "<p class=\"mismatch\">the offline call gives different results</p>\n";
    html += histogram_svg(histogram_picture(lib, request, offline, truth));
    return html + "</section>\n";
}

}  // namespace

// The sections are rendered first, into body, because the mismatch count, the detection table and
// the sweep picture that precede them on the page are known only after the last frame.
std::string html_report(const DriverLibrary &lib, const std::string &recording, const std::string &source)
{
    const std::vector<Frame> frames = read_frames(recording, source);
    std::map<int, SweepSeries> sweep;
    std::map<int, std::pair<unsigned, unsigned>> detection;  // generation: detected, true targets
    // The sweep axes reach at least 1000 mm, and 5 % beyond the farthest true target: one at 4000
    // mm extends them to 4200 mm.
    double max_mm = 1000;
    std::string body;
    size_t mismatches = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame &f = frames[i];
        const int g = f.request.value("generation", 0);
        // Starting from true means that a refused frame, for which frame_html makes no comparison,
        // is not counted as a mismatch.
        bool agrees = true;
        body += frame_html(lib, f, i + 1, &agrees);
        mismatches += agrees ? 0 : 1;
        const json &reply = f.reply["datagram"];
        // A refused frame keeps its section and its place in the frame total, but its true targets
        // enter neither the detection counts nor the sweep.
        if (reply.value("status", "") != "IPP_STATUS_OK") {
            continue;
        }
        TARNEK_range_results results;
        std::memset(&results, 0, sizeof results);
        from_json(range_results_layout(), reply["outputs"]["results"], results, "results");
        for (const TargetTruth &t : truth_of(f.request)) {
            int range = 0;
            auto &d = detection[g];
            // The target is counted before a range is looked for, so a miss still raises the
            // total. The series is named here too, which gives a generation without a single point
            // its legend entry.
            ++d.second;
            sweep[g].name = "generation " + std::to_string(g);
            max_mm = std::max(max_mm, t.target.distance_mm * 1.05);
            if (nearest_range(results, t.target.distance_mm, &range)) {
                // The point is plotted whatever its error; only the detected count depends on the
                // tolerance. A reported range far from the truth thus shows as a point off the
                // diagonal.
                sweep[g].points.emplace_back(t.target.distance_mm, range);
                if (std::fabs(range - t.target.distance_mm) <= detection_tolerance_mm(t.target.distance_mm)) {
                    ++d.first;
                }
            }
        }
    }
    std::vector<SweepSeries> series;
    // The map yields generations in ascending order, and that order fixes the colour and dot size
    // that sweep_svg gives to a series.
    for (auto &kv : sweep) {
        series.push_back(kv.second);
    }
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<title>tarnek demo report</title><style>" +
                       std::string(kStyle) + "</style></head><body>\n<h1>tarnek demo report</h1>\n";
    html += strprintf("<p id=\"overview\">%zu frames from %s; %zu differ from the offline call.</p>\n", frames.size(),
                      xml_escape(source).c_str(), mismatches);
    html += "<table id=\"summary\"><tr><th>generation</th><th>true targets</th><th>detected</th></tr>\n";
    for (const auto &kv : detection) {
        html += strprintf("<tr><td>%d</td><td>%u</td><td>%u</td></tr>\n", kv.first, kv.second.second, kv.second.first);
    }
    html += "</table>\n<div id=\"sweep\">" + sweep_svg("reported against true range", series, max_mm) + "</div>\n";
    return html + body + "</body></html>\n";
}

}  // namespace tarnek::tool
