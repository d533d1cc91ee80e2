// Requests and results of a process as JSON: the request that `tarnek process` reads and the results it
// writes.
#ifndef TARNEK_TOOLS_CORE_PROCESS_PROCESS_JSON_H
#define TARNEK_TOOLS_CORE_PROCESS_PROCESS_JSON_H

#include <string>

#include "tools/core/common/json.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/process/process_runner.h"

namespace tarnek::tool {

// Reads {"process": N, "arguments": {...}} or a decoded request datagram; fields left out start from
// default_argument.
ProcessRequest request_from_json(const DriverLibrary &lib, const json &request);

// {"process": N, "arguments": {...}}: every argument in slot order, records by field, reserved bytes
// left out; what request_from_json reads back.
json request_to_json(const ProcessRequest &request);

// A request as `tarnek process` reads it, {"process": N, "arguments": ...}, as the JSON of the datagram
// that lays it out (the process number in the ipp_header), which encode_datagram turns into bytes. The
// scene's truth that may ride along is no part of the datagram.
json datagram_of_request(const json &request);

// Outputs (and, for process 4, the changed histograms) as JSON, reserved bytes left out.
json result_to_json(const ProcessResult &result);

// The processes the table knows, "1 IPP_PROC_HIST_PROCESS, 2 ...", for messages.
std::string known_processes();

}  // namespace tarnek::tool

#endif
