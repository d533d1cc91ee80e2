// A small SVG writer and the tool's two pictures: one histogram, and reported against true range.
#ifndef TARNEK_TOOLS_SVG_H
#define TARNEK_TOOLS_SVG_H

#include <cstdint>
#include <map>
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

// How the count axis of the histogram picture runs.
enum class CountScale {
    Linear,       // from 0
    FromAmbient,  // from just below the ambient level, for small pulses on a strong ambient
    Log,          // decades, so that ambient and threshold stay visible next to a strong near target
};

// "linear", "ambient", "log", and back; the parse throws UsageError for another word.
const char *count_scale_name(CountScale scale);
CountScale parse_count_scale(const std::string &name);

// One reported target as the picture shows it.
struct PlotTarget {
    int start_bin;      // pulse window, unwrapped: the end may lie beyond the period
    int end_bin;
    double peak_phase;  // 1/2048 bin
    int range_mm;
    int sigma;          // 1/32 mm
    int status;
    int signal_events;
};

// A true target of the scene.
struct PlotTruth {
    double phase;  // 1/2048 bin, within the period
    double distance_mm;
    double reflectance;
};

struct HistogramPicture {
    std::string title;
    int generation = 0;
    std::vector<int32_t> bins;        // the histogram the ranging works on
    std::vector<int32_t> thresholds;  // per-bin detection thresholds (empty: not shown)
    double ambient = 0;
    int period = 0;                   // bins per VCSEL period
    double zero_phase = 0;            // 1/2048 bin
    // The range conversion: range_mm = mm_at_zero + (phase - zero_phase) / 2048 * mm_per_bin.
    double mm_per_bin = 0;
    double mm_at_zero = 0;
    std::vector<PlotTarget> targets;
    std::vector<PlotTruth> truth;
    bool truth_known = false;  // the input carried the scene's truth (which may be "no target")
};

std::string histogram_svg(const HistogramPicture &p, CountScale scale = CountScale::Linear);
// Appends the picture's data as JSON, the form in which the report page's script draws the same
// picture: {"t": title, "g": generation, "b": bins, "h": thresholds, "a": ambient, "p": period,
// "z": zero phase, "k": mm per bin, "o": mm at zero, "T": [[start, end, peak phase, range, sigma, status,
// signal], ...], "R": [[phase, distance, reflectance], ...] or null when the truth is not known}.
void append_picture_json(std::string &out, const HistogramPicture &p);

// Reported against true range of one generation, gathered in buckets of true distance so that its size
// is bounded whatever the number of frames.
struct SweepBucket {
    double true_sum = 0;   // of every sample, for the mean true distance
    unsigned samples = 0;  // true targets
    unsigned reported = 0; // samples with a reported range (the one nearest to the truth)
    double reported_sum = 0;
    double reported_min = 0;
    double reported_max = 0;
    unsigned misses = 0;   // samples without a reported range inside the detection band
};

struct SweepSeries {
    unsigned generation = 0;
    std::vector<SweepBucket> buckets;  // ordered by distance, empty ones left out
};

class SweepAccumulator {
public:
    // Buckets of `bucket_mm` of true distance, up to `max_mm`; farther ones share the last bucket.
    SweepAccumulator(double bucket_mm, double max_mm);
    // One true target: the reported range nearest to it, if any, and whether it lies in the band.
    void add(unsigned generation, double true_mm, const int *reported_mm);
    std::vector<SweepSeries> series() const;
    double max_true_mm() const { return max_true_; }

private:
    // Only the buckets that hold samples are kept: at most one per distinct distance, and never more
    // than the distance range holds buckets.
    struct Generation {
        unsigned generation;
        std::map<size_t, SweepBucket> buckets;
    };
    double bucket_mm_;
    size_t bucket_count_;
    std::vector<Generation> generations_;
    double max_true_ = 0;
};

std::string sweep_svg(const std::string &title, const std::vector<SweepSeries> &series, double max_mm);

}  // namespace tarnek::tool

#endif
