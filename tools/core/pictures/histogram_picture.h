// The histogram picture (histogram_view.h says what it shows) as SVG, and as the data from which the
// report page's script draws the same picture.
#ifndef TARNEK_TOOLS_CORE_PICTURES_HISTOGRAM_PICTURE_H
#define TARNEK_TOOLS_CORE_PICTURES_HISTOGRAM_PICTURE_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tools/core/analysis/histogram_view.h"

namespace tarnek::tool {

// How the count axis of the histogram picture runs.
enum class CountScale {
    Linear,       // from 0
    FromAmbient,  // from just below the ambient level, for small pulses on a strong ambient
    Log,          // decades, so that ambient and threshold stay visible next to a strong near target
};

// "linear", "ambient", "log", and back; the parse throws UsageError for another word.
const char *count_scale_name(CountScale scale);
CountScale parse_count_scale(const std::string &name);

std::string histogram_svg(const HistogramPicture &p, CountScale scale = CountScale::Linear);

// Appends the picture's data as JSON, the form in which the report page's script draws the same
// picture: {"t": title, "g": generation, "b": bins, "h": thresholds, "x": bins before the crosstalk
// subtraction, "X": the crosstalk subtracted (both empty without compensation), "a": ambient, "p": period,
// "z": zero phase, "k": mm per bin, "o": mm at zero, "T": [[start, end, peak phase, range, sigma, status,
// signal], ...], "R": [[phase, distance, reflectance], ...] or null when the truth is not known}.
void append_picture_json(std::string &out, const HistogramPicture &p);

// What the picture draws beside the data, for a front end that draws the same picture by other means:
// the runs of physical bins that target `target`'s pulse window covers (a window that wraps gives two),
// the key line of a target ("T1  1000 mm, sigma ...") and of the truth, and the count axis of a scale.
std::vector<std::pair<int, int>> picture_window_runs(const HistogramPicture &p, size_t target);
std::string picture_target_key(const HistogramPicture &p, size_t target);
std::string picture_truth_key(const HistogramPicture &p);
struct CountRange {
    double lo = 0;
    double hi = 1;
    std::vector<double> ticks;
};
CountRange picture_count_range(const HistogramPicture &p, CountScale scale);

}  // namespace tarnek::tool

#endif
