// The characterisation's pictures: small panels in rows of ambient level (and crosstalk setting) and
// columns of generation, each with a curve per reflectance, and a legend below them.
#include "tools/core/pictures/characterise_picture.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "tools/core/analysis/scoring.h"
#include "tools/core/common/text.h"
#include "tools/core/pictures/svg_writer.h"

namespace tarnek::tool {
namespace {

const char *const kBandColour = "#dfe8f3";

// The colour of the n-th reflectance.
const char *reflectance_colour(size_t n)
{
    static const char *const colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                          "#ff7f0e", "#8c564b", "#e377c2", "#17becf"};
    // The index wraps round the table of eight, so the ninth reflectance (n = 8) gets the first
    // colour again. Curves and legend entries both pass the reflectance's index in the grid, which
    // is what makes their colours agree.
    return colours[n % (sizeof colours / sizeof colours[0])];
}

// How one side of a comparison draws its curves: A (or a characterisation alone) in thin lines with dots,
// B in a wide pale line under A's with open squares, so that where both agree A lies on B.
struct Look {
    bool side_b = false;
    std::string line(const std::string &colour, const std::string &dash = "") const
    {
        // `dash` is pasted straight after the colour, so a non-empty one must begin with a
        // semicolon, as ";stroke-dasharray:6,3" does; an empty one leaves the line solid.
        return side_b ? "stroke-width:6;stroke-opacity:0.3;stroke-linecap:round;stroke:" + colour + dash
                      : "stroke-width:1.4;stroke:" + colour + dash;
    }
    void mark(Svg &svg, double x, double y, const std::string &colour) const
    {
        // The square is 6 pixels wide and unfilled, the dot 2.2 in radius, so where the two sides
        // agree the dot shows inside the square.
        if (side_b) {
            svg.rect(x - 3, y - 3, 6, 6, "fill:none;stroke-width:1.2;stroke:" + colour, "point-b");
        } else {
            svg.circle(x, y, 2.2, "fill:" + colour, "point");
        }
    }
    std::string curve_class() const { return side_b ? "curve-b" : "curve"; }
};

// An axis of a panel: a value range mapped onto pixels, linear or logarithmic.
struct Axis {
    double min = 0;
    double max = 1;
    bool log = false;
    // Returns 0 at `min` and 1 at `max`, without clamping on the linear axis: Panel::above and
    // Panel::below rely on results outside 0 to 1. Needs max > min, and min > 0 as well for a
    // logarithmic axis.
    double fraction(double v) const
    {
        if (log) {
            // Values under `min` are raised to it, so an ambient of 0 lands on the left edge
            // instead of giving the logarithm of zero. A logarithmic axis therefore never reports
            // a value as below it.
            const double lv = std::log10(std::max(v, min));
            return (lv - std::log10(min)) / (std::log10(max) - std::log10(min));
        }
        return (v - min) / (max - min);
    }
    // The values the grid lines and labels lie at.
    std::vector<double> ticks(int count) const
    {
        std::vector<double> out;
        if (log) {
            // Starts at the power of ten at or under `min` and offers 1, 2 and 5 times each
            // decade; `count` plays no part here. With min 3 and max 40 the ticks are 5, 10 and
            // 20. The factors 0.9999 and 1.0001 keep a tick that rounding pushed just past an end.
            for (double decade = std::pow(10.0, std::floor(std::log10(min))); decade <= max * 1.0001; decade *= 10) {
                for (double m : {1.0, 2.0, 5.0}) {
                    if (decade * m >= min * 0.9999 && decade * m <= max * 1.0001) {
                        out.push_back(decade * m);
                    }
                }
            }
            return out;
        }
        const double step = tick_step(max - min, count);
        // The first tick is the multiple of `step` at or above `min`: from -25 with a step of 10,
        // ceil(-2.5) is -2, so it is -20. The 1e-9 slack keeps ticks that fall exactly on either
        // end despite rounding.
        for (double v = std::ceil(min / step - 1e-9) * step; v <= max + 1e-9 * step; v += step) {
            // Adding steps up from a negative start can leave a tiny remainder instead of zero. It
            // is made exactly 0 because draw_panel compares with `v == 0` to darken the zero line,
            // and so that the label reads as a plain zero.
            out.push_back(std::fabs(v) < 1e-9 * step ? 0.0 : v);
        }
        return out;
    }
};

// One panel's place on the page and its two axes.
struct Panel {
    double left = 0, top = 0, width = 0, height = 0;
    Axis x, y;
    // Values beyond the axis are clamped onto the panel's edge, so nothing placed through px or py
    // leaves the frame by itself. Whether a value was out of range has to be asked of above() and
    // below(), which use the unclamped fraction.
    double px(double v) const { return left + std::clamp(x.fraction(v), 0.0, 1.0) * width; }
    // SVG's y grows downwards, so the height is taken off the bottom edge: with top 52, height 190
    // and a fraction of 0.25 the result is 242 - 47.5 = 194.5.
    double py(double v) const { return top + height - std::clamp(y.fraction(v), 0.0, 1.0) * height; }
    bool above(double v) const { return y.fraction(v) > 1.0; }
    bool below(double v) const { return y.fraction(v) < 0.0; }
};

// The page: panels in rows and columns, titles on the left and below.
struct Page {
    size_t rows = 1, columns = 1;
    double panel_width = 300, panel_height = 190;
    // The margins and gaps hold what draw_panel writes outside the frame: the y title 44 pixels to
    // the left, tick labels and x title 14 and 28 below, the panel's title 6 above. Shrinking a
    // gap makes neighbouring panels overlap.
    double left = 74, top = 52, gap_x = 70, gap_y = 48, legend_height = 0;
    double title_width = 0;  // the page's title, which one column of panels may be too narrow for
    double width() const
    {
        // One column of panels needs 74 + 370 + 10 = 454 pixels; a title 500 wide raises that to
        // 584, so that it isn't cut off at the right.
        return std::max(left + static_cast<double>(columns) * (panel_width + gap_x) + 10, left + title_width + 10);
    }
    double height() const { return top + static_cast<double>(rows) * (panel_height + gap_y) + legend_height; }
    Panel panel(size_t row, size_t column, const Axis &x, const Axis &y) const
    {
        Panel p;
        p.left = left + static_cast<double>(column) * (panel_width + gap_x);
        p.top = top + static_cast<double>(row) * (panel_height + gap_y);
        p.width = panel_width;
        p.height = panel_height;
        p.x = x;
        p.y = y;
        return p;
    }
    // This is 40 pixels under the last row's frame, clear of the x title at 28. The legend may use
    // legend_height + 8 pixels from here.
    double legend_top() const { return top + static_cast<double>(rows) * (panel_height + gap_y) - 8; }
};

// The grid lines, tick labels, frame and titles of a panel.
void draw_panel(Svg &svg, const Panel &p, const std::string &title, const std::string &x_title,
                const std::string &y_title, const std::function<std::string(double)> &y_label)
{
    // Ticks and labels come first, then the frame, which covers the ends of the grid lines. SVG
    // paints in the order written, so callers draw the curves after this call and the shaded band
    // before it.
    for (double v : p.x.ticks(5)) {
        svg.line(p.px(v), p.top, p.px(v), p.top + p.height, "stroke:#eeeeee");
        svg.text(p.px(v), p.top + p.height + 14, format_number(v), "font-size:10px;text-anchor:middle");
    }
    for (double v : p.y.ticks(5)) {
        svg.line(p.left, p.py(v), p.left + p.width, p.py(v), v == 0 ? "stroke:#999999" : "stroke:#eeeeee");
        svg.text(p.left - 5, p.py(v) + 4, y_label(v), "font-size:10px;text-anchor:end");
    }
    svg.rect(p.left, p.top, p.width, p.height, "fill:none;stroke:#000000");
    svg.text(p.left, p.top - 6, title, "font-size:11px;font-weight:bold");
    svg.text(p.left + p.width / 2, p.top + p.height + 28, x_title, "font-size:10px;text-anchor:middle");
    svg.vertical_text(p.left - 44, p.top + p.height / 2, y_title, "font-size:10px;text-anchor:middle");
}

// A mark for a value beyond the panel: an arrow at its edge.
void beyond_mark(Svg &svg, double x, double y, bool up, const std::string &colour)
{
    // The triangle's base, 9 pixels wide, lies at `y` and its tip 7 pixels further out. Since y
    // grows downwards, up is negative: an arrow at a top edge of 52 has its tip at 45.
    const double d = up ? -1 : 1;
    svg.polygon({{x, y + 7 * d}, {x + 4.5, y}, {x - 4.5, y}}, "fill:" + colour, "beyond");
}

// A vertical bar from `low` to `high` with small caps, cut to the panel.
void error_bar(Svg &svg, const Panel &p, double x, double low, double high, const std::string &colour)
{
    // py clamps both ends, so a bar reaching past the axis stops at the panel's edge and still has
    // its cap there.
    const double y1 = p.py(low), y2 = p.py(high);
    svg.line(x, y1, x, y2, "stroke-width:1;stroke:" + colour, "spread");
    svg.line(x - 2.5, y1, x + 2.5, y1, "stroke-width:1;stroke:" + colour);
    svg.line(x - 2.5, y2, x + 2.5, y2, "stroke-width:1;stroke:" + colour);
}

// The panels' order: a row per crosstalk setting and ambient level, a column per generation.
struct PanelPlace {
    size_t row, column;
};
PanelPlace place_of(const CharacteriseGrid &g, size_t ambient, size_t generation, size_t crosstalk)
{
    // With three ambient levels, the second crosstalk setting and the third level give row 1 * 3 +
    // 2 = 5. The page must have been made with ambients times crosstalk settings as its rows, or
    // the last panels run into the legend.
    return {crosstalk * g.ambients.size() + ambient, generation};
}

std::string panel_title(const CharacteriseGrid &g, size_t ambient, size_t generation, size_t crosstalk)
{
    std::string t = "generation " + std::to_string(g.generations[generation]) + ", ambient " +
                    format_number(g.ambients[ambient]);
    // Crosstalk is left out of the title when the grid's single setting is off. The list of
    // settings must not be empty, because front() is read.
    if (g.crosstalk.size() > 1 || g.crosstalk.front()) {
        t += g.crosstalk[crosstalk] ? ", crosstalk on" : ", crosstalk off";
    }
    return t;
}

// The cells of one panel and one reflectance, nearest first.
std::vector<const CellRow *> curve_cells(const Characterisation &c, size_t reflectance, size_t ambient,
                                         size_t generation, size_t crosstalk)
{
    // The indices are looked up in this characterisation's own grid. For side B the callers pass
    // indices counted over A's grid, so B's grid must have the same reflectances, ambients,
    // generations and crosstalk settings in the same order.
    const CharacteriseGrid &g = c.grid;
    std::vector<const CellRow *> out;
    for (const CellRow &r : c.cells) {
        // Cells are matched by exact value, floating-point numbers included, so a key must hold
        // the very number the grid lists. The result points into c.cells and is good only while
        // that vector is unchanged.
        if (r.key.reflectance == g.reflectances[reflectance] && r.key.ambient == g.ambients[ambient] &&
            r.key.generation == g.generations[generation] && r.key.crosstalk == g.crosstalk[crosstalk]) {
            out.push_back(&r);
        }
    }
    // The polylines join points in the order given; unsorted cells would make the curve run back
    // and forth.
    std::sort(out.begin(), out.end(),
              [](const CellRow *a, const CellRow *b) { return a->key.distance_mm < b->key.distance_mm; });
    return out;
}

Axis distance_axis(const CharacteriseGrid &g)
{
    // The grid needs at least one distance, since the largest is dereferenced. The extra 5 % keeps
    // the last point off the right edge: 4000 mm gives an axis to 4200.
    const double far = *std::max_element(g.distances_mm.begin(), g.distances_mm.end());
    return {0, far * 1.05, false};
}

// Calls `draw` for every panel with its place and title.
void for_each_panel(const CharacteriseGrid &g,
                    const std::function<void(size_t ambient, size_t generation, size_t crosstalk)> &draw)
{
    for (size_t x = 0; x < g.crosstalk.size(); ++x) {
        for (size_t a = 0; a < g.ambients.size(); ++a) {
            for (size_t gen = 0; gen < g.generations.size(); ++gen) {
                draw(a, gen, x);
            }
        }
    }
}

// One legend line per entry, from the given top.
struct LegendEntry {
    std::string text;
    std::string colour;  // empty: no line sample
    std::string dash;
};
// Entries run left to right and wrap before `right`.
void draw_legend(Svg &svg, double left, double top, double right, const std::vector<LegendEntry> &entries)
{
    double y = top + 14;
    double x = left;
    for (const LegendEntry &e : entries) {
        // 34 pixels cover the 26-pixel line sample and the space up to the text at 32; 18 separate
        // one entry from the next. The size 11 must match the font size the text is drawn with, or
        // the wrapping goes wrong.
        const double w = 34 + text_width(e.text, 11) + 18;
        // The test x > left stops an entry wider than the whole line from wrapping when it is
        // already first, which would leave an empty line above it.
        if (x > left && x + w > right) {
            x = left;
            y += 16;
        }
        if (!e.colour.empty()) {
            svg.line(x, y - 4, x + 26, y - 4, "stroke-width:2;stroke:" + e.colour + e.dash, "legend-mark");
        }
        svg.text(x + 32, y, e.text, "font-size:11px", "legend");
        x += w;
    }
}

std::vector<LegendEntry> reflectance_legend(const CharacteriseGrid &g)
{
    std::vector<LegendEntry> out;
    for (size_t r = 0; r < g.reflectances.size(); ++r) {
        out.push_back({format_number(g.reflectances[r]) + " % target", reflectance_colour(r), ""});
    }
    return out;
}

Page page_of(const CharacteriseGrid &g, size_t rows, double legend_height, const std::string &title)
{
    Page page;
    page.rows = rows;
    page.columns = g.generations.size();
    page.legend_height = legend_height;
    // Measured at 14 because the picture functions write the title at 14px; the two must change
    // together.
    page.title_width = text_width(title, 14);
    return page;
}

// The sides a picture draws: the characterisation, and the second side of a comparison when there is one,
// B first so that A lies over it.
std::vector<std::pair<const Characterisation *, Look>> sides_of(const Characterisation &c, const Characterisation *b)
{
    if (b == nullptr) {
        return {{&c, Look{}}};
    }
    return {{b, Look{true}}, {&c, Look{}}};
}

// The legend's lines of the two sides of a comparison, when there are two.
void add_side_legend(std::vector<LegendEntry> &legend, const Characterisation *b)
{
    if (b != nullptr) {
        legend.push_back({"A: thin line, dots", "#555555", ""});
        legend.push_back({"B: wide pale line, squares", "#555555", ";stroke-width:6;stroke-opacity:0.3"});
    }
}

// The bias axis: every bias +- spread, but no farther than the band at 1.5 times the farthest distance
// (a biased miss far off would flatten every other curve; it is drawn as an arrow at the edge).
Axis bias_axis(const Characterisation &c, const Characterisation *b)
{
    const double far = distance_axis(c.grid).max;
    // At least 20 mm each way before the margin, so that tiny biases aren't blown up to fill the
    // panel.
    double extent = 20;
    for (const auto &side : sides_of(c, b)) {
        for (const CellRow &r : side.first->cells) {
            // A cell without assigned reports has no bias to show; draw_bias_curve leaves out the
            // same cells.
            if (r.assigned > 0) {
                extent = std::max(extent, std::fabs(r.bias_mm) + r.spread_mm);
            }
        }
    }
    // The cap is taken at the end of the distance axis, and the 10 % margin is added after it, so
    // the widest value still has room.
    extent = std::min(extent, 1.5 * detection_tolerance_mm(far)) * 1.1;
    const double step = tick_step(2 * extent, 6);
    // Rounds outwards to a whole tick step: an extent of 110 with a step of 50 becomes 150. Using
    // the same extent both ways puts zero in the middle of the panel.
    extent = std::ceil(extent / step) * step;
    return {-extent, extent, false};
}

void draw_band(Svg &svg, const Panel &p)
{
    std::vector<std::pair<double, double>> band;
    // Walks the upper edge from left to right, then the lower edge back, 41 points each way. That
    // order closes the polygon round the band; two runs in the same direction would cross it over.
    for (int i = 0; i <= 40; ++i) {
        const double d = p.x.max * i / 40.0;
        band.emplace_back(p.px(d), p.py(detection_tolerance_mm(d)));
    }
    for (int i = 40; i >= 0; --i) {
        const double d = p.x.max * i / 40.0;
        band.emplace_back(p.px(d), p.py(-detection_tolerance_mm(d)));
    }
    svg.polygon(band, std::string("fill:") + kBandColour, "band");
}

// The small sideways offset of a reflectance's bars, so that coinciding bars stay apart.
double offset_of(size_t reflectance, size_t count) { return (static_cast<double>(reflectance) - (count - 1) / 2.0) * 3.0; }

void draw_bias_curve(Svg &svg, const Panel &p, const std::vector<const CellRow *> &cells, size_t r, size_t count,
                     const Look &look)
{
    const std::string colour = reflectance_colour(r);
    std::vector<std::pair<double, double>> line;
    for (const CellRow *c : cells) {
        // The curve has no point here, so the line joins the neighbours on either side directly.
        if (c->assigned == 0) {
            continue;
        }
        // The shift is in pixels, 3 per reflectance and centred on the true distance: three
        // reflectances lie at -3, 0 and +3.
        const double x = p.px(c->key.distance_mm) + offset_of(r, count);
        // Tested before drawing, because py would clamp the bias to the edge and show it as a real
        // value there. The arrow stands in for point and bar, and the line passes over the cell.
        if (p.above(c->bias_mm) || p.below(c->bias_mm)) {
            beyond_mark(svg, x, p.above(c->bias_mm) ? p.top : p.top + p.height, p.above(c->bias_mm), colour);
            continue;
        }
        // One report has no spread to speak of, so it gets a point without a bar. Side B never
        // gets bars, which would be lost among A's.
        if (c->assigned > 1 && !look.side_b) {
            error_bar(svg, p, x, c->bias_mm - c->spread_mm, c->bias_mm + c->spread_mm, colour);
        }
        line.emplace_back(x, p.py(c->bias_mm));
        look.mark(svg, x, p.py(c->bias_mm), colour);
    }
    svg.polyline(line, look.line(colour), look.curve_class());
}

void draw_detection_curve(Svg &svg, const Panel &p, const std::vector<const CellRow *> &cells, size_t r,
                          size_t count, const Look &look)
{
    const std::string colour = reflectance_colour(r);
    std::vector<std::pair<double, double>> line;
    // Unlike the bias curve, no cell is left out: a detection rate of zero is itself a result and
    // belongs on the line.
    for (const CellRow *c : cells) {
        const double x = p.px(c->key.distance_mm) + offset_of(r, count);
        if (!look.side_b) {
            error_bar(svg, p, x, c->detection.low, c->detection.high, colour);
        }
        line.emplace_back(x, p.py(c->detection.value));
        look.mark(svg, x, p.py(c->detection.value), colour);
    }
    svg.polyline(line, look.line(colour), look.curve_class());
}

// Turns a fraction into whole per cent, 0.9 into "90 %"; the rounding also removes the small
// errors that build up in ticks made by repeated adding.
std::string percent_label(double v) { return format_number(std::round(v * 100)) + " %"; }

// The maximum-range rows of one panel (a generation and crosstalk setting) and one reflectance, by ambient.
std::vector<const MaxRangeRow *> range_rows(const Characterisation &c, double reflectance, unsigned generation,
                                            bool crosstalk)
{
    std::vector<const MaxRangeRow *> out;
    for (const MaxRangeRow &r : c.max_range) {
        if (r.reflectance == reflectance && r.generation == generation && r.crosstalk == crosstalk) {
            out.push_back(&r);
        }
    }
    // Ordered by ambient so that the line through the rows runs from left to right.
    std::sort(out.begin(), out.end(), [](const MaxRangeRow *a, const MaxRangeRow *b) { return a->ambient < b->ambient; });
    return out;
}

Axis ambient_axis(const CharacteriseGrid &g)
{
    const double lo = *std::min_element(g.ambients.begin(), g.ambients.end());
    const double hi = *std::max_element(g.ambients.begin(), g.ambients.end());
    // Logarithmic only when the levels span at least a factor of ten and none is zero, which has
    // no logarithm. Levels from 1 to 10 give an axis from about 0.77 to 13.
    if (lo > 0 && hi / lo >= 10) {
        return {lo / 1.3, hi * 1.3, true};
    }
    // A single level would give a span of zero and a division by zero in Axis::fraction, so its
    // own value, or at least 1, is used: a level of 50 gives 45 to 55, a level of 0 gives 0 to
    // 0.1.
    const double span = hi > lo ? hi - lo : std::max(1.0, hi);
    return {std::max(0.0, lo - span * 0.1), hi + span * 0.1, false};
}

// A curve of the maximum range at one level (or of the DMAX when `level` is past the levels): a line
// through the ambient levels that have a value, an arrow where the range reaches the grid's end.
void draw_range_curve(Svg &svg, const Panel &p, const std::vector<const MaxRangeRow *> &rows, size_t level,
                      const std::string &colour, const std::string &dash, const Look &look)
{
    std::vector<std::pair<double, double>> line;
    for (const MaxRangeRow *r : rows) {
        const double x = p.px(r->ambient);
        // An index past the levels selects the DMAX, which is drawn as a bare line with no marks
        // or arrows.
        if (level >= r->levels.size()) {
            line.emplace_back(x, p.py(r->ambient_dmax_mm));
            continue;
        }
        const RangeAtLevel &l = r->levels[level];
        // No range was found at this ambient, so there is no point, and the line joins the
        // neighbouring levels.
        if (!l.found) {
            continue;
        }
        line.emplace_back(x, p.py(l.max_mm));
        // The line still goes through the value; the arrow replaces the mark and starts 3 pixels
        // above it.
        if (l.beyond_grid) {
            beyond_mark(svg, x, p.py(l.max_mm) - 3, true, colour);
        } else {
            look.mark(svg, x, p.py(l.max_mm), colour);
        }
    }
    svg.polyline(line, look.line(colour, dash), look.curve_class());
}

}  // namespace

std::string bias_svg(const Characterisation &c, const Characterisation *b)
{
    const CharacteriseGrid &g = c.grid;
    const std::string title = "bias \u00b1 spread of the assigned reports against distance, " +
                              std::to_string(g.frames) + " frames per point";
    const Page page = page_of(g, g.ambients.size() * g.crosstalk.size(), 72, title);
    Svg svg(page.width(), page.height(), title);
    svg.text(page.left, 22, title, "font-size:14px;font-weight:bold");
    // One axis is worked out over both sides and shared by the panels, so that heights can be
    // compared between them.
    const Axis y = bias_axis(c, b);
    for_each_panel(g, [&](size_t a, size_t gen, size_t x) {
        const PanelPlace at = place_of(g, a, gen, x);
        const Panel p = page.panel(at.row, at.column, distance_axis(g), y);
        svg.begin_clip(p.left, p.top, p.width, p.height);
        draw_band(svg, p);
        svg.end_clip();
        draw_panel(svg, p, panel_title(g, a, gen, x), "true distance (mm)", "reported \u2212 true (mm)",
                   [](double v) { return format_number(v); });
        // The sides form the outer loop, so B's curves for every reflectance are painted before
        // any of A's and cannot cover them.
        for (const auto &side : sides_of(c, b)) {
            for (size_t r = 0; r < g.reflectances.size(); ++r) {
                draw_bias_curve(svg, p, curve_cells(*side.first, r, a, gen, x), r, g.reflectances.size(), side.second);
            }
        }
    });
    std::vector<LegendEntry> legend = reflectance_legend(g);
    add_side_legend(legend, b);
    // The empty colour makes draw_legend write the text without a line sample.
    legend.push_back({"point at the bias, bar \u00b1 one standard deviation; shaded: the detection band (200 mm + "
                      "5 %); arrow: beyond the axis", "", ""});
    draw_legend(svg, page.left, page.legend_top(), page.width() - 10, legend);
    return svg.str();
}

std::string detection_svg(const Characterisation &c, const Characterisation *b)
{
    const CharacteriseGrid &g = c.grid;
    const std::string title = "detection probability against distance, " + std::to_string(g.frames) +
                              " frames per point";
    const Page page = page_of(g, g.ambients.size() * g.crosstalk.size(), 72, title);
    Svg svg(page.width(), page.height(), title);
    svg.text(page.left, 22, title, "font-size:14px;font-weight:bold");
    for_each_panel(g, [&](size_t a, size_t gen, size_t x) {
        const PanelPlace at = place_of(g, a, gen, x);
        // The axis is fixed at 0 to 1 rather than fitted to the data, so equal heights mean equal
        // probabilities in every panel.
        const Panel p = page.panel(at.row, at.column, distance_axis(g), {0, 1, false});
        draw_panel(svg, p, panel_title(g, a, gen, x), "true distance (mm)", "detected", percent_label);
        for (double level : kRangeLevels) {
            svg.line(p.left, p.py(level), p.left + p.width, p.py(level), "stroke:#888888;stroke-dasharray:4,3",
                     "level");
        }
        for (const auto &side : sides_of(c, b)) {
            for (size_t r = 0; r < g.reflectances.size(); ++r) {
                draw_detection_curve(svg, p, curve_cells(*side.first, r, a, gen, x), r, g.reflectances.size(),
                                     side.second);
            }
        }
    });
    std::vector<LegendEntry> legend = reflectance_legend(g);
    add_side_legend(legend, b);
    legend.push_back({"bar: Wilson score interval, 95 %; dashed: 90 % and 50 %", "", ""});
    draw_legend(svg, page.left, page.legend_top(), page.width() - 10, legend);
    return svg.str();
}

std::string max_range_svg(const Characterisation &c, const Characterisation *b)
{
    const CharacteriseGrid &g = c.grid;
    const std::string title = "maximum range against ambient, beside the library's ambient DMAX";
    // Ambient is the x axis here, so there is one row per crosstalk setting, and place_of and
    // for_each_panel don't apply. The legend gets 88 pixels, one line more than in the other
    // pictures.
    const Page page = page_of(g, g.crosstalk.size(), 88, title);
    Svg svg(page.width(), page.height(), title);
    svg.text(page.left, 22, title, "font-size:14px;font-weight:bold");
    double far = distance_axis(g).max;
    for (const auto &side : sides_of(c, b)) {
        for (const MaxRangeRow &r : side.first->max_range) {
            // The DMAX can lie past the farthest distance measured. Without this widening, py
            // would clamp it to the top edge and show a wrong range.
            far = std::max(far, r.ambient_dmax_mm * 1.05);
        }
    }
    const Axis y{0, far, false};
    for (size_t x = 0; x < g.crosstalk.size(); ++x) {
        for (size_t gen = 0; gen < g.generations.size(); ++gen) {
            const Panel p = page.panel(x, gen, ambient_axis(g), y);
            std::string t = "generation " + std::to_string(g.generations[gen]);
            if (g.crosstalk.size() > 1 || g.crosstalk.front()) {
                t += g.crosstalk[x] ? ", crosstalk on" : ", crosstalk off";
            }
            draw_panel(svg, p, t, "ambient (events per bin)", "range (mm)", [](double v) { return format_number(v); });
            const double grid_end = *std::max_element(g.distances_mm.begin(), g.distances_mm.end());
            svg.line(p.left, p.py(grid_end), p.left + p.width, p.py(grid_end), "stroke:#bbbbbb;stroke-dasharray:2,2",
                     "grid-end");
            for (const auto &side : sides_of(c, b)) {
                for (size_t r = 0; r < g.reflectances.size(); ++r) {
                    // Rows are looked up by the values of A's grid, not by index as in
                    // curve_cells, so a value B lacks just gives an empty list.
                    const auto rows = range_rows(*side.first, g.reflectances[r], g.generations[gen], g.crosstalk[x]);
                    const std::string colour = reflectance_colour(r);
                    draw_range_curve(svg, p, rows, 0, colour, "", side.second);
                    draw_range_curve(svg, p, rows, 1, colour, ";stroke-dasharray:6,3", side.second);
                    // kRangeLevelCount serves as an index past the levels, which draw_range_curve
                    // takes to mean the DMAX. The dash strings of these three calls are repeated
                    // in the legend entries below and must be changed there too.
                    draw_range_curve(svg, p, rows, kRangeLevelCount, colour, ";stroke-dasharray:1,3", side.second);
                }
            }
        }
    }
    std::vector<LegendEntry> legend = reflectance_legend(g);
    legend.push_back({"detected \u2265 90 %", "#555555", ""});
    legend.push_back({"detected \u2265 50 %", "#555555", ";stroke-dasharray:6,3"});
    legend.push_back({"library's ambient DMAX", "#555555", ";stroke-dasharray:1,3"});
    legend.push_back({"arrow: the range reaches the grid's farthest distance (dotted grey line)", "", ""});
    add_side_legend(legend, b);
    draw_legend(svg, page.left, page.legend_top(), page.width() - 10, legend);
    return svg.str();
}

}  // namespace tarnek::tool
