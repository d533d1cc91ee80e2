// The SVG writer.
#include "tools/core/pictures/svg_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnek::tool {
namespace {

// Builds an SVG document as text: each drawing call appends one element to a shared body, and
// str() wraps that body in the header, title and white background. Later calls paint over earlier
// ones, so the order of calls is the stacking order. Coordinates are written with one decimal.
// Text and title are escaped, while styles and class names go in as given and must already fit
// inside a quoted attribute.
std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// Brings its own leading space, so that an empty class leaves no trace in the tag.
std::string attr_class(const std::string &cls) { return cls.empty() ? "" : " class=\"" + cls + "\""; }

}  // namespace

double tick_step(double span, int ticks)
{
    const double raw = span / ticks;
    // The power of ten at or below the raw step; a span of zero counts as 1 here, since log10
    // needs a positive number, and yields a step of 1.
    const double mag = std::pow(10.0, std::floor(std::log10(raw > 0 ? raw : 1)));
    // Takes the first multiple that is not below the raw step, so there are at most about `ticks`
    // divisions. A span of 3000 in 4 gives 750, which passes 100, 200 and 500 and becomes 1000;
    // that is why 10 is in the list.
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (raw <= m * mag) {
            return m * mag;
        }
    }
    return 10 * mag;
}

const char *target_colour(size_t index)
{
    static const char *const colours[] = {"#d95f02", "#7570b3", "#e7298a", "#a6761d"};
    return colours[index % 4];
}

// Takes 0.58 of the font size per byte: ten ASCII letters at size 12 come to 69.6.
double text_width(const std::string &text, double size) { return 0.58 * size * static_cast<double>(text.size()); }

// Goes through the input once, so the ampersands it writes are not escaped again.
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

Svg::Svg(double width, double height, const std::string &title) : width_(width), height_(height), title_(title) {}

void Svg::rect(double x, double y, double w, double h, const std::string &style, const std::string &cls)
{
    // SVG does not allow a negative width or height, so these become 0.
    body_ += "<rect" + attr_class(cls) + " x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(std::max(0.0, w)) +
             "\" height=\"" + num(std::max(0.0, h)) + "\" style=\"" + style + "\"/>\n";
}

void Svg::line(double x1, double y1, double x2, double y2, const std::string &style, const std::string &cls)
{
    body_ += "<line" + attr_class(cls) + " x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) +
             "\" y2=\"" + num(y2) + "\" style=\"" + style + "\"/>\n";
}

namespace {

// Gives pairs such as "10.0,20.0 30.0,40.0", with the space only between points.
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
    // Without fill:none SVG would fill the area under the line in black. The caller's style comes
    // later and can override it.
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
    // paint-order puts the white stroke behind the letters; by default it would be painted over
    // them and thin them out.
    body_ += "<text" + attr_class(cls) + " x=\"" + num(x) + "\" y=\"" + num(y) +
             "\" style=\"paint-order:stroke;stroke:#ffffff;stroke-width:3px;stroke-linejoin:round;" + style + "\">" +
             xml_escape(text) + "</text>\n";
}

void Svg::vertical_text(double x, double y, const std::string &text, const std::string &style, const std::string &cls)
{
    // Turns about the text's own anchor, so x and y mean the same as in text().
    body_ += "<text" + attr_class(cls) + " x=\"" + num(x) + "\" y=\"" + num(y) + "\" transform=\"rotate(-90 " + num(x) +
             " " + num(y) + ")\" style=\"" + style + "\">" + xml_escape(text) + "</text>\n";
}

void Svg::begin_clip(double x, double y, double w, double h)
{
    // The counter gives each clip its own id within the picture, so a group refers to its own
    // rectangle. The group opened here stays open until end_clip(), so the two must be called in
    // pairs.
    const std::string id = "clip" + std::to_string(clips_++);
    body_ += "<clipPath id=\"" + id + "\"><rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) +
             "\" height=\"" + num(h) + "\"/></clipPath>\n<g clip-path=\"url(#" + id + ")\">\n";
}

void Svg::end_clip() { body_ += "</g>\n"; }

std::string Svg::str() const
{
    // Leaves the body as it is, so it can be called again after more drawing. The background comes
    // before the body, or it would cover the picture.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width_) + "\" height=\"" + num(height_) +
           "\" viewBox=\"0 0 " + num(width_) + " " + num(height_) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n<title>" + xml_escape(title_) + "</title>\n" +
           "<rect width=\"100%\" height=\"100%\" style=\"fill:#ffffff\"/>\n" + body_ + "</svg>\n";
}

}  // namespace tarnek::tool
