// A small SVG writer and the tool's two pictures: one histogram, and reported against true range.
#ifndef TARNEK_TOOLS_SVG_H
#define TARNEK_TOOLS_SVG_H

#include <cstdint>
#include <string>
#include <vector>

namespace tarnek::tool {

class Svg {
public:
    Svg(double width, double height, const std::string &title);
    void rect(double x, double y, double w, double h, const std::string &style, const std::string &cls = "");
    void line(double x1, double y1, double x2, double y2, const std::string &style, const std::string &cls = "");
    void polyline(const std::vector<std::pair<double, double>> &points, const std::string &style,
                  const std::string &cls = "");
    void circle(double x, double y, double r, const std::string &style, const std::string &cls = "");
    void text(double x, double y, const std::string &text, const std::string &style, const std::string &cls = "");
    std::string str() const;

private:
    std::string body_;
    double width_;
    double height_;
    std::string title_;
};

std::string xml_escape(const std::string &text);

// One pulse window as the library reported it, in bins of the working histogram.
struct PlotTarget {
    int start_bin;
    int end_bin;
    double peak_phase;  // 1/2048 bin
    int range_mm;
    int sigma;
    int status;
};

struct HistogramPicture {
    std::string title;
    std::vector<int32_t> bins;        // the histogram the ranging works on
    std::vector<int32_t> thresholds;  // per-bin detection thresholds (empty: not shown)
    double ambient = 0;
    int period = 0;                   // bins per VCSEL period
    double zero_phase = 0;            // 1/2048 bin
    std::vector<PlotTarget> targets;
    std::vector<std::pair<double, double>> truth;  // (phase, distance_mm) of the scene's targets
};

std::string histogram_svg(const HistogramPicture &p);

struct SweepSeries {
    std::string name;  // "generation 3"
    std::vector<std::pair<double, double>> points;  // (true mm, reported mm)
};

std::string sweep_svg(const std::string &title, const std::vector<SweepSeries> &series, double max_mm);

}  // namespace tarnek::tool

#endif
