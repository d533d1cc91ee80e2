// The explained frame drawn: the histogram picture of its last pass with what the steps left out.
#include "tools/core/pictures/explain_picture.h"

#include <cmath>

#include "tools/core/common/text.h"

namespace tarnek::tool {
namespace {

// Characters of a key line that fit the picture's width at its font size.
constexpr size_t kKeyLineCharacters = 112;

// Returns a pointer into e.passes, so the explanation must outlive it, or null when no pass ran. A
// skipped pass does not replace an earlier one: with ran, ran, skipped, the second is returned.
const PassStep *last_pass(const Explanation &e)
{
    const PassStep *last = nullptr;
    for (const PassStep &p : e.passes) {
        last = p.ran ? &p : last;
    }
    return last;
}

// The pulses (generations 3 and 4) or candidate bins above the threshold (generation 2) that were not
// reported, with what stopped each.
void add_unreported(const Explanation &e, const PassStep &p, HistogramPicture &picture)
{
    for (const PulseStep &s : p.pulses) {
        if (s.fate == PulseFate::Reported) {
            continue;
        }
        // Drawing an unreported entry uses only its window bins and its label, so the zeros never
        // reach the picture.
        picture.unreported.push_back({s.pulse.start_bin, s.pulse.end_bin, double(s.pulse.peak_phase), 0, s.pulse.sigma,
                                      0, s.pulse.signal_events});
        // Labels are matched to the unreported entries by index, so both lists must grow together.
        // detected_as counts from 0: 0 is labelled P1.
        picture.unreported_labels.push_back("P" + std::to_string(s.detected_as + 1) + ": " + pulse_fate_name(s.fate));
    }
    const int half = e.config.gen2_range_half_width;
    for (const Gen2Bin &b : p.gen2_bins) {
        if (b.above && b.fate != CandidateFate::Reported) {
            // Signed, because the window may start below bin 0. With a half width of 2 and a
            // period of 24, bin 0 gives -2 to 2, which the drawing wraps to bins 22, 23, 0, 1 and
            // 2.
            const int bin = static_cast<int>(b.bin);
            picture.unreported.push_back({bin - half, bin + half, double(b.phase), 0, b.sigma, 0, b.signal});
            picture.unreported_labels.push_back("bin " + std::to_string(b.bin) + ": " + candidate_fate_name(b.fate));
        }
    }
}

std::vector<std::string> notes_of(const Explanation &e)
{
    std::vector<std::string> notes;
    const auto add = [&](const std::string &line) {
        for (const std::string &l : wrapped_lines(line, kKeyLineCharacters)) {
            notes.push_back(l);
        }
    };
    // Verdicts and truth are paired by index, so truth needs at least as many entries as verdicts.
    for (size_t t = 0; t < e.verdicts.size(); ++t) {
        const TargetVerdict &v = e.verdicts[t];
        add("true " + format_number(std::round(e.truth[t].target.distance_mm)) + " mm: " +
            (v.rejected ? v.step + (v.function.empty() ? "" : " (" + v.function + ")") + ": " : "") + v.reason);
    }
    add(e.same_as_driver ? "results: the same as TARNEK_hist_process_data on the same records"
                         : "results: NOT the same as TARNEK_hist_process_data on the same records");
    return notes;
}

}  // namespace

// Cuts at the last blank that fits. At width 10, "aaaa bbbb cccc" gives "aaaa bbbb" and an
// indented "cccc". Empty text still gives one empty line.
std::vector<std::string> wrapped_lines(const std::string &text, size_t width)
{
    // Later lines are indented by four no-break spaces (an SVG text folds ordinary ones), which take room.
    constexpr size_t kIndent = 4;
    const std::string indent = "\u00a0\u00a0\u00a0\u00a0";
    std::vector<std::string> lines;
    std::string rest = text;
    // Keeps at least one character of room after the indent is taken off, so each cut shortens the
    // rest and the loop ends.
    size_t room = std::max<size_t>(width, kIndent + 1);
    while (rest.size() > room) {
        size_t cut = rest.rfind(' ', room);
        // Without a usable blank the word itself is split at the full room.
        cut = cut == std::string::npos || cut == 0 ? room : cut;
        lines.push_back((lines.empty() ? "" : indent) + rest.substr(0, cut));
        // The blank at a cut is dropped, but a split word keeps its next character.
        rest = rest.substr(rest[cut] == ' ' ? cut + 1 : cut);
        room = std::max<size_t>(width, kIndent + 1) - kIndent;
    }
    lines.push_back((lines.empty() ? "" : indent) + rest);
    return lines;
}

HistogramPicture explanation_picture(const Explanation &e, const std::string &title)
{
    HistogramPicture p;
    p.generation = e.generation;
    p.title = "explain " + title;
    const PassStep *last = last_pass(e);
    // If no pass ran, the bins stay empty while the targets, truth and notes are still filled in.
    if (last != nullptr) {
        const TARNEK_histogram_bin_data &h = last->working;
        const int bins = std::min<int>(h.bin_count, TARNEK_HIST_BINS);
        p.bins.assign(h.bin_data, h.bin_data + bins);
        // Filling these also switches on the outlines and the second legend row.
        if (last->subtracts_xtalk) {
            p.raw_bins.assign(last->prepared.bin_data, last->prepared.bin_data + bins);
            p.xtalk_bins.assign(last->aligned_xtalk.bin_data, last->aligned_xtalk.bin_data + bins);
        }
        p.thresholds = last->thresholds;
        p.ambient = h.ambient_per_bin;
        p.period = static_cast<int>(last->period_bins);
        p.zero_phase = h.zero_distance_phase;
        add_unreported(e, *last, p);
        p.phase_window_shown = e.generation == 3 || e.generation == 4;
        p.phase_window_has_low = e.phase_window.has_low;
        p.phase_window_low = e.phase_window.low;
        p.phase_window_high = e.phase_window.high;
    }
    p.mm_per_bin = 2048.0 * e.mm_per_phase;
    // The distance at the zero phase, not at bin 0: an offset of 40 with a gain of 2048 gives 10
    // mm.
    p.mm_at_zero = static_cast<double>(e.config.range_offset_mm) * e.config.range_gain / 8192.0;
    for (unsigned i = 0; i < e.results.entry_count && i < TARNEK_MAX_ENTRIES; ++i) {
        p.targets.push_back(plot_target(e.results.entries[i], e.generation));
    }
    // Known but empty truth is drawn as "no target in the scene"; unknown truth gets no key line.
    p.truth_known = e.truth_known;
    for (const TargetTruth &t : e.truth) {
        p.truth.push_back({static_cast<double>(t.phase), t.target.distance_mm, t.target.reflectance});
    }
    p.notes = notes_of(e);
    return p;
}

std::string explanation_svg(const Explanation &e, const std::string &title, CountScale scale)
{
    // The scale changes only the count axis, not the picture's data.
    return histogram_svg(explanation_picture(e, title), scale);
}

}  // namespace tarnek::tool
