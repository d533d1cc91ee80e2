// The report's frames as page data.
#include "tools/core/report/frame_data.h"

#include <algorithm>
#include <cmath>

#include "tools/core/common/json.h"
#include "tools/core/pictures/histogram_picture.h"
#include "tools/core/process/result_text.h"

namespace tarnek::tool {
namespace {

void append_int(std::string &out, long long v) { out += std::to_string(v); }

// "i" to "n": where the frame stands, how its reply went and its score.
void append_frame_facts(std::string &out, size_t index, int scene, const FrameExchange &f, const FrameAnalysis &a)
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
        append_int(out, a.score.misses());
        out += ",\"b\":";
        append_int(out, a.score.biased_misses);
        out += ",\"n\":";
        append_int(out, a.score.false_targets);
    } else {
        out += ",\"m\":null,\"b\":null,\"n\":null";
    }
}

// One entry of "E"; `pulse` says whether the generation writes the pulse fields, `truth` is the true
// target it is assigned to or -1, `in_band` whether it lies in that target's band.
void append_entry(std::string &out, const TARNEK_range_data &e, bool pulse, int truth, bool in_band)
{
    out += '[';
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
    append_int(out, truth);
    out += in_band ? ",1]" : ",0]";
}

// The entries of "E" (an ok reply's), the end of the array, and "D", the DMAX values when the generation
// writes them.
void append_results(std::string &out, const FrameAnalysis &a)
{
    const bool pulse = writes_pulse_fields(a.generation);
    const unsigned count = a.reply_ok ? std::min<unsigned>(a.results.entry_count, TARNEK_MAX_ENTRIES) : 0;
    for (unsigned i = 0; i < count; ++i) {
        out += i > 0 ? "," : "";
        const int truth = a.scored && i < a.score.truth_of_entry.size() ? a.score.truth_of_entry[i] : -1;
        const bool in_band =
            truth >= 0 && a.score.targets[static_cast<size_t>(truth)].outcome == TargetOutcome::Detected;
        append_entry(out, a.results.entries[i], pulse, truth, in_band);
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
}

}  // namespace

void append_frame_index(std::string &out, size_t index, int scene, const FrameExchange &f, const FrameAnalysis &a)
{
    append_frame_facts(out, index, scene, f, a);
    out += ",\"e\":[";
    const unsigned count = a.reply_ok ? std::min<unsigned>(a.results.entry_count, TARNEK_MAX_ENTRIES) : 0;
    for (unsigned i = 0; i < count; ++i) {
        out += i > 0 ? "," : "";
        append_int(out, a.results.entries[i].peak_range_mm);
        out += ',';
        append_int(out, a.results.entries[i].range_status);
    }
    out += "],\"t\":";
    if (!a.picture.truth_known) {
        out += "null}";
        return;
    }
    out += '[';
    for (size_t i = 0; i < a.picture.truth.size(); ++i) {
        out += i > 0 ? "," : "";
        // Rounded as the page's script rounds (Math.round): half up.
        append_int(out, static_cast<long long>(std::floor(a.picture.truth[i].distance_mm + 0.5)));
    }
    out += "]}";
}

void append_frame_details(std::string &out, const FrameAnalysis &a)
{
    out += "{\"E\":[";
    append_results(out, a);
    out += ",\"P\":";
    append_picture_json(out, a.picture);
    out += '}';
}

}  // namespace tarnek::tool
