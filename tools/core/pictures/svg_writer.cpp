// SVG output: the writer, the histogram picture and the sweep picture.
#include "tools/core/pictures/svg_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/cli/validators.h"
#include "tools/core/wire/record_json.h"
#include "tools/core/analysis/scoring.h"
#include "tools/core/process/result_text.h"
#include "tools/core/common/tool_error.h"

namespace tarnek::tool {
namespace {

std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

std::string attr_class(const std::string &cls) { return cls.empty() ? "" : " class=\"" + cls + "\""; }

// Colours of the reported targets T1 to T4, of the generations in the sweep, and of the fixed elements.
const char *const kTargetColours[] = {"#d95f02", "#7570b3", "#e7298a", "#a6761d"};
const char *const kBarColour = "#4a78b5";
const char *const kAmbientColour = "#1b9e77";
const char *const kThresholdColour = "#d62728";
const char *const kTruthColour = "#555555";
const char *const kBandColour = "#dfe8f3";

const char *target_colour(size_t i) { return kTargetColours[i % 4]; }

const char *generation_colour(unsigned generation)
{
    switch (generation) {
    case 2: return "#1f77b4";
    case 3: return "#d62728";
    case 4: return "#2ca02c";
    default: return "#9467bd";
    }
}

// A "nice" step for about `ticks` axis divisions.
double tick_step(double span, int ticks)
{
    const double raw = span / ticks;
    const double mag = std::pow(10.0, std::floor(std::log10(raw > 0 ? raw : 1)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (raw <= m * mag) {
            return m * mag;
        }
    }
    return 10 * mag;
}

// Rough width of a text at the given font size, for laying out legends without a font engine.
double text_width(const std::string &text, double size) { return 0.58 * size * static_cast<double>(text.size()); }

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
    for (int32_t v : p.bins) {
        vmax = std::max(vmax, static_cast<double>(v));
        if (v > 0) {
            vmin_positive = std::min(vmin_positive, static_cast<double>(v));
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
    } else if (kind == "tint") {
        svg.rect(x, y - 9, 12, 10, "fill:" + colour + ";opacity:0.3");
    } else {
        svg.line(x, y - 4, x + 18, y - 4, "stroke:" + colour + ";stroke-width:2" + kind);
    }
    svg.text(x + (kind == "bar" || kind == "tint" ? 16 : 22), y, name, "font-size:11px");
    return x + (kind == "bar" || kind == "tint" ? 16 : 22) + text_width(name, 11) + 14;
}

}  // namespace

std::string xml_escape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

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

Svg::Svg(double width, double height, const std::string &title) : width_(width), height_(height), title_(title) {}

void Svg::rect(double x, double y, double w, double h, const std::string &style, const std::string &cls)
{
    body_ += "<rect" + attr_class(cls) + " x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(std::max(0.0, w)) +
             "\" height=\"" + num(std::max(0.0, h)) + "\" style=\"" + style + "\"/>\n";
}

void Svg::line(double x1, double y1, double x2, double y2, const std::string &style, const std::string &cls)
{
    body_ += "<line" + attr_class(cls) + " x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) +
             "\" y2=\"" + num(y2) + "\" style=\"" + style + "\"/>\n";
}

namespace {
std::string points_attr(const std::vector<std::pair<double, double>> &points)
{
    std::string pts;
    for (const auto &p : points) {
        pts += (pts.empty() ? "" : " ") + num(p.first) + "," + num(p.second);
    }
    return pts;
}
}  // namespace

void Svg::polyline(const std::vector<std::pair<double, double>> &points, const std::string &style,
                   const std::string &cls)
{
    body_ += "<polyline" + attr_class(cls) + " points=\"" + points_attr(points) + "\" style=\"fill:none;" + style + "\"/>\n";
}

void Svg::polygon(const std::vector<std::pair<double, double>> &points, const std::string &style,
                  const std::string &cls)
{
    body_ += "<polygon" + attr_class(cls) + " points=\"" + points_attr(points) + "\" style=\"" + style + "\"/>\n";
}

void Svg::circle(double x, double y, double r, const std::string &style, const std::string &cls)
{
    body_ += "<circle" + attr_class(cls) + " cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"" + num(r) +
             "\" style=\"" + style + "\"/>\n";
}

void Svg::text(double x, double y, const std::string &text, const std::string &style, const std::string &cls)
{
    body_ += "<text" + attr_class(cls) + " x=\"" + num(x) + "\" y=\"" + num(y) +
             "\" style=\"paint-order:stroke;stroke:#ffffff;stroke-width:3px;stroke-linejoin:round;" + style + "\">" +
             xml_escape(text) + "</text>\n";
}

void Svg::vertical_text(double x, double y, const std::string &text, const std::string &style, const std::string &cls)
{
    body_ += "<text" + attr_class(cls) + " x=\"" + num(x) + "\" y=\"" + num(y) + "\" transform=\"rotate(-90 " + num(x) +
             " " + num(y) + ")\" style=\"" + style + "\">" + xml_escape(text) + "</text>\n";
}

void Svg::begin_clip(double x, double y, double w, double h)
{
    const std::string id = "clip" + std::to_string(clips_++);
    body_ += "<clipPath id=\"" + id + "\"><rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) +
             "\" height=\"" + num(h) + "\"/></clipPath>\n<g clip-path=\"url(#" + id + ")\">\n";
}

void Svg::end_clip() { body_ += "</g>\n"; }

std::string Svg::str() const
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width_) + "\" height=\"" + num(height_) +
           "\" viewBox=\"0 0 " + num(width_) + " " + num(height_) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n<title>" + xml_escape(title_) + "</title>\n" +
           "<rect width=\"100%\" height=\"100%\" style=\"fill:#ffffff\"/>\n" + body_ + "</svg>\n";
}

std::string histogram_svg(const HistogramPicture &p, CountScale scale)
{
    const size_t nt = p.targets.size();
    const double W = 820, left = 84, right = 24;
    const double tag_row = 52;                                       // true-distance tags
    const double first_target_row = tag_row + 16;                    // one row of window brackets per target
    const double top = first_target_row + 14 * static_cast<double>(std::max<size_t>(nt, 1)) + 4;
    const double ph = 230, pw = W - left - right, bottom = top + ph;
    const size_t key_lines = std::max<size_t>(nt, 1) + (p.truth_known ? 1 : 0);
    const double H = bottom + 74 + 16 * static_cast<double>(key_lines);
    Svg svg(W, H, p.title);
    const size_t n = std::max<size_t>(p.bins.size(), 1);
    const double bw = pw / static_cast<double>(n);
    auto xb = [&](double bin) { return left + bin * bw; };
    const CountAxis axis = count_axis(p, scale, top, ph);

    svg.text(left, 20, p.title, "font-size:14px;font-weight:bold");
    // Legend of the fixed elements, one row under the title.
    double lx = left;
    lx = legend_entry(svg, lx, 40, "bar", kBarColour, "events per bin");
    lx = legend_entry(svg, lx, 40, ";stroke-dasharray:6,3", kAmbientColour, "ambient");
    if (!p.thresholds.empty()) {
        lx = legend_entry(svg, lx, 40, "", kThresholdColour, "threshold");
    }
    lx = legend_entry(svg, lx, 40, ";stroke-dasharray:8,3,2,3", "#000000", "zero distance");
    lx = legend_entry(svg, lx, 40, ";stroke-dasharray:3,3", kTruthColour, "true distance");
    if (nt > 0) {
        legend_entry(svg, lx, 40, "tint", target_colour(0), "pulse window, peak (T1\u2026T4)");
    }

    // Pulse windows as tints under the bars, each target in its colour, a wrapped window in its two parts.
    for (size_t i = 0; i < nt; ++i) {
        for (const auto &run : window_runs(p.targets[i], p.period, static_cast<int>(p.bins.size()))) {
            svg.rect(xb(run.first), top, bw * (run.second - run.first + 1), ph,
                     std::string("fill:") + target_colour(i) + ";opacity:0.16", "pulse-window");
        }
    }
    for (size_t i = 0; i < p.bins.size(); ++i) {
        const double y = axis.y(p.bins[i]);
        svg.rect(xb(static_cast<double>(i)) + 1, y, bw - 2, bottom - y, std::string("fill:") + kBarColour, "bin");
    }
    if (!p.thresholds.empty()) {
        std::vector<std::pair<double, double>> steps;
        for (size_t i = 0; i < p.thresholds.size() && i < n; ++i) {
            steps.emplace_back(xb(static_cast<double>(i)), axis.y(p.thresholds[i]));
            steps.emplace_back(xb(static_cast<double>(i + 1)), axis.y(p.thresholds[i]));
        }
        svg.polyline(steps, std::string("stroke:") + kThresholdColour + ";stroke-width:2", "threshold");
    }
    svg.line(left, axis.y(p.ambient), left + pw, axis.y(p.ambient),
             std::string("stroke:") + kAmbientColour + ";stroke-width:2;stroke-dasharray:6,3", "ambient");

    // Zero distance: through the plot and down to the distance scale, where it reads 0 mm.
    const double zx = xb(p.zero_phase / 2048.0);
    svg.line(zx, top, zx, bottom + 28, "stroke:#000000;stroke-width:1.5;stroke-dasharray:8,3,2,3", "zero-phase");

    // True distances: dashed lines with their distance in the tag row above the plot.
    double last_tag = -1e9;
    for (const PlotTruth &t : p.truth) {
        const double x = xb(t.phase / 2048.0);
        svg.line(x, top, x, bottom, std::string("stroke:") + kTruthColour + ";stroke-width:1.5;stroke-dasharray:3,3",
                 "true-phase");
        const std::string tag = "true " + format_number(std::round(t.distance_mm));
        const bool flip = x - last_tag < text_width(tag, 11) + 8 || x + text_width(tag, 11) > W - 4;
        svg.text(flip ? x - 3 : x + 3, tag_row + 8, tag,
                 std::string("fill:") + kTruthColour + ";font-size:11px" + (flip ? ";text-anchor:end" : ""), "true-label");
        last_tag = flip ? -1e9 : x;
    }

    // Reported targets: peak line over the bars, window bracket in the target's own row above the plot.
    for (size_t i = 0; i < nt; ++i) {
        const PlotTarget &t = p.targets[i];
        const std::string colour = target_colour(i);
        const double x = xb(t.peak_phase / 2048.0);
        svg.line(x, top, x, bottom, "stroke:" + colour + ";stroke-width:2.5", "peak-phase");
        const double ry = first_target_row + 14 * static_cast<double>(i) + 6;
        svg.text(left - 6, ry + 4, "T" + std::to_string(i + 1), "fill:" + colour + ";font-size:11px;font-weight:bold;text-anchor:end",
                 "range-label");
        for (const auto &run : window_runs(t, p.period, static_cast<int>(p.bins.size()))) {
            const double x1 = xb(run.first) + 1, x2 = xb(run.second + 1) - 1;
            svg.line(x1, ry, x2, ry, "stroke:" + colour + ";stroke-width:3", "window-bracket");
            svg.line(x1, ry - 4, x1, ry + 4, "stroke:" + colour + ";stroke-width:1.5");
            svg.line(x2, ry - 4, x2, ry + 4, "stroke:" + colour + ";stroke-width:1.5");
        }
        svg.line(x, ry - 5, x, ry + 5, "stroke:" + colour + ";stroke-width:2.5");
    }

    // Axes: counts on the left, bins and the distance they stand for below.
    svg.line(left, bottom, left + pw, bottom, "stroke:#000000");
    svg.line(left, top, left, bottom, "stroke:#000000");
    for (double v : axis.ticks) {
        svg.line(left - 4, axis.y(v), left, axis.y(v), "stroke:#000000");
        svg.text(left - 7, axis.y(v) + 4, format_number(v), "font-size:10px;text-anchor:end");
    }
    const std::string count_title = scale == CountScale::Log ? "events per bin (log scale)"
                                    : axis.lo > 0          ? "events per bin (axis from " + format_number(axis.lo) + ")"
                                                           : "events per bin";
    svg.vertical_text(18, top + ph / 2, count_title, "font-size:11px;text-anchor:middle", "count-title");
    svg.text(left - 8, bottom + 15, "bin", "font-size:10px;text-anchor:end");
    for (size_t i = 0; i < n; ++i) {
        svg.text(xb(static_cast<double>(i) + 0.5), bottom + 15, std::to_string(i), "font-size:10px;text-anchor:middle");
    }
    const double my = bottom + 26;
    svg.line(left, my, left + pw, my, "stroke:#888888");
    svg.text(left - 8, my + 14, "mm", "font-size:10px;text-anchor:end");
    if (p.mm_per_bin > 0) {
        auto mm_at = [&](double bin) { return p.mm_at_zero + (bin - p.zero_phase / 2048.0) * p.mm_per_bin; };
        auto bin_at = [&](double mm) { return p.zero_phase / 2048.0 + (mm - p.mm_at_zero) / p.mm_per_bin; };
        const double lo = mm_at(0), hi = mm_at(static_cast<double>(n));
        const double step = tick_step(hi - lo, 8);
        for (double mm = std::ceil(lo / step) * step; mm <= hi; mm += step) {
            const double x = xb(bin_at(mm));
            svg.line(x, my, x, my + 4, "stroke:#888888", "mm-tick");
            svg.text(x, my + 14, format_number(mm), "font-size:10px;text-anchor:middle;fill:#444444");
        }
        if (p.period > 0) {
            svg.text(left + pw, my + 28,
                     "range through the configuration's conversion; it wraps every " +
                         format_number(std::round(p.period * p.mm_per_bin)) + " mm (one period of " +
                         std::to_string(p.period) + " bins)",
                     "font-size:10px;text-anchor:end;fill:#444444");
        }
    }

    // The key: what each reported target is, then the truth.
    double ky = bottom + 74;
    if (nt == 0) {
        svg.text(left, ky, "no target reported", "font-size:12px", "target-key");
        ky += 16;
    }
    for (size_t i = 0; i < nt; ++i) {
        svg.rect(left, ky - 9, 10, 10, std::string("fill:") + target_colour(i));
        svg.text(left + 16, ky, target_key(p, i), "font-size:12px", "target-key");
        ky += 16;
    }
    if (p.truth_known) {
        svg.text(left, ky, truth_key(p), std::string("font-size:12px;fill:") + kTruthColour, "truth-key");
    }
    return svg.str();
}

namespace {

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

void append_picture_json(std::string &out, const HistogramPicture &p)
{
    out += "{\"t\":" + json_quote(p.title) + ",\"g\":" + std::to_string(p.generation) + ",\"b\":";
    append_array(out, p.bins);
    out += ",\"h\":";
    append_array(out, p.thresholds);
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

SweepAccumulator::SweepAccumulator(double bucket_mm, double max_mm)
    : bucket_mm_(bucket_mm > 0 ? bucket_mm : 1.0),
      bucket_count_(static_cast<size_t>(std::min(1e9, std::ceil(std::max(max_mm, 1.0) / (bucket_mm > 0 ? bucket_mm : 1.0)))) + 1)
{
}

void SweepAccumulator::add(unsigned generation, double true_mm, const int *reported_mm)
{
    Generation *g = nullptr;
    for (Generation &candidate : generations_) {
        if (candidate.generation == generation) {
            g = &candidate;
        }
    }
    if (g == nullptr) {
        generations_.push_back({generation, {}});
        g = &generations_.back();
    }
    const double clamped = std::max(0.0, true_mm);
    const size_t index = std::min(static_cast<size_t>(clamped / bucket_mm_), bucket_count_ - 1);
    SweepBucket &b = g->buckets[index];
    ++b.samples;
    b.true_sum += true_mm;
    max_true_ = std::max(max_true_, true_mm);
    if (reported_mm == nullptr) {
        ++b.misses;
        return;
    }
    const double r = *reported_mm;
    b.reported_min = b.reported == 0 ? r : std::min(b.reported_min, r);
    b.reported_max = b.reported == 0 ? r : std::max(b.reported_max, r);
    ++b.reported;
    b.reported_sum += r;
    if (std::fabs(r - true_mm) > detection_tolerance_mm(true_mm)) {
        ++b.misses;
    }
}

std::vector<SweepSeries> SweepAccumulator::series() const
{
    std::vector<const Generation *> order;
    for (const Generation &g : generations_) {
        order.push_back(&g);
    }
    std::sort(order.begin(), order.end(), [](const Generation *a, const Generation *b) { return a->generation < b->generation; });
    std::vector<SweepSeries> out;
    for (const Generation *g : order) {
        SweepSeries s;
        s.generation = g->generation;
        for (const auto &kv : g->buckets) {
            s.buckets.push_back(kv.second);
        }
        out.push_back(s);
    }
    return out;
}

namespace {

// Buckets merged so that neighbouring marks stay a few pixels apart at the picture's scale.
std::vector<SweepBucket> display_buckets(const std::vector<SweepBucket> &buckets, double width_mm)
{
    std::vector<SweepBucket> out;
    long last_cell = -1;
    for (const SweepBucket &b : buckets) {
        const long cell = static_cast<long>(std::floor(b.true_sum / b.samples / width_mm));
        if (out.empty() || cell != last_cell) {
            out.push_back(b);
            last_cell = cell;
            continue;
        }
        SweepBucket &m = out.back();
        if (b.reported > 0) {
            m.reported_min = m.reported == 0 ? b.reported_min : std::min(m.reported_min, b.reported_min);
            m.reported_max = m.reported == 0 ? b.reported_max : std::max(m.reported_max, b.reported_max);
        }
        m.samples += b.samples;
        m.true_sum += b.true_sum;
        m.reported += b.reported;
        m.reported_sum += b.reported_sum;
        m.misses += b.misses;
    }
    return out;
}

// The mark of a generation: a different outline for each, so that coinciding marks stay visible.
void generation_mark(Svg &svg, unsigned generation, double x, double y, const std::string &cls)
{
    const std::string style = std::string("fill:none;stroke-width:1.6;stroke:") + generation_colour(generation);
    switch (generation) {
    case 2: svg.circle(x, y, 5.5, style, cls); break;
    case 3: svg.rect(x - 4.5, y - 4.5, 9, 9, style, cls); break;
    case 4: svg.polygon({{x, y - 6.5}, {x + 6, y + 4}, {x - 6, y + 4}}, style, cls); break;
    default: svg.polygon({{x, y - 6}, {x + 6, y}, {x, y + 6}, {x - 6, y}}, style, cls); break;
    }
}

void miss_mark(Svg &svg, unsigned generation, double x, double y)
{
    const std::string style = std::string("stroke-width:1.8;stroke:") + generation_colour(generation);
    svg.line(x - 4, y - 4, x + 4, y + 4, style, "miss");
    svg.line(x - 4, y + 4, x + 4, y - 4, style);
}

// An arrow at the edge of a panel for a value beyond it.
void beyond_mark(Svg &svg, unsigned generation, double x, double y, bool up)
{
    const double d = up ? -1 : 1;
    svg.polygon({{x, y + 7 * d}, {x + 4.5, y}, {x - 4.5, y}}, std::string("fill:") + generation_colour(generation), "beyond");
}

}  // namespace

std::string sweep_svg(const std::string &title, const std::vector<SweepSeries> &series, double max_mm)
{
    const double W = 760, left = 92, right = 24;
    const double pw = W - left - right;
    const double top1 = 40, ph1 = 300, bottom1 = top1 + ph1;
    const double strip_top = bottom1 + 8, strip_row = 16;
    const double strip_bottom = strip_top + strip_row * static_cast<double>(std::max<size_t>(series.size(), 1));
    const double top2 = strip_bottom + 10, ph2 = 170, bottom2 = top2 + ph2;
    const double H = bottom2 + 46;
    Svg svg(W, H, title);
    const double m = max_mm > 0 ? max_mm : 1;
    const double band_at_max = detection_tolerance_mm(m);
    const double e_step = tick_step(2.8 * band_at_max, 6);
    const double emax = std::ceil(1.4 * band_at_max / e_step) * e_step;
    auto xm = [&](double v) { return left + std::clamp(v, 0.0, m) / m * pw; };
    auto y1 = [&](double v) { return bottom1 - std::clamp(v, 0.0, m) / m * ph1; };
    auto y2 = [&](double v) { return top2 + ph2 / 2 - std::clamp(v, -emax, emax) / emax * (ph2 / 2); };

    svg.text(left, 22, title, "font-size:14px;font-weight:bold");
    const double step = tick_step(m, 7);
    for (double v = 0; v <= m + 1e-9; v += step) {
        svg.line(xm(v), top1, xm(v), bottom1, "stroke:#eeeeee");
        svg.line(xm(v), top2, xm(v), bottom2, "stroke:#eeeeee");
        svg.line(left, y1(v), left + pw, y1(v), "stroke:#eeeeee");
        svg.text(xm(v), bottom2 + 15, format_number(v), "font-size:10px;text-anchor:middle");
        svg.text(left - 7, y1(v) + 4, format_number(v), "font-size:10px;text-anchor:end");
    }
    for (double v = -emax; v <= emax + 1e-9; v += e_step) {
        svg.line(left, y2(v), left + pw, y2(v), v == 0 ? "stroke:#999999" : "stroke:#eeeeee");
        svg.text(left - 7, y2(v) + 4, format_number(v), "font-size:10px;text-anchor:end");
    }
    // The detection band around the truth in both panels.
    std::vector<std::pair<double, double>> band1, band2;
    for (int i = 0; i <= 40; ++i) {
        const double x = m * i / 40.0;
        band1.emplace_back(xm(x), y1(x + detection_tolerance_mm(x)));
        band2.emplace_back(xm(x), y2(detection_tolerance_mm(x)));
    }
    for (int i = 40; i >= 0; --i) {
        const double x = m * i / 40.0;
        band1.emplace_back(xm(x), y1(x - detection_tolerance_mm(x)));
        band2.emplace_back(xm(x), y2(-detection_tolerance_mm(x)));
    }
    svg.begin_clip(left, top1, pw, ph1);
    svg.polygon(band1, std::string("fill:") + kBandColour, "band");
    svg.line(xm(0), y1(0), xm(m), y1(m), "stroke:#999999;stroke-dasharray:4,4", "identity");
    svg.end_clip();
    svg.begin_clip(left, top2, pw, ph2);
    svg.polygon(band2, std::string("fill:") + kBandColour, "band");
    svg.end_clip();

    const double display_mm = m / 160.0;
    for (size_t s = 0; s < series.size(); ++s) {
        const unsigned g = series[s].generation;
        const std::string colour = generation_colour(g);
        const double row_y = strip_top + strip_row * (static_cast<double>(s) + 0.5);
        svg.text(left - 7, row_y + 4, "missed, gen " + std::to_string(g), "font-size:10px;text-anchor:end;fill:" + colour);
        svg.line(left, row_y, left + pw, row_y, "stroke:#f0f0f0");
        for (const SweepBucket &b : display_buckets(series[s].buckets, display_mm)) {
            const double t = b.true_sum / b.samples;
            const double x = xm(t);
            if (b.misses > 0) {
                miss_mark(svg, g, x, row_y);
            }
            if (b.reported == 0) {
                continue;
            }
            const double mean = b.reported_sum / b.reported;
            if (b.reported > 1 && b.reported_max > b.reported_min) {
                svg.line(x, y1(b.reported_min), x, y1(b.reported_max), "stroke-width:1;stroke:" + colour, "spread");
                svg.line(x, y2(b.reported_min - t), x, y2(b.reported_max - t), "stroke-width:1;stroke:" + colour, "spread");
            }
            if (mean > m) {
                beyond_mark(svg, g, x, top1, true);
            } else {
                generation_mark(svg, g, x, y1(mean), "point");
            }
            const double error = mean - t;
            if (error > emax || error < -emax) {
                beyond_mark(svg, g, x, error > 0 ? top2 : bottom2, error > 0);
            } else {
                generation_mark(svg, g, x, y2(error), "error-point");
            }
        }
    }
    svg.line(left, bottom1, left + pw, bottom1, "stroke:#000000");
    svg.line(left, top1, left, bottom1, "stroke:#000000");
    svg.line(left, bottom2, left + pw, bottom2, "stroke:#000000");
    svg.line(left, top2, left, bottom2, "stroke:#000000");
    svg.vertical_text(18, top1 + ph1 / 2, "reported range (mm)", "font-size:11px;text-anchor:middle");
    svg.vertical_text(18, top2 + ph2 / 2, "reported \u2212 true (mm)", "font-size:11px;text-anchor:middle");
    svg.text(left + pw / 2, H - 8, "true distance (mm)", "font-size:11px;text-anchor:middle");

    // Legend in the empty corner above the identity line.
    double ly = top1 + 16;
    for (const SweepSeries &s : series) {
        generation_mark(svg, s.generation, left + 16, ly - 4, "legend-mark");
        svg.text(left + 28, ly, "generation " + std::to_string(s.generation), "font-size:11px", "legend");
        ly += 16;
    }
    svg.rect(left + 10, ly - 9, 12, 10, std::string("fill:") + kBandColour + ";stroke:#b8c6d8");
    svg.text(left + 28, ly, "detection band: within 200 mm + 5 % of the truth", "font-size:11px");
    ly += 16;
    miss_mark(svg, series.empty() ? 2 : series.front().generation, left + 16, ly - 4);
    svg.text(left + 28, ly, "missed: no reported range in the band (rows below)", "font-size:11px");
    ly += 16;
    svg.line(left + 16, ly - 10, left + 16, ly + 2, "stroke:#555555");
    svg.text(left + 28, ly, "mark at the mean, line from least to most reported", "font-size:11px");
    return svg.str();
}

}  // namespace tarnek::tool
