// The time series picture, panel by panel.
#include "tools/core/pictures/series_picture.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "tools/core/common/text.h"
#include "tools/core/pictures/svg_writer.h"
#include "tools/core/process/result_text.h"

namespace tarnek::tool {
namespace {

// Turns the columns of a series accumulator into one SVG picture, a stack of panels over a shared
// x axis. series_svg fits a Frame to the first and last column, then runs the same drawing code
// twice, first to learn the height and then for the picture it returns. For a field other than the
// status, lines_of picks the spans, value_axis scales them and draw_line_panel draws them; the
// status gets rows of marks instead. Panel functions take their top edge and return their bottom
// edge, so the panels stack by passing y along.
const char *const kTruthColour = "#555555";
const char *const kAmbientColour = "#1b9e77";
const char *const kDropoutColour = "#b00000";
// One colour per DMAX reflectance, dark (dim targets) to light.
const char *const kDmaxColours[] = {"#440154", "#3b528b", "#21918c", "#5ec962", "#c8a800"};

// Where the panels lie and how x maps onto them.
struct Frame {
    double width = 900;
    double left = 92;
    double right = 150;  // the legends of the panels
    // Zero until series_svg sets it to width - left - right, 900 - 92 - 150 = 658; x() needs it
    // set.
    double plot_width = 0;
    double x_min = 0;
    double x_max = 1;
    // Linear and not clamped. With x from 0 to 1000 and a plot width of 658, v = 250 lands at 92 +
    // 0.25 * 658 = 256.5. When x_min equals x_max, as with a single frame, the division is skipped
    // and the point goes to the middle of the plot.
    double x(double v) const { return left + (x_max > x_min ? (v - x_min) / (x_max - x_min) : 0.5) * plot_width; }
};

// The middle of the stretch a column covers: frames 10 to 19 are drawn at 14.5. Marks, lines and
// dropout ticks use it alike, so they line up from panel to panel.
double column_x(const SeriesColumn &c) { return (c.x_first + c.x_last) / 2; }

// Which value of a column's span a line joins: the mean, with a stroke from least to most, or the least
// or the most alone (the nearest and the farthest true target).
enum class Pick { Mean, Least, Most };

// A line of a panel: which span of a column it draws, its colour, its name.
struct Line {
    // Gives a reference into the column, so the column must outlive its use. A lambda stored here
    // has to spell out the reference return type, or it would hand back a temporary copy.
    std::function<const SeriesSpan &(const SeriesColumn &)> span;
    std::string colour;
    std::string name;
    // Appended directly to a style that ends in the colour, so it is either empty or starts with a
    // semicolon, as in ";stroke-dasharray:4,3".
    std::string dash;
    Pick pick = Pick::Mean;
    // Only meaningful for a span with a count above zero; draw_line_panel skips the others before
    // it asks.
    double value(const SeriesSpan &s) const { return pick == Pick::Least ? s.min : pick == Pick::Most ? s.max : s.mean(); }
};

// The value axis of a panel: from its least to its most value, with room, in nice steps; or in decades,
// for a field that spans them (the signal of near and far targets).
struct ValueAxis {
    bool log = false;
    double lo = 0;
    double hi = 1;
    double step = 1;
    std::vector<double> ticks;
    double fraction(double v) const
    {
        // 0 at the bottom of the axis, 1 at the top. On a log axis a value below lo is first
        // raised to lo, so that zero never reaches log10; with lo = 10 and hi = 10000, v = 1000
        // gives (3 - 1) / (4 - 1), two thirds. Needs hi above lo, which value_axis sees to.
        return log ? (std::log10(std::max(v, lo)) - std::log10(lo)) / (std::log10(hi) - std::log10(lo))
                   : (v - lo) / (hi - lo);
    }
};

// Takes the least and most over all lines and columns, then rounds outwards to whole decades or
// whole steps. It goes by a span's min and max rather than its mean, so the strokes fit on the
// axis as well as the lines.
ValueAxis value_axis(const std::vector<SeriesColumn> &columns, const std::vector<Line> &lines, bool log)
{
    bool any = false;
    double lo = 0, hi = 0;
    for (const SeriesColumn &c : columns) {
        for (const Line &l : lines) {
            const SeriesSpan &s = l.span(c);
            if (s.count > 0) {
                // The first span with values replaces the starting zeros; otherwise data from 900
                // to 1000 would be squeezed onto an axis that starts at 0.
                lo = any ? std::min(lo, s.min) : s.min;
                hi = any ? std::max(hi, s.max) : s.max;
                any = true;
            }
        }
    }
    ValueAxis a;
    a.log = log;
    if (log) {
        // The axis never starts below 1, as zero has no logarithm. Values from 35 to 4200 give 10
        // to 10000. With no values at all it runs from 1 to 10, since the top is held at least one
        // decade above the bottom.
        a.lo = std::pow(10.0, std::floor(std::log10(std::max(1.0, lo))));
        a.hi = std::pow(10.0, std::ceil(std::log10(std::max(hi, a.lo * 10))));
        // The factor 1.0001 keeps the last decade when a.hi from std::pow and the repeated product
        // differ by rounding.
        for (double v = a.lo; v <= a.hi * 1.0001; v *= 10) {
            a.ticks.push_back(v);
        }
        return a;
    }
    // A flat line or a panel without values gets a range of 2 around its value, so that fraction()
    // does not divide by zero: all at 500 gives 499 to 501.
    if (!any || hi - lo < 1e-9) {
        lo -= 1;
        hi += 1;
    }
    // Example: values from 120 to 980 span 860, a quarter of that is 215, and the step becomes
    // 500. The ends then round outwards to 0 and 1000, with ticks at 0, 500 and 1000.
    a.step = tick_step(hi - lo, 4);
    a.lo = std::floor(lo / a.step) * a.step;
    a.hi = std::ceil(hi / a.step) * a.step;
    // Repeated adding may overshoot a.hi by a rounding error; the small margin keeps the top tick.
    for (double v = a.lo; v <= a.hi + 1e-9; v += a.step) {
        a.ticks.push_back(v);
    }
    return a;
}

void draw_x_grid(Svg &svg, const Frame &f, double top, double height)
{
    // The same step and start as the axis labels at the end of series_svg; change both together,
    // or the labels drift off the grid lines. For x from 3 to 197 the step is 50 and the lines
    // stand at 50, 100 and 150.
    const double step = tick_step(f.x_max - f.x_min, 8);
    for (double v = std::ceil(f.x_min / step) * step; v <= f.x_max + 1e-9; v += step) {
        svg.line(f.x(v), top, f.x(v), top + height, "stroke:#eeeeee");
    }
}

// A panel of lines: per column the mean, joined while the columns have values, and the least to most.
double draw_line_panel(Svg &svg, const Frame &f, double top, const std::string &title,
                       const std::vector<SeriesColumn> &columns, const std::vector<Line> &lines, bool log)
{
    const double height = 110;
    const ValueAxis axis = value_axis(columns, lines, log);
    // SVG's y grows downwards, so the fraction is taken off the bottom edge. The clamp holds marks
    // inside the panel.
    const auto y = [&](double v) { return top + height - std::clamp(axis.fraction(v), 0.0, 1.0) * height; };
    draw_x_grid(svg, f, top, height);
    for (double v : axis.ticks) {
        svg.line(f.left, y(v), f.left + f.plot_width, y(v), "stroke:#eeeeee");
        svg.text(f.left - 6, y(v) + 4, format_number(v), "font-size:10px;text-anchor:end");
    }
    double ly = top + 10;
    for (const Line &l : lines) {
        std::vector<std::pair<double, double>> run;
        // Ends the current stretch of adjoining columns with values. A polyline of one point would
        // show nothing, so a lone column between two gaps becomes a dot.
        const auto flush = [&] {
            if (run.size() > 1) {
                svg.polyline(run, "stroke-width:1.5;stroke:" + l.colour + l.dash, "series-line");
            } else if (run.size() == 1) {
                svg.circle(run[0].first, run[0].second, 1.8, "fill:" + l.colour, "series-point");
            }
            run.clear();
        };
        bool drawn = false;
        for (const SeriesColumn &c : columns) {
            const SeriesSpan &s = l.span(c);
            if (s.count == 0) {
                // A column without values breaks the line, so that a gap shows as a gap and is not
                // bridged.
                flush();
                continue;
            }
            drawn = true;
            const double x = f.x(column_x(c));
            // Only mean lines get the stroke. The two truth lines share one span and draw its ends
            // themselves, so a stroke would just fill the space between them.
            if (l.pick == Pick::Mean && s.max > s.min) {
                svg.line(x, y(s.min), x, y(s.max), "stroke-width:1;opacity:0.35;stroke:" + l.colour, "series-spread");
            }
            run.emplace_back(x, y(l.value(s)));
        }
        // The last stretch has no gap after it to end it, so it is drawn here.
        flush();
        // A line without any value gets no legend entry and takes up no legend row, so targets
        // that were never reported leave no hole in the list.
        if (drawn) {
            svg.line(f.left + f.plot_width + 10, ly - 4, f.left + f.plot_width + 26, ly - 4,
                     "stroke-width:2;stroke:" + l.colour + l.dash);
            svg.text(f.left + f.plot_width + 30, ly, l.name, "font-size:10px", "series-legend");
            ly += 13;
        }
    }
    svg.line(f.left, top, f.left, top + height, "stroke:#000000");
    svg.line(f.left, top + height, f.left + f.plot_width, top + height, "stroke:#000000");
    svg.vertical_text(18, top + height / 2, title, "font-size:11px;text-anchor:middle", "panel-title");
    return top + height;
}

// One line per reported target of a per-target field.
template <typename Pick>
std::vector<Line> per_target(Pick pick)
{
    std::vector<Line> lines;
    for (size_t i = 0; i < TARNEK_MAX_ENTRIES; ++i) {
        lines.push_back({[pick, i](const SeriesColumn &c) -> const SeriesSpan & { return pick(c)[i]; },
                         target_colour(i), "T" + std::to_string(i + 1), ""});
    }
    return lines;
}

// Frames without a reported target and error replies, as ticks under the panel.
double draw_dropouts(Svg &svg, const Frame &f, double top, const std::vector<SeriesColumn> &columns)
{
    const double row = 12;
    bool any = false;
    for (const SeriesColumn &c : columns) {
        if (c.without_target > 0 || c.error_replies > 0) {
            const double x = f.x(column_x(c));
            // A column that holds both kinds gets one tick, and the error reply wins in colour and
            // class.
            svg.line(x, top + 2, x, top + row - 2,
                     std::string("stroke-width:1.5;stroke:") + (c.error_replies > 0 ? "#000000" : kDropoutColour),
                     c.error_replies > 0 ? "error-reply" : "dropout");
            any = true;
        }
    }
    svg.text(f.left - 6, top + row - 3, "no target", std::string("font-size:9px;text-anchor:end;fill:") + kDropoutColour);
    if (!any) {
        svg.text(f.left + 4, top + row - 3, "none: every frame reported a target", "font-size:9px;fill:#777777");
    }
    return top + row;
}

// A range status in a few words, for a row's label.
std::string status_label(unsigned status)
{
    switch (status) {
    case TARNEK_RANGE_STATUS_VALID: return "19 valid";
    case TARNEK_RANGE_STATUS_SIGMA_ABOVE_LIMIT: return "6 sigma";
    case TARNEK_RANGE_STATUS_PHASE_OUTSIDE_MARGINS: return "5 phase";
    case TARNEK_RANGE_STATUS_GENERATION_2: return "9 gen 2";
    default: return std::to_string(status);
    }
}

// Rows of the statuses seen, a mark per column that holds one.
double draw_status_panel(Svg &svg, const Frame &f, double top, const std::vector<SeriesColumn> &columns)
{
    // A bit set of statuses, bit n for status n, joined over all columns; a status therefore has
    // to be below 64.
    uint64_t seen = 0;
    for (const SeriesColumn &c : columns) {
        seen |= c.statuses;
    }
    std::vector<unsigned> rows;
    // The known statuses come first, in the order of their list. The loop after it adds whatever
    // else was seen in rising order, so an unexpected status still gets a row; the search keeps a
    // listed one from appearing twice.
    for (unsigned st : kReportedRangeStatuses) {
        if (seen & (uint64_t{1} << st)) {
            rows.push_back(st);
        }
    }
    for (unsigned st = 0; st < 64; ++st) {
        if ((seen & (uint64_t{1} << st)) && std::find(rows.begin(), rows.end(), st) == rows.end()) {
            rows.push_back(st);
        }
    }
    const double row = 14;
    // At least one row high, which leaves room for the note when no status was seen.
    const double height = row * static_cast<double>(std::max<size_t>(rows.size(), 1));
    draw_x_grid(svg, f, top, height);
    // As wide as one column's share of the plot, so marks of adjoining columns join into a bar:
    // 329 columns on 658 units give 2. With very many columns the floor of 1.5 keeps a single mark
    // visible.
    const double mark = std::max(1.5, f.plot_width / std::max<size_t>(columns.size(), 1));
    for (size_t r = 0; r < rows.size(); ++r) {
        const double y = top + row * static_cast<double>(r);
        const std::string colour = rows[r] == TARNEK_RANGE_STATUS_VALID || rows[r] == TARNEK_RANGE_STATUS_GENERATION_2
                                       ? "#2ca02c"
                                       : "#d62728";
        svg.text(f.left - 6, y + row - 4, "status " + status_label(rows[r]), "font-size:9px;text-anchor:end");
        for (const SeriesColumn &c : columns) {
            if (c.statuses & (uint64_t{1} << rows[r])) {
                // Cut to the plot at both ends, so that the first and last marks stay off the labels.
                const double from = std::max(f.left, f.x(column_x(c)) - mark / 2);
                const double to = std::min(f.left + f.plot_width, f.x(column_x(c)) + mark / 2);
                svg.rect(from, y + 3, std::max(to - from, 1.0), row - 6, "fill:" + colour, "status-mark");
            }
        }
    }
    if (rows.empty()) {
        svg.text(f.left + 4, top + row - 4, "no target reported", "font-size:10px;fill:#777777");
    }
    svg.line(f.left, top, f.left, top + height, "stroke:#000000");
    return top + height;
}

std::vector<Line> lines_of(SeriesField field, const SeriesAccumulator &s)
{
    switch (field) {
    case SeriesField::Range: {
        std::vector<Line> lines = per_target([](const SeriesColumn &c) { return c.range; });
        // The nearest and the farthest true target, each a line of its own (one when there is one).
        const auto truth = [](const SeriesColumn &c) -> const SeriesSpan & { return c.truth; };
        // Both truth lines read the same span and differ in the end they pick. With one true
        // target they coincide.
        lines.push_back({truth, kTruthColour, "true, nearest", ";stroke-dasharray:4,3", Pick::Least});
        lines.push_back({truth, kTruthColour, "true, farthest", ";stroke-dasharray:1,3", Pick::Most});
        return lines;
    }
    case SeriesField::Sigma: return per_target([](const SeriesColumn &c) { return c.sigma; });
    case SeriesField::Signal: return per_target([](const SeriesColumn &c) { return c.signal; });
    case SeriesField::Ambient:
        return {{[](const SeriesColumn &c) -> const SeriesSpan & { return c.ambient; }, kAmbientColour, "ambient", ""}};
    // Any field without a case above ends up here and is drawn as DMAX, and panel_title falls back
    // the same way, so a new field needs a case in both. The status does not come here, as
    // series_svg sends it to draw_status_panel.
    default: {
        std::vector<Line> lines;
        for (size_t k = 0; k < TARNEK_DMAX_REFLECTANCES; ++k) {
            // The accumulator may list fewer reflectances than there are DMAX slots; a slot beyond
            // the list is named by its number, such as "DMAX 4" for k = 3.
            const std::string name = k < s.dmax_reflectances().size()
                                         ? std::to_string(s.dmax_reflectances()[k]) + " %"
                                         : "DMAX " + std::to_string(k + 1);
            // kDmaxColours has five entries and is indexed without a check, so
            // TARNEK_DMAX_REFLECTANCES must not exceed five.
            lines.push_back(
                {[k](const SeriesColumn &c) -> const SeriesSpan & { return c.dmax[k]; }, kDmaxColours[k], name, ""});
        }
        return lines;
    }
    }
}

const char *panel_title(SeriesField field)
{
    switch (field) {
    case SeriesField::Range: return "range (mm)";
    case SeriesField::Sigma: return "sigma (mm)";
    case SeriesField::Signal: return "signal (events, log)";
    case SeriesField::Ambient: return "ambient (per bin)";
    default: return "DMAX (mm)";
    }
}

}  // namespace

std::string series_svg(const std::string &title, const SeriesAccumulator &series, const std::vector<SeriesField> &fields,
                       const std::string &x_label)
{
    const std::vector<SeriesColumn> &columns = series.columns();
    Frame f;
    f.plot_width = f.width - f.left - f.right;
    // Without columns the axis keeps its default of 0 to 1 and the panels are drawn empty.
    if (!columns.empty()) {
        f.x_min = columns.front().x_first;
        f.x_max = columns.back().x_last;
    }
    // Drawn once to know the height, as every panel's height depends on what it holds.
    const auto draw = [&](Svg &svg) {
        double y = 44;
        svg.text(f.left, 20, title, "font-size:14px;font-weight:bold");
        svg.text(f.left, 34,
                 std::to_string(series.frames()) + " frames in " + std::to_string(columns.size()) +
                     " columns; a line through each column's mean, a stroke from its least to its most",
                 "font-size:10px;fill:#555555");
        for (SeriesField field : fields) {
            // The log flag is set for the signal alone and has to agree with the "log" in that
            // field's title.
            y = field == SeriesField::Status ? draw_status_panel(svg, f, y, columns)
                                             : draw_line_panel(svg, f, y, panel_title(field), columns,
                                                               lines_of(field, series), field == SeriesField::Signal);
            if (field == SeriesField::Range) {
                y = draw_dropouts(svg, f, y + 2, columns);
            }
            y += 14;
        }
        const double step = tick_step(f.x_max - f.x_min, 8);
        for (double v = std::ceil(f.x_min / step) * step; v <= f.x_max + 1e-9; v += step) {
            svg.text(f.x(v), y + 2, format_number(v), "font-size:10px;text-anchor:middle");
        }
        svg.text(f.left + f.plot_width / 2, y + 18, x_label, "font-size:11px;text-anchor:middle", "x-title");
        // Leaves room for the tick labels and the axis title below the last panel. A picture of
        // the range alone: 44 + 110 for the panel, 2 + 12 for the dropouts, 14 of space and 28
        // here give a height of 210.
        return y + 28;
    };
    // Its height of 100 is a placeholder that no drawing call reads; only the y that comes back
    // counts, and its output is dropped.
    Svg sizing(f.width, 100, title);
    const double height = draw(sizing);
    Svg svg(f.width, height, title);
    draw(svg);
    return svg.str();
}

}  // namespace tarnek::tool
