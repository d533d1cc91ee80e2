// SVG output: the writer, the histogram picture and the sweep picture.
#include "svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnek::tool {
namespace {

// One decimal is enough for pixel positions and keeps the output small: 111.875 is written as
// 111.9 or 111.8, depending on rounding. snprintf cuts off whatever does not fit in buf.
std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// The leading space belongs to the result, so an empty class leaves no trace in the tag. Class and
// style strings are written as they are, unlike titles and text, so callers must pass text that is
// valid inside a quoted attribute.
std::string attr_class(const std::string &cls) { return cls.empty() ? "" : " class=\"" + cls + "\""; }

// sweep_svg picks a colour with s % 5, so the divisor there must follow the length of this array.
const char *const kSeriesColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e"};

// A "nice" step for about `ticks` axis divisions.
double tick_step(double span, int ticks)
{
    // raw is the exact step and mag the power of ten at or below it; the first of 1, 2, 5 or 10
    // times mag that reaches raw wins. A span of 1000 in 6 parts gives raw 166.7 and mag 100,
    // hence 200. A zero span would break the logarithm, so 1 stands in and the step becomes 1.
    const double raw = span / ticks;
    const double mag = std::pow(10.0, std::floor(std::log10(raw > 0 ? raw : 1)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (raw <= m * mag) {
            return m * mag;
        }
    }
    return 10 * mag;
}

}  // namespace

// Works character by character, so the ampersand of an entity it has just written is not escaped
// again. Apostrophes pass unchanged, which suits the double-quoted attributes used here. Escaping
// twice would show the entities as text, so callers hand over raw strings.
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

// The drawing methods append to body_ in call order, and SVG paints later elements over earlier
// ones, so the order of calls decides what covers what.
Svg::Svg(double width, double height, const std::string &title) : width_(width), height_(height), title_(title) {}

void Svg::rect(double x, double y, double w, double h, const std::string &style, const std::string &cls)
{
    body_ += "<rect" + attr_class(cls) + " x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) +
             "\" height=\"" + num(h) + "\" style=\"" + style + "\"/>\n";
}

void Svg::line(double x1, double y1, double x2, double y2, const std::string &style, const std::string &cls)
{
    body_ += "<line" + attr_class(cls) + " x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) +
             "\" y2=\"" + num(y2) + "\" style=\"" + style + "\"/>\n";
}

// SVG fills a polyline by default, which would turn the curve into a solid area; fill:none comes
// before the caller's style, so that style can still override it.
void Svg::polyline(const std::vector<std::pair<double, double>> &points, const std::string &style,
                   const std::string &cls)
{
    std::string pts;
    for (const auto &p : points) {
        pts += (pts.empty() ? "" : " ") + num(p.first) + "," + num(p.second);
    }
    body_ += "<polyline" + attr_class(cls) + " points=\"" + pts + "\" style=\"fill:none;" + style + "\"/>\n";
}

void Svg::circle(double x, double y, double r, const std::string &style, const std::string &cls)
{
    body_ += "<circle" + attr_class(cls) + " cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"" + num(r) +
             "\" style=\"" + style + "\"/>\n";
}

// y is the baseline of the text, not its top, which is why callers add a few pixels to centre a
// label on a line.
void Svg::text(double x, double y, const std::string &text, const std::string &style, const std::string &cls)
{
    body_ += "<text" + attr_class(cls) + " x=\"" + num(x) + "\" y=\"" + num(y) + "\" style=\"" + style + "\">" +
             xml_escape(text) + "</text>\n";
}

// Wraps the collected elements without changing them. The white background goes before body_,
// since it would otherwise cover the drawing.
std::string Svg::str() const
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width_) + "\" height=\"" + num(height_) +
           "\" viewBox=\"0 0 " + num(width_) + " " + num(height_) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n<title>" + xml_escape(title_) + "</title>\n" +
           "<rect width=\"100%\" height=\"100%\" style=\"fill:#ffffff\"/>\n" + body_ + "</svg>\n";
}

// Layers the picture from back to front: pulse windows, bars, thresholds, ambient level, true and
// reported phases, then axes and legend. The plot area is 670 by 270 pixels, what the margins
// leave of 760 by 360.
std::string histogram_svg(const HistogramPicture &p)
{
    const double W = 760, H = 360, left = 70, right = 20, top = 40, bottom = 50;
    const double pw = W - left - right, ph = H - top - bottom;
    Svg svg(W, H, p.title);
    // At least one bin is assumed, so that an empty histogram does not lead to a division by zero
    // in bw.
    const size_t n = std::max<size_t>(p.bins.size(), 1);
    // Starting at 1 keeps the scale above zero when the bins hold nothing but zeros. Thresholds
    // count too, so that their curve fits, and the factor 1.1 leaves headroom above the highest
    // value.
    double ymax = 1;
    for (int32_t v : p.bins) {
        ymax = std::max(ymax, static_cast<double>(v));
    }
    for (int32_t v : p.thresholds) {
        ymax = std::max(ymax, static_cast<double>(v));
    }
    ymax *= 1.1;
    const double bw = pw / static_cast<double>(n);
    auto xb = [&](double bin) { return left + bin * bw; };
    // SVG's y grows downwards, so a count of 0 lands on the axis at top + ph and ymax at top.
    // Negative counts are drawn at the axis.
    auto yv = [&](double v) { return top + ph - std::max(0.0, v) / ymax * ph; };
    svg.text(left, 22, p.title, "font-size:14px;font-weight:bold");
    // Pulse windows first, under the bars; a window that wraps is drawn in two parts.
    for (const PlotTarget &t : p.targets) {
        // The modulo folds the window back to the start of the period: with 24 bins, a window from
        // 22 to 25 colours 22, 23, 0 and 1. Without a period the bin count takes its place, and
        // bins beyond the histogram are skipped.
        const int period = p.period > 0 ? p.period : static_cast<int>(n);
        for (int k = t.start_bin; k <= t.end_bin; ++k) {
            const int b = k % period;
            if (b < static_cast<int>(n)) {
                svg.rect(xb(b), top, bw, ph, "fill:#ffe9a8;opacity:0.7", "pulse-window");
            }
        }
    }
    for (size_t i = 0; i < p.bins.size(); ++i) {
        const double y = yv(p.bins[i]);
        // The bar is one pixel narrower on both sides than its bin, which leaves a gap of two
        // pixels between neighbours.
        svg.rect(xb(static_cast<double>(i)) + 1, y, bw - 2, top + ph - y, "fill:#4a78b5", "bin");
    }
    if (!p.thresholds.empty()) {
        std::vector<std::pair<double, double>> steps;
        // Two points per bin, at its left and right edge and at the same height, make a staircase
        // instead of sloping lines between thresholds.
        for (size_t i = 0; i < p.thresholds.size() && i < n; ++i) {
            steps.emplace_back(xb(static_cast<double>(i)), yv(p.thresholds[i]));
            steps.emplace_back(xb(static_cast<double>(i + 1)), yv(p.thresholds[i]));
        }
        svg.polyline(steps, "stroke:#d62728;stroke-width:2", "threshold");
    }
    svg.line(left, yv(p.ambient), left + pw, yv(p.ambient), "stroke:#2ca02c;stroke-width:2;stroke-dasharray:6,3",
             "ambient");
    for (const auto &truth : p.truth) {
        // Phases are in 1/2048 bin, so 3072 lies at bin 1.5, the middle of the second bar. The
        // same division applies to the peak and zero phases below.
        const double x = xb(truth.first / 2048.0);
        svg.line(x, top, x, top + ph, "stroke:#555555;stroke-width:1.5;stroke-dasharray:3,3", "true-phase");
        svg.text(x + 3, top + ph - 6, "true " + std::to_string(static_cast<int>(std::lround(truth.second))) + " mm",
                 "fill:#555555;font-size:11px");
    }
    int label = 0;
    for (const PlotTarget &t : p.targets) {
        const double x = xb(t.peak_phase / 2048.0);
        svg.line(x, top, x, top + ph, "stroke:#000000;stroke-width:2", "peak-phase");
        // Labels near the right edge end at their line instead of running off the picture.
        const bool right_edge = x > left + pw - 230;
        // label moves each target's text 14 pixels further down, so that targets close together
        // keep readable labels. With the right-edge rule, lines beyond x = 510 get their text on
        // the left.
        svg.text(right_edge ? x - 4 : x + 4, top + 14 + 14 * label++,
                 std::to_string(t.range_mm) + " mm, sigma " + std::to_string(t.sigma) + ", status " +
                     std::to_string(t.status),
                 right_edge ? "font-size:12px;text-anchor:end" : "font-size:12px", "range-label");
    }
    const double zx = xb(p.zero_phase / 2048.0);
    svg.line(zx, top + ph, zx, top + ph + 8, "stroke:#000000;stroke-width:2", "zero-phase");
    // Axes with bin numbers and counts.
    svg.line(left, top + ph, left + pw, top + ph, "stroke:#000000");
    svg.line(left, top, left, top + ph, "stroke:#000000");
    for (size_t i = 0; i < n; ++i) {
        svg.text(xb(static_cast<double>(i) + 0.5) - 4, top + ph + 16, std::to_string(i), "font-size:10px");
    }
    const double step = tick_step(ymax, 5);
    // The axis numbers stop at the last multiple of the step within ymax: for ymax 1100 the step
    // is 500, which gives 0, 500 and 1000.
    for (double v = 0; v <= ymax; v += step) {
        svg.line(left - 4, yv(v), left, yv(v), "stroke:#000000");
        svg.text(4, yv(v) + 4, std::to_string(static_cast<long long>(v)), "font-size:10px");
    }
    svg.text(left + pw / 2 - 40, H - 10, "bin (zero distance marked below the axis)", "font-size:11px");
    // The legend sits in the top margin, right of the title. Its colours repeat the literals used
    // for drawing above and must be changed together with them.
    const double lx = left + pw - 250;
    svg.rect(lx, top - 26, 12, 10, "fill:#4a78b5");
    svg.text(lx + 16, top - 17, "events", "font-size:11px");
    svg.line(lx + 62, top - 21, lx + 80, top - 21, "stroke:#2ca02c;stroke-width:2;stroke-dasharray:6,3");
    svg.text(lx + 84, top - 17, "ambient", "font-size:11px");
    svg.line(lx + 135, top - 21, lx + 153, top - 21, "stroke:#d62728;stroke-width:2");
    svg.text(lx + 157, top - 17, "threshold", "font-size:11px");
    svg.rect(lx + 212, top - 26, 12, 10, "fill:#ffe9a8");
    svg.text(lx + 228, top - 17, "pulse", "font-size:11px");
    return svg.str();
}

// Plots reported against true range with the same scale limit on both axes, so a perfect
// measurement falls on the dashed diagonal.
std::string sweep_svg(const std::string &title, const std::vector<SweepSeries> &series, double max_mm)
{
    const double W = 560, H = 420, left = 70, right = 20, top = 40, bottom = 50;
    const double pw = W - left - right, ph = H - top - bottom;
    Svg svg(W, H, title);
    const double m = max_mm > 0 ? max_mm : 1;
    // Both coordinates are clamped, so a point beyond the limit appears on the border of the plot
    // rather than outside it.
    auto xm = [&](double v) { return left + std::clamp(v, 0.0, m) / m * pw; };
    auto ym = [&](double v) { return top + ph - std::clamp(v, 0.0, m) / m * ph; };
    svg.text(left, 22, title, "font-size:14px;font-weight:bold");
    const double step = tick_step(m, 6);
    // The small allowance keeps a last grid line at the limit itself when repeated addition of
    // step ends slightly above m.
    for (double v = 0; v <= m + 1e-9; v += step) {
        svg.line(xm(v), top, xm(v), top + ph, "stroke:#eeeeee");
        svg.line(left, ym(v), left + pw, ym(v), "stroke:#eeeeee");
        svg.text(xm(v) - 12, top + ph + 16, std::to_string(static_cast<long long>(v)), "font-size:10px");
        svg.text(4, ym(v) + 4, std::to_string(static_cast<long long>(v)), "font-size:10px");
    }
    svg.line(left, top + ph, left + pw, top, "stroke:#999999;stroke-dasharray:4,4", "identity");
    svg.line(left, top + ph, left + pw, top + ph, "stroke:#000000");
    svg.line(left, top, left, top + ph, "stroke:#000000");
    for (size_t s = 0; s < series.size(); ++s) {
        const std::string colour = kSeriesColours[s % 5];
        for (const auto &pt : series[s].points) {
            // Earlier series drawn larger, so that coinciding points of later ones leave them visible.
            svg.circle(xm(pt.first), ym(pt.second), 3.0 + 2.0 * static_cast<double>(series.size() - 1 - s),
                       "fill:" + colour, "point");
        }
        svg.rect(left + 10, top + 8 + 16 * static_cast<double>(s), 10, 10, "fill:" + colour);
        svg.text(left + 26, top + 17 + 16 * static_cast<double>(s), series[s].name, "font-size:11px", "legend");
    }
    svg.text(left + pw / 2 - 40, H - 10, "true distance (mm)", "font-size:11px");
    svg.text(4, top - 8, "reported range (mm)", "font-size:11px");
    return svg.str();
}

}  // namespace tarnek::tool
