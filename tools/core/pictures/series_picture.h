// The time series picture: one panel per chosen field over a shared axis of frame number or capture
// time, each column's mean as a line and its least to most as a stroke, dropouts and error replies marked.
#ifndef TARNEK_TOOLS_CORE_PICTURES_SERIES_PICTURE_H
#define TARNEK_TOOLS_CORE_PICTURES_SERIES_PICTURE_H

#include <string>
#include <vector>

#include "tools/core/analysis/series.h"

namespace tarnek::tool {

// `x_label` names the axis ("frame", "capture time (s)").
std::string series_svg(const std::string &title, const SeriesAccumulator &series, const std::vector<SeriesField> &fields,
                       const std::string &x_label);

}  // namespace tarnek::tool

#endif
