// The histogram picture: the working histogram's bins, ambient level, thresholds, zero distance, true
// distances and reported targets with their pulse windows, the count axis, the bin and distance scales,
// and a key of the targets.
#include "tools/core/pictures/histogram_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/core/common/json.h"
#include "tools/core/common/text.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/pictures/svg_writer.h"
#include "tools/core/process/result_text.h"

namespace tarnek::tool {
namespace {

// Colours of the fixed elements; the targets' are target_colour's.
const char *const kBarColour = "#4a78b5";
const char *const kAmbientColour = "#1b9e77";
const char *const kThresholdColour = "#d62728";
const char *const kTruthColour = "#555555";
const char *const kRawColour = "#7f9cc4";
const char *const kXtalkColour = "#8c564b";

// The count axis: its range, its ticks and where a count lies on it.
struct CountAxis {
    CountScale scale = CountScale::Linear;
    double lo = 0;
    double hi = 1;
    double top = 0;
    double height = 1;
    std::vector<double> ticks;

    double y(double v) const
    {
        double f;
        if (scale == CountScale::Log) {
            f = (std::log10(std::max(v, lo)) - std::log10(lo)) / (std::log10(hi) - std::log10(lo));
        } else {
            f = (v - lo) / (hi - lo);
        }
        return top + height - std::clamp(f, 0.0, 1.0) * height;
    }
};

CountAxis count_axis(const HistogramPicture &p, CountScale scale, double top, double height)
{
    CountAxis a;
    a.scale = scale;
    a.top = top;
    a.height = height;
    double vmax = std::max(1.0, p.ambient);
    double vmin_positive = p.ambient > 0 ? p.ambient : 1e300;
    double floor_level = p.ambient;
    for (const std::vector<int32_t> *counts : {&p.bins, &p.raw_bins, &p.xtalk_bins}) {
        for (int32_t v : *counts) {
            vmax = std::max(vmax, static_cast<double>(v));
            if (v > 0) {
                vmin_positive = std::min(vmin_positive, static_cast<double>(v));
            }
        }
    }
    for (int32_t v : p.thresholds) {
        vmax = std::max(vmax, static_cast<double>(v));
        floor_level = std::min(floor_level, static_cast<double>(v));
        if (v > 0) {
            vmin_positive = std::min(vmin_positive, static_cast<double>(v));
        }
    }
    if (scale == CountScale::Log) {
        // A decade below half the smallest level, so that the ambient line never sits on the axis.
        a.lo = std::pow(10.0, std::floor(std::log10(std::max(1.0, 0.5 * std::min({vmin_positive, vmax, floor_level > 0 ? floor_level : vmax})))));
        a.hi = std::pow(10.0, std::ceil(std::log10(vmax * 1.05)));
        if (a.hi <= a.lo) {
            a.hi = a.lo * 10;
        }
        for (double v = a.lo; v <= a.hi * 1.0001; v *= 10) {
            a.ticks.push_back(v);
        }
        return a;
    }
    a.hi = vmax * 1.08;
    a.lo = 0;
    if (scale == CountScale::FromAmbient && floor_level > 0) {
        const double start = 0.9 * floor_level;
        const double step = tick_step(a.hi - start, 5);
        a.lo = std::floor(start / step) * step;
    }
    const double step = tick_step(a.hi - a.lo, 5);
    for (double v = std::ceil(a.lo / step) * step; v <= a.hi; v += step) {
        a.ticks.push_back(v);
    }
    return a;
}

// The bins a pulse window covers, as runs of physical bins: a window that wraps past the end of the
// period gives two runs, so that it is drawn where its bins are and not across the whole picture.
std::vector<std::pair<int, int>> window_runs(const PlotTarget &t, int period, int bins)
{
    std::vector<std::pair<int, int>> runs;
    const int p = period > 0 ? period : bins;
    if (p <= 0 || t.end_bin < t.start_bin) {
        return runs;
    }
    const int length = std::min(t.end_bin - t.start_bin + 1, p);
    for (int k = 0; k < length; ++k) {
        const int b = ((t.start_bin + k) % p + p) % p;
        if (b >= bins) {
            continue;
        }
        if (!runs.empty() && runs.back().second == b - 1) {
            runs.back().second = b;
        } else {
            runs.emplace_back(b, b);
        }
    }
    return runs;
}

std::string runs_text(const std::vector<std::pair<int, int>> &runs)
{
    std::string out;
    for (const auto &r : runs) {
        out += (out.empty() ? "" : ", ") +
               (r.first == r.second ? std::to_string(r.first) : std::to_string(r.first) + "\u2013" + std::to_string(r.second));
    }
    return out.empty() ? "none" : out;
}

std::string target_key(const HistogramPicture &p, size_t i)
{
    const PlotTarget &t = p.targets[i];
    return "T" + std::to_string(i + 1) + "  " + std::to_string(t.range_mm) + " mm, sigma " + std::to_string(t.sigma) +
           " (" + format_number(std::round(t.sigma / double(kSigmaPerMm))) + " mm), status " + std::to_string(t.status) +
           " " + range_status_meaning(static_cast<unsigned>(t.status)) + ", signal " + std::to_string(t.signal_events) +
           ", window bins " + runs_text(window_runs(t, p.period, static_cast<int>(p.bins.size())));
}

std::string truth_key(const HistogramPicture &p)
{
    if (p.truth.empty()) {
        return "true: no target in the scene";
    }
    std::string key = "true:";
    for (size_t i = 0; i < p.truth.size(); ++i) {
        key += (i == 0 ? " " : ", ") + format_number(std::round(p.truth[i].distance_mm)) + " mm (" +
               format_number(p.truth[i].reflectance) + " %)";
    }
    return key + " (grey dashed lines)";
}

// One legend entry: a small sample of the element, then its name; returns the x after it.
double legend_entry(Svg &svg, double x, double y, const std::string &kind, const std::string &colour,
                    const std::string &name)
{
    if (kind == "bar") {
        svg.rect(x, y - 9, 12, 10, "fill:" + colour);
    } else if (kind == "outline") {
        svg.rect(x + 1, y - 8, 10, 9, "fill:none;stroke-width:1.5;stroke:" + colour);
    } else if (kind == "tint") {
        svg.rect(x, y - 9, 12, 10, "fill:" + colour + ";opacity:0.3");
    } else {
        svg.line(x, y - 4, x + 18, y - 4, "stroke:" + colour + ";stroke-width:2" + kind);
    }
    const bool box = kind == "bar" || kind == "tint" || kind == "outline";
    svg.text(x + (box ? 16 : 22), y, name, "font-size:11px");
    return x + (box ? 16 : 22) + text_width(name, 11) + 14;
}

// Where the parts of the picture lie: the tag row of true distances, a row of window brackets per
// target, the plot, and below it the bin and distance scales and the key.
struct Geometry {
    double width = 820;
    double left = 84;
    double right = 24;
    double tag_row = 52;            // true-distance tags, under one or two rows of the legend
    double first_target_row = 0;    // one row of window brackets per target
    double top = 0;
    double plot_height = 230;
    double plot_width = 0;
    double bottom = 0;
    double height = 0;
    size_t bins = 1;                // bins drawn, at least one
    double bin_width = 0;
    double x(double bin) const { return left + bin * bin_width; }
};

Geometry geometry_of(const HistogramPicture &p)
{
    Geometry g;
    const size_t targets = p.targets.size();
    if (!p.raw_bins.empty()) {
        g.tag_row += 16;  // the crosstalk's row of the legend
    }
    g.first_target_row = g.tag_row + 16;
    const size_t rows = std::max<size_t>(targets + p.unreported.size(), 1);
    g.top = g.first_target_row + 14 * static_cast<double>(rows) + 4;
    g.plot_width = g.width - g.left - g.right;
    g.bottom = g.top + g.plot_height;
    const size_t key_lines = std::max<size_t>(targets, 1) + (p.truth_known ? 1 : 0) + p.notes.size();
    g.height = g.bottom + 74 + 16 * static_cast<double>(key_lines);
    g.bins = std::max<size_t>(p.bins.size(), 1);
    g.bin_width = g.plot_width / static_cast<double>(g.bins);
    return g;
}

// The title, and the legend of the fixed elements in one row under it.
void draw_title_and_legend(Svg &svg, const Geometry &g, const HistogramPicture &p)
{
    svg.text(g.left, 20, p.title, "font-size:14px;font-weight:bold");
    double lx = g.left;
    lx = legend_entry(svg, lx, 40, "bar", kBarColour, "events per bin");
    lx = legend_entry(svg, lx, 40, ";stroke-dasharray:6,3", kAmbientColour, "ambient");
    if (!p.thresholds.empty()) {
        lx = legend_entry(svg, lx, 40, "", kThresholdColour, "threshold");
    }
    lx = legend_entry(svg, lx, 40, ";stroke-dasharray:8,3,2,3", "#000000", "zero distance");
    lx = legend_entry(svg, lx, 40, ";stroke-dasharray:3,3", kTruthColour, "true distance");
    if (!p.targets.empty()) {
        legend_entry(svg, lx, 40, "tint", target_colour(0), "pulse window, peak (T1\u2026T4)");
    }
    if (!p.raw_bins.empty()) {
        lx = legend_entry(svg, g.left, 56, "outline", kRawColour, "before the crosstalk subtraction");
        legend_entry(svg, lx, 56, ";stroke-dasharray:5,2", kXtalkColour,
                     "crosstalk subtracted: the calibration's shape at this measurement's rate");
    }
}

// Pulse windows as tints under the bars, each target in its colour, a wrapped window in its two parts.
void draw_pulse_windows(Svg &svg, const Geometry &g, const HistogramPicture &p)
{
    for (size_t i = 0; i < p.targets.size(); ++i) {
        for (const auto &run : window_runs(p.targets[i], p.period, static_cast<int>(p.bins.size()))) {
            svg.rect(g.x(run.first), g.top, g.bin_width * (run.second - run.first + 1), g.plot_height,
                     std::string("fill:") + target_colour(i) + ";opacity:0.16", "pulse-window");
        }
    }
}

// Steps over the bins, one level per bin.
std::vector<std::pair<double, double>> bin_steps(const Geometry &g, const CountAxis &axis,
                                                 const std::vector<int32_t> &levels)
{
    std::vector<std::pair<double, double>> steps;
    for (size_t i = 0; i < levels.size() && i < g.bins; ++i) {
        steps.emplace_back(g.x(static_cast<double>(i)), axis.y(levels[i]));
        steps.emplace_back(g.x(static_cast<double>(i + 1)), axis.y(levels[i]));
    }
    return steps;
}

// The bars, the histogram before the crosstalk subtraction as outlines behind them and the crosstalk as
// steps, the thresholds as steps over them and the ambient level as a dashed line.
void draw_counts(Svg &svg, const Geometry &g, const CountAxis &axis, const HistogramPicture &p)
{
    for (size_t i = 0; i < p.raw_bins.size() && i < g.bins; ++i) {
        const double y = axis.y(p.raw_bins[i]);
        svg.rect(g.x(static_cast<double>(i)) + 1.5, y, g.bin_width - 3, g.bottom - y,
                 std::string("fill:none;stroke-width:1.5;stroke:") + kRawColour, "raw-bin");
    }
    for (size_t i = 0; i < p.bins.size(); ++i) {
        const double y = axis.y(p.bins[i]);
        svg.rect(g.x(static_cast<double>(i)) + 1, y, g.bin_width - 2, g.bottom - y, std::string("fill:") + kBarColour,
                 "bin");
    }
    if (!p.xtalk_bins.empty()) {
        svg.polyline(bin_steps(g, axis, p.xtalk_bins),
                     std::string("stroke:") + kXtalkColour + ";stroke-width:2;stroke-dasharray:5,2", "xtalk");
    }
    if (!p.thresholds.empty()) {
        svg.polyline(bin_steps(g, axis, p.thresholds), std::string("stroke:") + kThresholdColour + ";stroke-width:2",
                     "threshold");
    }
    svg.line(g.left, axis.y(p.ambient), g.left + g.plot_width, axis.y(p.ambient),
             std::string("stroke:") + kAmbientColour + ";stroke-width:2;stroke-dasharray:6,3", "ambient");
}

// Zero distance through the plot and down to the distance scale, where it reads 0 mm; the true
// distances as dashed lines with their distance in the tag row above the plot.
void draw_zero_and_truth(Svg &svg, const Geometry &g, const HistogramPicture &p)
{
    const double zx = g.x(p.zero_phase / 2048.0);
    svg.line(zx, g.top, zx, g.bottom + 28, "stroke:#000000;stroke-width:1.5;stroke-dasharray:8,3,2,3", "zero-phase");
    double last_tag = -1e9;
    for (const PlotTruth &t : p.truth) {
        const double x = g.x(t.phase / 2048.0);
        svg.line(x, g.top, x, g.bottom, std::string("stroke:") + kTruthColour + ";stroke-width:1.5;stroke-dasharray:3,3",
                 "true-phase");
        const std::string tag = "true " + format_number(std::round(t.distance_mm));
        const bool flip = x - last_tag < text_width(tag, 11) + 8 || x + text_width(tag, 11) > g.width - 4;
        svg.text(flip ? x - 3 : x + 3, g.tag_row + 8, tag,
                 std::string("fill:") + kTruthColour + ";font-size:11px" + (flip ? ";text-anchor:end" : ""), "true-label");
        last_tag = flip ? -1e9 : x;
    }
}

// Reported targets: peak line over the bars, window bracket in the target's own row above the plot.
void draw_reported_targets(Svg &svg, const Geometry &g, const HistogramPicture &p)
{
    for (size_t i = 0; i < p.targets.size(); ++i) {
        const PlotTarget &t = p.targets[i];
        const std::string colour = target_colour(i);
        const double x = g.x(t.peak_phase / 2048.0);
        svg.line(x, g.top, x, g.bottom, "stroke:" + colour + ";stroke-width:2.5", "peak-phase");
        const double ry = g.first_target_row + 14 * static_cast<double>(i) + 6;
        svg.text(g.left - 6, ry + 4, "T" + std::to_string(i + 1),
                 "fill:" + colour + ";font-size:11px;font-weight:bold;text-anchor:end", "range-label");
        for (const auto &run : window_runs(t, p.period, static_cast<int>(p.bins.size()))) {
            const double x1 = g.x(run.first) + 1, x2 = g.x(run.second + 1) - 1;
            svg.line(x1, ry, x2, ry, "stroke:" + colour + ";stroke-width:3", "window-bracket");
            svg.line(x1, ry - 4, x1, ry + 4, "stroke:" + colour + ";stroke-width:1.5");
            svg.line(x2, ry - 4, x2, ry + 4, "stroke:" + colour + ";stroke-width:1.5");
        }
        svg.line(x, ry - 5, x, ry + 5, "stroke:" + colour + ";stroke-width:2.5");
    }
}

// Pulses that were not reported: a grey dashed bracket each in its own row under the reported ones,
// labelled with what stopped it.
void draw_unreported(Svg &svg, const Geometry &g, const HistogramPicture &p)
{
    for (size_t i = 0; i < p.unreported.size(); ++i) {
        const PlotTarget &t = p.unreported[i];
        const double ry = g.first_target_row + 14 * static_cast<double>(p.targets.size() + i) + 6;
        std::vector<std::pair<double, double>> drawn;
        for (const auto &run : window_runs(t, p.period, static_cast<int>(p.bins.size()))) {
            const double x1 = g.x(run.first) + 1, x2 = g.x(run.second + 1) - 1;
            svg.line(x1, ry, x2, ry, "stroke:#999999;stroke-width:2;stroke-dasharray:4,3", "unreported-bracket");
            svg.line(x1, ry - 4, x1, ry + 4, "stroke:#999999;stroke-width:1.2");
            svg.line(x2, ry - 4, x2, ry + 4, "stroke:#999999;stroke-width:1.2");
            drawn.emplace_back(x1, x2);
        }
        std::sort(drawn.begin(), drawn.end());
        const std::string label = i < p.unreported_labels.size() ? p.unreported_labels[i] : "";
        const double width = text_width(label, 10);
        // The label goes after the first bracket it fits behind (a wrapped window leaves a gap between its
        // parts), else before the first bracket, else at the picture's right end.
        double x = g.width - 4 - width;
        bool placed = false;
        for (size_t k = 0; k < drawn.size() && !placed; ++k) {
            const double gap_end = k + 1 < drawn.size() ? drawn[k + 1].first - 6 : g.width - 4;
            if (drawn[k].second + 6 + width <= gap_end) {
                x = drawn[k].second + 6;
                placed = true;
            }
        }
        if (!placed && !drawn.empty() && drawn.front().first - 6 - width >= 2) {
            x = drawn.front().first - 6 - width;
        }
        svg.text(x, ry + 4, label, "fill:#777777;font-size:10px", "unreported-label");
    }
}

// The phase window of the reporting step: a peak beyond it gets status 5, so the plot is shaded there.
void draw_phase_window(Svg &svg, const Geometry &g, const HistogramPicture &p)
{
    if (!p.phase_window_shown) {
        return;
    }
    const double end = static_cast<double>(g.bins);
    const double high = p.phase_window_high / 2048.0;
    const std::string style = "fill:#000000;opacity:0.07";
    if (high < end) {
        svg.rect(g.x(high), g.top, g.x(end) - g.x(high), g.plot_height, style, "outside-margins");
        svg.text(g.x(high) + 3, g.top + 12, "status 5 beyond", "font-size:10px;fill:#555555");
    }
    const double low = p.phase_window_has_low ? p.phase_window_low / 2048.0 : 0.0;
    if (low > 0) {
        svg.rect(g.left, g.top, g.x(std::min(low, end)) - g.left, g.plot_height, style, "outside-margins");
    }
}

// The axes, the count ticks and the count axis's title.
void draw_count_axis(Svg &svg, const Geometry &g, const CountAxis &axis, CountScale scale)
{
    svg.line(g.left, g.bottom, g.left + g.plot_width, g.bottom, "stroke:#000000");
    svg.line(g.left, g.top, g.left, g.bottom, "stroke:#000000");
    for (double v : axis.ticks) {
        svg.line(g.left - 4, axis.y(v), g.left, axis.y(v), "stroke:#000000");
        svg.text(g.left - 7, axis.y(v) + 4, format_number(v), "font-size:10px;text-anchor:end");
    }
    const std::string count_title = scale == CountScale::Log ? "events per bin (log scale)"
                                    : axis.lo > 0          ? "events per bin (axis from " + format_number(axis.lo) + ")"
                                                           : "events per bin";
    svg.vertical_text(18, g.top + g.plot_height / 2, count_title, "font-size:11px;text-anchor:middle", "count-title");
}

// The bin numbers under the plot, and under them the distance they stand for, through the
// configuration's range conversion.
void draw_bin_and_distance_scales(Svg &svg, const Geometry &g, const HistogramPicture &p)
{
    svg.text(g.left - 8, g.bottom + 15, "bin", "font-size:10px;text-anchor:end");
    for (size_t i = 0; i < g.bins; ++i) {
        svg.text(g.x(static_cast<double>(i) + 0.5), g.bottom + 15, std::to_string(i), "font-size:10px;text-anchor:middle");
    }
    const double my = g.bottom + 26;
    svg.line(g.left, my, g.left + g.plot_width, my, "stroke:#888888");
    svg.text(g.left - 8, my + 14, "mm", "font-size:10px;text-anchor:end");
    if (!(p.mm_per_bin > 0)) {
        return;  // no range conversion to draw
    }
    auto mm_at = [&](double bin) { return p.mm_at_zero + (bin - p.zero_phase / 2048.0) * p.mm_per_bin; };
    auto bin_at = [&](double mm) { return p.zero_phase / 2048.0 + (mm - p.mm_at_zero) / p.mm_per_bin; };
    const double lo = mm_at(0), hi = mm_at(static_cast<double>(g.bins));
    const double step = tick_step(hi - lo, 8);
    for (double mm = std::ceil(lo / step) * step; mm <= hi; mm += step) {
        const double x = g.x(bin_at(mm));
        svg.line(x, my, x, my + 4, "stroke:#888888", "mm-tick");
        svg.text(x, my + 14, format_number(mm), "font-size:10px;text-anchor:middle;fill:#444444");
    }
    if (p.period > 0) {
        svg.text(g.left + g.plot_width, my + 28,
                 "range through the configuration's conversion; it wraps every " +
                     format_number(std::round(p.period * p.mm_per_bin)) + " mm (one period of " +
                     std::to_string(p.period) + " bins)",
                 "font-size:10px;text-anchor:end;fill:#444444");
    }
}

// The key: what each reported target is, then the truth.
void draw_key(Svg &svg, const Geometry &g, const HistogramPicture &p)
{
    double ky = g.bottom + 74;
    if (p.targets.empty()) {
        svg.text(g.left, ky, "no target reported", "font-size:12px", "target-key");
        ky += 16;
    }
    for (size_t i = 0; i < p.targets.size(); ++i) {
        svg.rect(g.left, ky - 9, 10, 10, std::string("fill:") + target_colour(i));
        svg.text(g.left + 16, ky, target_key(p, i), "font-size:12px", "target-key");
        ky += 16;
    }
    if (p.truth_known) {
        svg.text(g.left, ky, truth_key(p), std::string("font-size:12px;fill:") + kTruthColour, "truth-key");
        ky += 16;
    }
    for (const std::string &note : p.notes) {
        svg.text(g.left, ky, note, "font-size:12px", "note");
        ky += 16;
    }
}

void append_number(std::string &out, double v)
{
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
        out += std::to_string(static_cast<long long>(v));
    } else if (std::isfinite(v)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.6g", v);
        out += buf;
    } else {
        out += "null";
    }
}

template <typename T>
void append_array(std::string &out, const std::vector<T> &values)
{
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        append_number(out, static_cast<double>(values[i]));
    }
    out += ']';
}

}  // namespace

const char *count_scale_name(CountScale scale)
{
    switch (scale) {
    case CountScale::Log: return "log";
    case CountScale::FromAmbient: return "ambient";
    default: return "linear";
    }
}

CountScale parse_count_scale(const std::string &name)
{
    for (CountScale s : {CountScale::Linear, CountScale::FromAmbient, CountScale::Log}) {
        if (name == count_scale_name(s)) {
            return s;
        }
    }
    throw UsageError("--scale: '" + name + "' is not a scale (linear, ambient, log)");
}

std::string histogram_svg(const HistogramPicture &p, CountScale scale)
{
    const Geometry g = geometry_of(p);
    Svg svg(g.width, g.height, p.title);
    const CountAxis axis = count_axis(p, scale, g.top, g.plot_height);
    draw_title_and_legend(svg, g, p);
    draw_pulse_windows(svg, g, p);
    draw_phase_window(svg, g, p);
    draw_counts(svg, g, axis, p);
    draw_zero_and_truth(svg, g, p);
    draw_reported_targets(svg, g, p);
    draw_unreported(svg, g, p);
    draw_count_axis(svg, g, axis, scale);
    draw_bin_and_distance_scales(svg, g, p);
    draw_key(svg, g, p);
    return svg.str();
}

void append_picture_json(std::string &out, const HistogramPicture &p)
{
    out += "{\"t\":" + json_quote(p.title) + ",\"g\":" + std::to_string(p.generation) + ",\"b\":";
    append_array(out, p.bins);
    out += ",\"h\":";
    append_array(out, p.thresholds);
    out += ",\"x\":";
    append_array(out, p.raw_bins);
    out += ",\"X\":";
    append_array(out, p.xtalk_bins);
    out += ",\"a\":";
    append_number(out, p.ambient);
    out += ",\"p\":" + std::to_string(p.period) + ",\"z\":";
    append_number(out, p.zero_phase);
    out += ",\"k\":";
    append_number(out, p.mm_per_bin);
    out += ",\"o\":";
    append_number(out, p.mm_at_zero);
    out += ",\"T\":[";
    for (size_t i = 0; i < p.targets.size(); ++i) {
        const PlotTarget &t = p.targets[i];
        out += i > 0 ? "," : "";
        append_array(out, std::vector<double>{double(t.start_bin), double(t.end_bin), t.peak_phase, double(t.range_mm),
                                              double(t.sigma), double(t.status), double(t.signal_events)});
    }
    out += "],\"R\":";
    if (!p.truth_known) {
        out += "null}";
        return;
    }
    out += '[';
    for (size_t i = 0; i < p.truth.size(); ++i) {
        out += i > 0 ? "," : "";
        append_array(out, std::vector<double>{p.truth[i].phase, p.truth[i].distance_mm, p.truth[i].reflectance});
    }
    out += "]}";
}

std::vector<std::pair<int, int>> picture_window_runs(const HistogramPicture &p, size_t target)
{
    return window_runs(p.targets.at(target), p.period, static_cast<int>(p.bins.size()));
}

std::string picture_target_key(const HistogramPicture &p, size_t target) { return target_key(p, target); }

std::string picture_truth_key(const HistogramPicture &p) { return truth_key(p); }

CountRange picture_count_range(const HistogramPicture &p, CountScale scale)
{
    const CountAxis axis = count_axis(p, scale, 0, 1);
    return {axis.lo, axis.hi, axis.ticks};
}

}  // namespace tarnek::tool
