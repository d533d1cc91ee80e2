// For each true target of an explained frame: the step that rejected it and by how much, or its detection.
#ifndef TARNEK_TOOLS_CORE_EXPLAIN_EXPLAIN_VERDICTS_H
#define TARNEK_TOOLS_CORE_EXPLAIN_EXPLAIN_VERDICTS_H

#include <vector>

#include "tools/core/explain/explain.h"

namespace tarnek::tool {

// The bins of the working histogram that a true target's pulse covers (its full width at half maximum
// around its phase, folded onto the period), nearest to its phase first.
std::vector<unsigned> bins_of_target(const TargetTruth &truth, uint16_t pulse_width, unsigned period, unsigned bins);

// One verdict per true target, from the last pass that ran and the frame's score (explanation.score).
std::vector<TargetVerdict> target_verdicts(const Explanation &explanation);

}  // namespace tarnek::tool

#endif
