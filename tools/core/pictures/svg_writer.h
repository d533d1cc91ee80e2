// A small SVG writer: shapes, text with a halo, clipping, and what laying out a picture without a font
// engine needs (axis steps, text widths).
#ifndef TARNEK_TOOLS_CORE_PICTURES_SVG_WRITER_H
#define TARNEK_TOOLS_CORE_PICTURES_SVG_WRITER_H

#include <string>
#include <utility>
#include <vector>

namespace tarnek::tool {

class Svg {
public:
    Svg(double width, double height, const std::string &title);
    void rect(double x, double y, double w, double h, const std::string &style, const std::string &cls = "");
    void line(double x1, double y1, double x2, double y2, const std::string &style, const std::string &cls = "");
    void polyline(const std::vector<std::pair<double, double>> &points, const std::string &style,
                  const std::string &cls = "");
    void polygon(const std::vector<std::pair<double, double>> &points, const std::string &style,
                 const std::string &cls = "");
    void circle(double x, double y, double r, const std::string &style, const std::string &cls = "");
    // Text with a white halo, so that it stays readable wherever it lies.
    void text(double x, double y, const std::string &text, const std::string &style, const std::string &cls = "");
    // Text running upwards, for the title of a vertical axis.
    void vertical_text(double x, double y, const std::string &text, const std::string &style,
                       const std::string &cls = "");
    // Everything drawn until end_clip() is cut to the rectangle.
    void begin_clip(double x, double y, double w, double h);
    void end_clip();
    std::string str() const;

private:
    std::string body_;
    double width_;
    double height_;
    std::string title_;
    int clips_ = 0;
};

std::string xml_escape(const std::string &text);

// The colour of reported target T1 to T4 (index 0 to 3, then again), the same in every picture.
const char *target_colour(size_t index);

// A "nice" step (1, 2 or 5 times a power of ten) for about `ticks` divisions of `span`.
double tick_step(double span, int ticks);
// Rough width of a text at the given font size, for laying out legends without a font engine.
double text_width(const std::string &text, double size);

}  // namespace tarnek::tool

#endif
