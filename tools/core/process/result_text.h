// Readable text tables of processing results, and the words for the statuses and units they show.
#ifndef TARNEK_TOOLS_CORE_PROCESS_RESULT_TEXT_H
#define TARNEK_TOOLS_CORE_PROCESS_RESULT_TEXT_H

#include <string>

#include "tarnek/tarnek_records.h"
#include "tools/core/process/process_runner.h"

namespace tarnek::tool {

// Sigma is the range's standard deviation in 1/32 mm: the estimator scales the bin's length in
// quarter millimetres by 16 and the spread of the peak position in bins by 1/2 (docs/tools.md).
constexpr unsigned kSigmaPerMm = 32;

// The range statuses that a reported target carries, in the order the legends give them.
inline constexpr unsigned kReportedRangeStatuses[] = {TARNEK_RANGE_STATUS_VALID, TARNEK_RANGE_STATUS_SIGMA_ABOVE_LIMIT,
                                                      TARNEK_RANGE_STATUS_PHASE_OUTSIDE_MARGINS,
                                                      TARNEK_RANGE_STATUS_GENERATION_2};

// Shown in a cell for a field that the generation does not write, whose bytes mean nothing.
constexpr const char *kNotProduced = "\u2014";

// Whether a generation writes the pulse fields of its entries (bins, phase bounds and their ranges)
// and the DMAX values: generations 3 and 4 do, generation 2 leaves them as the record held them.
bool writes_pulse_fields(unsigned generation);

// One line per reported target and one for the DMAX values; fields the generation does not write
// show kNotProduced.
std::string results_table(const TARNEK_range_results &results, unsigned generation);
// The table of any process result.
std::string result_table(const ProcessResult &result);
// A short description of a processing status: "0 (ok)", "-4 (no known algorithm generation)".
std::string status_text(int status);
// "TARNEK_hist_process_data returned -4 (no known algorithm generation)" for a result whose status is
// not ok; empty for one that is.
std::string failure_text(const ProcessResult &result);
// What a target's range status says: "valid", "sigma above max_sigma x 32", ...
const char *range_status_meaning(unsigned status);
// The explanation of sigma's unit and of the statuses, two lines (without a final line break), for the
// reader of a table or of the demo's frame lines.
std::string range_status_legend();

}  // namespace tarnek::tool

#endif
