// Runs one process offline by calling the library's exported function, as the service would.
#ifndef TARNEK_TOOLS_CORE_PROCESS_PROCESS_RUNNER_H
#define TARNEK_TOOLS_CORE_PROCESS_PROCESS_RUNNER_H

#include <cstdint>
#include <map>
#include <string>

#include "tools/core/driver/driver_library.h"
#include "tools/core/wire/datagram_layout.h"
#include "tools/core/wire/request_arguments.h"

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

ProcessResult run_process(const DriverLibrary &lib, const ProcessRequest &request);

}  // namespace tarnek::tool

#endif
