// Runs one process offline by calling the library's exported function, as the service would.
#ifndef TARNEK_TOOLS_PROCESS_RUNNER_H
#define TARNEK_TOOLS_PROCESS_RUNNER_H

#include <cstdint>

#include "tools/core/driver/driver_library.h"
#include "tools/core/wire/record_json.h"
#include "tools/core/wire/datagram_json.h"

namespace tarnek::tool {

struct ProcessRequest {
    const ProcessSpec *process_info = nullptr;
    RequestArguments args;
};

struct ProcessResult {
    const ProcessSpec *process_info = nullptr;
    int8_t status = 0;
    RequestArguments args;  // the arguments after the call: the processing may change them in place
    std::map<std::string, Bytes> outputs;
};

// The starting bytes of an argument before JSON fields are applied: the tool's defaults for the
// configuration records, the library's initialiser for histograms, zeros for the rest.
Bytes default_argument(const DriverLibrary &lib, const ArgumentSpec &arg);

// Reads {"process": N, "arguments": {...}} or a decoded request datagram.
ProcessRequest request_from_json(const DriverLibrary &lib, const json &request);

ProcessResult run_process(const DriverLibrary &lib, const ProcessRequest &request);

// Outputs (and, for process 4, the changed histograms) as JSON, reserved bytes left out.
json result_to_json(const ProcessResult &result);

// A complete request for a process, built from the default scene, to edit and feed back.
json template_request(const DriverLibrary &lib, unsigned process);

}  // namespace tarnek::tool

#endif
