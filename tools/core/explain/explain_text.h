// An explained frame in words, step after step, and as JSON.
#ifndef TARNEK_TOOLS_CORE_EXPLAIN_EXPLAIN_TEXT_H
#define TARNEK_TOOLS_CORE_EXPLAIN_EXPLAIN_TEXT_H

#include <string>

#include "tools/core/common/json.h"
#include "tools/core/explain/explain.h"

namespace tarnek::tool {

// The limits of the configuration, the merge and the expected crosstalk, each pass with its bins (a table),
// its candidates or pulses and the monitor, the results with the check against TARNEK_hist_process_data,
// and a line per true target; `title` names the frame.
std::string explanation_text(const Explanation &e, const std::string &title);

// The same as JSON: {"title", "generation", "compensation", "limits", "xtalk_rate", "passes": [...],
// "status", "same_as_driver", "entries": [...], "truth": [{..., "outcome", "step", "function", "reason",
// "margin", "unit", "rejected"}]}.
json explanation_json(const Explanation &e, const std::string &title);

// "detected", "biased miss", "missed".
const char *outcome_name(TargetOutcome outcome);

}  // namespace tarnek::tool

#endif
