// The picture of an explained frame: the histogram of the last pass with its thresholds, the reported
// targets and the pulses or candidate bins that were not reported, the phase window, and each true
// target's verdict under it.
#ifndef TARNEK_TOOLS_CORE_PICTURES_EXPLAIN_PICTURE_H
#define TARNEK_TOOLS_CORE_PICTURES_EXPLAIN_PICTURE_H

#include <string>
#include <vector>

#include "tools/core/analysis/histogram_view.h"
#include "tools/core/explain/explain.h"
#include "tools/core/pictures/histogram_picture.h"

namespace tarnek::tool {

HistogramPicture explanation_picture(const Explanation &e, const std::string &title);
std::string explanation_svg(const Explanation &e, const std::string &title, CountScale scale = CountScale::Linear);

// A line of text cut into lines of at most `width` characters at blanks, the later ones indented.
std::vector<std::string> wrapped_lines(const std::string &text, size_t width);

}  // namespace tarnek::tool

#endif
