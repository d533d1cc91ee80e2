// Readable text tables of processing results.
#ifndef TARNEK_TOOLS_TABLES_H
#define TARNEK_TOOLS_TABLES_H

#include <string>

#include "process_runner.h"
#include "tarnek/tarnek_records.h"

namespace tarnek::tool {

// One line per reported target and one for the DMAX values.
std::string results_table(const TARNEK_range_results &results, bool with_dmax);
// The table of any process result.
std::string result_table(const ProcessResult &result);
// A short description of a processing status: "0 ok", "-4 no known algorithm generation".
std::string status_text(int status);

}  // namespace tarnek::tool

#endif
