// The sweep picture: reported against true range for each generation, and the error below it.
#ifndef TARNEK_TOOLS_CORE_PICTURES_SWEEP_PICTURE_H
#define TARNEK_TOOLS_CORE_PICTURES_SWEEP_PICTURE_H

#include <string>
#include <vector>

#include "tools/core/analysis/sweep.h"

namespace tarnek::tool {

// The picture of the series, distances drawn up to `max_mm`.
std::string sweep_svg(const std::string &title, const std::vector<SweepSeries> &series, double max_mm);

// For a front end that draws the same picture by other means: the buckets as the picture shows them with
// distances up to `max_mm` (neighbours merged so that their marks stay apart), and the error panel's
// limit, errors from -limit to limit.
std::vector<SweepBucket> sweep_shown_buckets(const std::vector<SweepBucket> &buckets, double max_mm);
double sweep_error_limit(double max_mm);

}  // namespace tarnek::tool

#endif
