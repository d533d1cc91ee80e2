// The sweep picture: reported against true range per generation with the detection band around the
// identity, the error panel below it, and a row of misses per generation between the two.
#include "tools/core/pictures/sweep_picture.h"

#include <algorithm>
#include <cmath>

#include "tools/core/analysis/scoring.h"
#include "tools/core/common/text.h"
#include "tools/core/pictures/svg_writer.h"

namespace tarnek::tool {
namespace {

const char *const kBandColour = "#dfe8f3";
// Buckets nearer than the distance axis over this many are shown as one.
constexpr double kShownBucketsAcross = 160.0;

// The colour of a generation's marks.
const char *generation_colour(unsigned generation)
{
    switch (generation) {
    case 2: return "#1f77b4";
    case 3: return "#d62728";
    case 4: return "#2ca02c";
    default: return "#9467bd";
    }
}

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

// Where the panels lie and how distances and errors map onto them: the range panel on top, a row of
// misses per generation, the error panel below.
struct Geometry {
    double width = 760;
    double left = 92;
    double right = 24;
    double plot_width = 0;
    double top1 = 40, height1 = 300, bottom1 = 0;  // reported range
    double strip_top = 0, strip_row = 16;           // misses, one row per generation
    double top2 = 0, height2 = 170, bottom2 = 0;    // reported minus true
    double height = 0;
    double max_mm = 1;     // the distance axis of both panels, and the range axis
    double error_max = 0;  // the error axis, from -error_max to error_max
    double error_step = 0;
    double x(double mm) const { return left + std::clamp(mm, 0.0, max_mm) / max_mm * plot_width; }
    double y_range(double mm) const { return bottom1 - std::clamp(mm, 0.0, max_mm) / max_mm * height1; }
    double y_error(double mm) const
    {
        return top2 + height2 / 2 - std::clamp(mm, -error_max, error_max) / error_max * (height2 / 2);
    }
};

Geometry geometry_of(size_t series, double max_mm)
{
    Geometry g;
    g.plot_width = g.width - g.left - g.right;
    g.bottom1 = g.top1 + g.height1;
    g.strip_top = g.bottom1 + 8;
    const double strip_bottom = g.strip_top + g.strip_row * static_cast<double>(std::max<size_t>(series, 1));
    g.top2 = strip_bottom + 10;
    g.bottom2 = g.top2 + g.height2;
    g.height = g.bottom2 + 46;
    g.max_mm = max_mm > 0 ? max_mm : 1;
    // The error panel holds the band at the farthest distance with room to spare.
    const double band_at_max = detection_tolerance_mm(g.max_mm);
    g.error_step = tick_step(2.8 * band_at_max, 6);
    g.error_max = std::ceil(1.4 * band_at_max / g.error_step) * g.error_step;
    return g;
}

// The grid of both panels with the tick labels of distance, range and error.
void draw_grid(Svg &svg, const Geometry &g)
{
    const double step = tick_step(g.max_mm, 7);
    for (double v = 0; v <= g.max_mm + 1e-9; v += step) {
        svg.line(g.x(v), g.top1, g.x(v), g.bottom1, "stroke:#eeeeee");
        svg.line(g.x(v), g.top2, g.x(v), g.bottom2, "stroke:#eeeeee");
        svg.line(g.left, g.y_range(v), g.left + g.plot_width, g.y_range(v), "stroke:#eeeeee");
        svg.text(g.x(v), g.bottom2 + 15, format_number(v), "font-size:10px;text-anchor:middle");
        svg.text(g.left - 7, g.y_range(v) + 4, format_number(v), "font-size:10px;text-anchor:end");
    }
    for (double v = -g.error_max; v <= g.error_max + 1e-9; v += g.error_step) {
        svg.line(g.left, g.y_error(v), g.left + g.plot_width, g.y_error(v), v == 0 ? "stroke:#999999" : "stroke:#eeeeee");
        svg.text(g.left - 7, g.y_error(v) + 4, format_number(v), "font-size:10px;text-anchor:end");
    }
}

// The detection band around the truth in both panels, and the identity in the range panel.
void draw_bands(Svg &svg, const Geometry &g)
{
    std::vector<std::pair<double, double>> band1, band2;
    for (int i = 0; i <= 40; ++i) {
        const double x = g.max_mm * i / 40.0;
        band1.emplace_back(g.x(x), g.y_range(x + detection_tolerance_mm(x)));
        band2.emplace_back(g.x(x), g.y_error(detection_tolerance_mm(x)));
    }
    for (int i = 40; i >= 0; --i) {
        const double x = g.max_mm * i / 40.0;
        band1.emplace_back(g.x(x), g.y_range(x - detection_tolerance_mm(x)));
        band2.emplace_back(g.x(x), g.y_error(-detection_tolerance_mm(x)));
    }
    svg.begin_clip(g.left, g.top1, g.plot_width, g.height1);
    svg.polygon(band1, std::string("fill:") + kBandColour, "band");
    svg.line(g.x(0), g.y_range(0), g.x(g.max_mm), g.y_range(g.max_mm), "stroke:#999999;stroke-dasharray:4,4", "identity");
    svg.end_clip();
    svg.begin_clip(g.left, g.top2, g.plot_width, g.height2);
    svg.polygon(band2, std::string("fill:") + kBandColour, "band");
    svg.end_clip();
}

// One generation: its row of misses, and per bucket the mark at the mean reported range, the line from
// least to most reported, the same in the error panel, or an arrow at a panel's edge for a value beyond it.
void draw_series(Svg &svg, const Geometry &g, const SweepSeries &series, size_t row)
{
    const unsigned gen = series.look != 0 ? series.look : series.generation;
    const std::string colour = generation_colour(gen);
    const double row_y = g.strip_top + g.strip_row * (static_cast<double>(row) + 0.5);
    // A series of its own look names its generation; one drawn in another's (a side of a comparison) its side.
    const std::string row_name = series.look != 0 && !series.label.empty() ? series.label.substr(0, series.label.find(','))
                                                                           : "gen " + std::to_string(series.generation);
    svg.text(g.left - 7, row_y + 4, "missed, " + row_name, "font-size:10px;text-anchor:end;fill:" + colour);
    svg.line(g.left, row_y, g.left + g.plot_width, row_y, "stroke:#f0f0f0");
    const double display_mm = g.max_mm / kShownBucketsAcross;
    for (const SweepBucket &b : display_buckets(series.buckets, display_mm)) {
        const double t = b.true_sum / b.samples;
        const double x = g.x(t);
        if (b.misses > 0) {
            miss_mark(svg, gen, x, row_y);
        }
        if (b.reported == 0) {
            continue;
        }
        const double mean = b.reported_sum / b.reported;
        if (b.reported > 1 && b.reported_max > b.reported_min) {
            svg.line(x, g.y_range(b.reported_min), x, g.y_range(b.reported_max), "stroke-width:1;stroke:" + colour,
                     "spread");
            svg.line(x, g.y_error(b.reported_min - t), x, g.y_error(b.reported_max - t),
                     "stroke-width:1;stroke:" + colour, "spread");
        }
        if (mean > g.max_mm) {
            beyond_mark(svg, gen, x, g.top1, true);
        } else {
            generation_mark(svg, gen, x, g.y_range(mean), "point");
        }
        const double error = mean - t;
        if (error > g.error_max || error < -g.error_max) {
            beyond_mark(svg, gen, x, error > 0 ? g.top2 : g.bottom2, error > 0);
        } else {
            generation_mark(svg, gen, x, g.y_error(error), "error-point");
        }
    }
}

void draw_axes(Svg &svg, const Geometry &g)
{
    svg.line(g.left, g.bottom1, g.left + g.plot_width, g.bottom1, "stroke:#000000");
    svg.line(g.left, g.top1, g.left, g.bottom1, "stroke:#000000");
    svg.line(g.left, g.bottom2, g.left + g.plot_width, g.bottom2, "stroke:#000000");
    svg.line(g.left, g.top2, g.left, g.bottom2, "stroke:#000000");
    svg.vertical_text(18, g.top1 + g.height1 / 2, "reported range (mm)", "font-size:11px;text-anchor:middle");
    svg.vertical_text(18, g.top2 + g.height2 / 2, "reported \u2212 true (mm)", "font-size:11px;text-anchor:middle");
    svg.text(g.left + g.plot_width / 2, g.height - 8, "true distance (mm)", "font-size:11px;text-anchor:middle");
}

// The legend, in the empty corner above the identity line.
void draw_legend(Svg &svg, const Geometry &g, const std::vector<SweepSeries> &series)
{
    double ly = g.top1 + 16;
    for (const SweepSeries &s : series) {
        generation_mark(svg, s.look != 0 ? s.look : s.generation, g.left + 16, ly - 4, "legend-mark");
        svg.text(g.left + 28, ly, s.label.empty() ? "generation " + std::to_string(s.generation) : s.label,
                 "font-size:11px", "legend");
        ly += 16;
    }
    svg.rect(g.left + 10, ly - 9, 12, 10, std::string("fill:") + kBandColour + ";stroke:#b8c6d8");
    svg.text(g.left + 28, ly, "detection band: within 200 mm + 5 % of the truth", "font-size:11px");
    ly += 16;
    // In the colour of the first series' own miss row (a side of a comparison draws in its side's look).
    miss_mark(svg, series.empty() ? 2 : (series.front().look != 0 ? series.front().look : series.front().generation),
              g.left + 16, ly - 4);
    svg.text(g.left + 28, ly, "missed: no reported range in the band (rows below)", "font-size:11px");
    ly += 16;
    svg.line(g.left + 16, ly - 10, g.left + 16, ly + 2, "stroke:#555555");
    svg.text(g.left + 28, ly, "mark at the mean, line from least to most reported", "font-size:11px");
}

}  // namespace

std::string sweep_svg(const std::string &title, const std::vector<SweepSeries> &series, double max_mm)
{
    const Geometry g = geometry_of(series.size(), max_mm);
    Svg svg(g.width, g.height, title);
    svg.text(g.left, 22, title, "font-size:14px;font-weight:bold");
    draw_grid(svg, g);
    draw_bands(svg, g);
    for (size_t s = 0; s < series.size(); ++s) {
        draw_series(svg, g, series[s], s);
    }
    draw_axes(svg, g);
    draw_legend(svg, g, series);
    return svg.str();
}

std::vector<SweepBucket> sweep_shown_buckets(const std::vector<SweepBucket> &buckets, double max_mm)
{
    return display_buckets(buckets, geometry_of(1, max_mm).max_mm / kShownBucketsAcross);
}

double sweep_error_limit(double max_mm) { return geometry_of(1, max_mm).error_max; }

}  // namespace tarnek::tool
