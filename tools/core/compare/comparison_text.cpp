// The text, JSON and page of a comparison.
#include "tools/core/compare/comparison_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tools/core/analysis/scoring.h"
#include "tools/core/common/text.h"
#include "tools/core/pictures/svg_writer.h"
#include "tools/core/pictures/sweep_picture.h"

namespace tarnek::tool {
namespace {

// A value as the table shows it; a value that rounds to zero shows no sign.
std::string shown(const char *fmt, double v)
{
    std::string text = strprintf(fmt, v);
    // The printed text decides, not `v`: -0.04 under "%.1f" prints "-0.0" and becomes "0.0", while
    // -0.06 stays "-0.1".
    if (text[0] == '-' && std::strtod(text.c_str(), nullptr) == 0.0) {
        text.erase(0, 1);
    }
    return text;
}

// An outcome on both sides and its change, as one cell: "83.3 -> 66.7 (-16.7)", or the one value when
// it did not change; "—" for an outcome the row has not (no truth, no assigned report).
std::string change_cell(bool known, double a, double b, const char *fmt)
{
    if (!known) {
        return "\u2014";
    }
    const std::string va = shown(fmt, a), vb = shown(fmt, b);
    // Compared as shown, so a difference too small for the format counts as none: 83.31 and 83.34
    // both give "83.3" under "%.1f", and the cell holds that one value.
    if (va == vb) {
        return va;
    }
    // The change of the values as shown, so that 138.0 -> 137.9 reads (-0.1), not a rounded (-0.0).
    const std::string delta = shown(fmt, std::strtod(vb.c_str(), nullptr) - std::strtod(va.c_str(), nullptr));
    // `delta` brings its own minus sign but no plus, so one is added: 66.7 to 83.3 ends in
    // "(+16.6)".
    return va + " -> " + vb + " (" + (delta[0] != '-' ? "+" : "") + delta + ")";
}

// `text` padded with blanks to `width` characters (UTF-8 characters, not bytes: "—" is one).
std::string padded(const std::string &text, size_t width)
{
    size_t chars = 0;
    for (unsigned char ch : text) {
        // Continuation bytes have the top bits 10 and are not counted, so the three bytes of "—"
        // count as one character.
        chars += (ch & 0xC0) != 0x80 ? 1 : 0;
    }
    // The test keeps the unsigned subtraction from wrapping. Text wider than the column is
    // returned whole, which pushes the rest of the line to the right instead of cutting a value.
    return text + std::string(chars < width ? width - chars : 0, ' ');
}

// The finished cell texts of one row, shared by the text table and the page so that both round
// alike. `reported` appears on the page only.
struct Cells {
    std::string detection, bias, spread, false_targets, reported;
};

Cells cells_of(const OutcomeChange &ch)
{
    const OutcomeRow &a = ch.a, &b = ch.b;
    // A truth on one side is enough, so a row that the other side lacks still shows its
    // detections, against 0 there.
    const bool truth = a.true_targets > 0 || b.true_targets > 0;
    // Rates are fractions and become percent here. Bias needs an assigned report on both sides,
    // and spread needs two, since a single report has no deviation. The divisions for the reported
    // targets carry their own zero tests because the arguments are worked out before change_cell
    // looks at `known`.
    return {change_cell(truth, 100 * a.detection(), 100 * b.detection(), "%.1f"),
            change_cell(a.assigned > 0 && b.assigned > 0, a.bias_mm, b.bias_mm, "%.1f"),
            change_cell(a.assigned > 1 && b.assigned > 1, a.spread_mm, b.spread_mm, "%.1f"),
            change_cell(a.scored_frames > 0, a.false_per_frame(), b.false_per_frame(), "%.3f"),
            change_cell(a.frames > 0, a.frames > 0 ? double(a.reported) / a.frames : 0,
                        b.frames > 0 ? double(b.reported) / b.frames : 0, "%.2f")};
}

std::string side_line(const char *letter, const CompareSide &s) { return std::string(letter) + ": " + s.name; }

json row_json(const OutcomeRow &r)
{
    // Numbers go out unrounded, and `detection` is a fraction: 5 of 6 is 0.8333... here and 83.3
    // in the tables. A rate with nothing to divide by is 0 and not a dash, so a reader has to
    // check true_targets or scored_frames to tell it from a real zero.
    return {{"frames", r.frames},
            {"scored_frames", r.scored_frames},
            {"true_targets", r.true_targets},
            {"detected", r.detected},
            {"biased_misses", r.biased_misses},
            {"false_targets", r.false_targets},
            {"refused", r.refused},
            {"reported", r.reported},
            {"assigned", r.assigned},
            {"detection", r.detection()},
            {"bias_mm", r.bias_mm},
            {"spread_mm", r.spread_mm},
            {"false_per_frame", r.false_per_frame()}};
}

// The rows with a frame whose verdict changed.
size_t changed_rows(const Comparison &c)
{
    // Counted from the rows and not from `changes`, because that list stops at its limit and could
    // miss a row.
    return static_cast<size_t>(
        std::count_if(c.rows.begin(), c.rows.end(), [](const OutcomeChange &ch) { return ch.changed_frames > 0; }));
}

std::string html_table(const Comparison &c)
{
    std::string html = "<table><tr><th class=\"text\">" + c.row_kind + "</th><th>generation</th><th>frames</th>"
                       "<th>changed</th><th>detected %</th><th>bias mm</th><th>spread mm</th><th>false per frame</th>"
                       "<th>reported per frame</th></tr>\n";
    for (const OutcomeChange &ch : c.rows) {
        const Cells x = cells_of(ch);
        // The class is coloured by the tr.changed rule in the style block of comparison_page, so
        // the two names must agree. Cells are escaped as well as the key, since "->" holds a
        // character that has a meaning in HTML.
        html += std::string(ch.changed_frames > 0 ? "<tr class=\"changed\">" : "<tr>") + "<td class=\"text\">" +
                xml_escape(ch.a.key) + "</td><td>" + std::to_string(ch.a.generation) + "</td><td>" +
                std::to_string(ch.a.frames) + "</td><td>" + std::to_string(ch.changed_frames) + "</td><td>" +
                xml_escape(x.detection) + "</td><td>" +
                xml_escape(x.bias) + "</td><td>" + xml_escape(x.spread) + "</td><td>" + xml_escape(x.false_targets) +
                "</td><td>" + xml_escape(x.reported) + "</td></tr>\n";
    }
    return html + "</table>\n";
}

std::string html_changes(const Comparison &c)
{
    // The heading gives the full count, while the table below lists only the frames that were kept
    // and may be shorter.
    std::string html = "<h2>Frames whose verdict changed: " + std::to_string(c.changed_frames) + ", in " +
                       std::to_string(changed_rows(c)) + " " + c.row_kind + "s</h2>\n";
    if (c.changes.empty()) {
        return html;
    }
    html += "<table><tr><th>frame</th><th class=\"text\">where</th><th class=\"text\">" + c.row_kind +
            "</th><th>generation</th>"
            "<th class=\"text\">A</th><th class=\"text\">B</th></tr>\n";
    for (const VerdictChange &v : c.changes) {
        html += "<tr><td>" + std::to_string(v.frame) + "</td><td class=\"text\">" + xml_escape(v.origin) +
                "</td><td class=\"text\">" + xml_escape(v.scene) + "</td><td>" + std::to_string(v.generation) +
                "</td><td class=\"text\">" + xml_escape(v.a) + "</td><td class=\"text\">" + xml_escape(v.b) +
                "</td></tr>\n";
    }
    return html + "</table>\n";
}

// Per generation, the sweep of A and of B in one picture.
std::string html_sweeps(const Comparison &c)
{
    std::string html;
    for (const SweepSeries &sa : c.sweep_a) {
        // A's series goes first and B's series of the same generation follows, so both are drawn
        // on the same axes.
        std::vector<SweepSeries> both{sa};
        double max_mm = 0;
        for (const SweepSeries &sb : c.sweep_b) {
            if (sb.generation == sa.generation) {
                both.push_back(sb);
            }
        }
        for (const SweepSeries &s : both) {
            for (const SweepBucket &bucket : s.buckets) {
                // A bucket stands at the mean true distance of its samples. An empty one counts as
                // 0, which avoids a division by zero and never raises the maximum.
                max_mm = std::max(max_mm, bucket.samples > 0 ? bucket.true_sum / bucket.samples : 0.0);
            }
        }
        // The range gets 5 percent and 100 mm of room: a farthest mean of 3000 mm gives 3250. The
        // fixed part keeps the range above zero even when every bucket is empty.
        html += "<div class=\"sweep\">" +
                sweep_svg("generation " + std::to_string(sa.generation) + ": A and B", both, max_mm * 1.05 + 100) +
                "</div>\n";
    }
    return "<h2>Reported against true range, both sides</h2>\n" +
           (html.empty() ? "<p>No frame of the input has a true target: there is no sweep to draw.</p>\n" : html);
}

}  // namespace

std::string comparison_text(const std::string &input_name, const Comparison &c, const CompareSide &a,
                            const CompareSide &b)
{
    // The casts are there because uint64_t is not unsigned long long on every platform, and %llu
    // needs exactly that type.
    std::string text = "comparison of " + input_name + "\n" + side_line("A", a) + "\n" + side_line("B", b) + "\n" +
                       strprintf("frames %llu: results differ in %llu, verdict changed in %llu\n",
                                 static_cast<unsigned long long>(c.frames),
                                 static_cast<unsigned long long>(c.results_differ),
                                 static_cast<unsigned long long>(c.changed_frames));
    text += assignment_rule_text() + "; " + detection_rule_text() + "\n";
    text += "each outcome as A -> B (change), or one value where both sides give it\n\n";
    // The width is measured in bytes, which is never less than the number of characters, so the
    // longest key always fits its column.
    size_t key_width = 16;
    for (const OutcomeChange &ch : c.rows) {
        key_width = std::max(key_width, ch.a.key.size());
    }
    // The widths here must match those of the rows below: 3, 6 and 7 for the numbers and 26 for
    // each padded cell.
    text += padded(c.row_kind, key_width) +
            strprintf(" %3s %6s %7s  %-26s %-26s %-26s %s\n", "gen", "frames", "changed", "detected %", "bias mm",
                      "spread mm", "false per frame");
    for (const OutcomeChange &ch : c.rows) {
        const Cells x = cells_of(ch);
        // Cells that may hold "—" go through padded() because a width in printf counts bytes and
        // would leave the column two characters short.
        text += padded(ch.a.key, key_width) +
                strprintf(" %3u %6u %7llu  ", ch.a.generation, ch.a.frames,
                          static_cast<unsigned long long>(ch.changed_frames)) +
                padded(x.detection, 26) + " " + padded(x.bias, 26) + " " + padded(x.spread, 26) + " " + x.false_targets +
                "\n";
    }
    // The section hangs on the kept frames, so with a limit of 0 it is left out although the line
    // at the top still gives the count.
    if (!c.changes.empty()) {
        text += strprintf("\nframes whose verdict changed (A, then B), in %zu %ss:\n", changed_rows(c), c.row_kind.c_str());
        for (const VerdictChange &v : c.changes) {
            text += strprintf("frame %llu (%s, %s, generation %u): %s | %s\n", static_cast<unsigned long long>(v.frame),
                              v.origin.c_str(), v.scene.c_str(), v.generation, v.a.c_str(), v.b.c_str());
        }
        // With 25 changed frames and 20 kept, the last line reads "... and 5 more".
        if (c.changed_frames > c.changes.size()) {
            text += strprintf("... and %llu more\n", static_cast<unsigned long long>(c.changed_frames - c.changes.size()));
        }
    }
    return text;
}

json comparison_json(const std::string &input_name, const Comparison &c, const CompareSide &a, const CompareSide &b)
{
    // Made an array from the start, so a comparison without rows is written as [] and not null.
    json rows = json::array();
    for (const OutcomeChange &ch : c.rows) {
        // The key's own name varies with the kind of row, "scene" or "cell"; `rows_of` in the
        // result tells a reader which name to look up, here and in `changes`.
        rows.push_back({{c.row_kind, ch.a.key},
                        {"generation", ch.a.generation},
                        {"changed_frames", ch.changed_frames},
                        {"a", row_json(ch.a)},
                        {"b", row_json(ch.b)}});
    }
    json changes = json::array();
    // This list may be cut short, so the total has to be taken from changed_frames and not from
    // its length.
    for (const VerdictChange &v : c.changes) {
        changes.push_back({{"frame", v.frame}, {"origin", v.origin}, {c.row_kind, v.scene}, {"generation", v.generation},
                           {"a", v.a}, {"b", v.b}});
    }
    return {{"input", input_name},
            {"a", {{"name", a.name}, {"overrides", a.overrides}}},
            {"b", {{"name", b.name}, {"overrides", b.overrides}}},
            {"frames", c.frames},
            {"results_differ", c.results_differ},
            {"changed_frames", c.changed_frames},
            {"rows_of", c.row_kind},
            {"rows", rows},
            {"changes", changes}};
}

std::string comparison_page(const std::string &input_name, const Comparison &c, const CompareSide &a,
                            const CompareSide &b, const std::vector<std::string> &worse, const std::string &pictures)
{
    // The style sits in the page itself, so the saved file needs no other file beside it to be
    // shown.
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>tarnek compare: " +
                       xml_escape(input_name) +
                       "</title><style>body{font-family:sans-serif;margin:24px;color:#222}"
                       "table{border-collapse:collapse;margin:6px 0}td,th{border:1px solid #bbb;padding:3px 8px;"
                       "text-align:right;white-space:nowrap}th{background:#eef}.text{text-align:left}"
                       ".worse{color:#b00020}.sweep{display:inline-block;margin:6px}tr.changed td{background:#fff4d6}"
                       "</style></head><body>\n"
                       "<h1>tarnek compare</h1>\n<p>" +
                       xml_escape(input_name) + ": " + std::to_string(c.frames) + " frames; results differ in " +
                       std::to_string(c.results_differ) + "</p>\n<ul><li><b>A</b>: " + xml_escape(a.name) +
                       "</li><li><b>B</b>: " + xml_escape(b.name) + "</li></ul>\n";
    // The lines are worded by the caller and only escaped here; an empty list leaves no trace on
    // the page.
    for (const std::string &w : worse) {
        html += "<p class=\"worse\">worse: " + xml_escape(w) + "</p>\n";
    }
    // A grid's pictures come first: its table holds a row per cell, hundreds of them.
    const std::string tables =
        "<h2>Outcomes per " + c.row_kind + " and generation (A -&gt; B)</h2>\n" + html_table(c) + html_changes(c);
    // Any pictures given take the place of the sweeps, and html_sweeps is then not called. They
    // are inserted as they stand, so they must already be HTML, unlike the names above, which are
    // escaped.
    html += (pictures.empty() ? tables + html_sweeps(c) : pictures + tables) + "</body></html>\n";
    return html;
}

}  // namespace tarnek::tool
