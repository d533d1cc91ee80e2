// The summary per generation as a text table, headed by the rule that scores it: what the demo prints
// after its frames.
#ifndef TARNEK_TOOLS_CORE_ANALYSIS_SUMMARY_TABLE_H
#define TARNEK_TOOLS_CORE_ANALYSIS_SUMMARY_TABLE_H

#include <string>
#include <vector>

#include "tools/core/analysis/scoring.h"

namespace tarnek::tool {

// "summary (a target is detected when ...)", the column heads, and one row per generation: frames, true
// targets, the share detected, biased misses, false targets, mean and largest error of the detections,
// bias and spread of the assigned reports, requests per second.
std::string summary_table(const std::vector<GenerationSummary> &generations);

}  // namespace tarnek::tool

#endif
