// Every request of a capture or recording processed offline: `tarnek process CAPTURE`.
#ifndef TARNEK_TOOLS_CORE_PROCESS_PROCESS_STREAM_H
#define TARNEK_TOOLS_CORE_PROCESS_PROCESS_STREAM_H

#include <cstdint>
#include <string>

#include "tools/core/common/warnings.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/files/input_file.h"

namespace tarnek::tool {

// How the requests of a stream fared.
struct StreamProcessing {
    uint64_t requests = 0;
    uint64_t failed = 0;        // could not be run, or returned a status other than 0
    std::string first_failure;  // "frame 3: TARNEK_hist_process_data returned -4 (...)"
    // "1 of 2 requests failed, the first in frame 1: ..."; empty when none failed.
    std::string failures() const;
};

// Processes every request of the input offline and writes one JSON line per request to `output` ("-" for
// standard output: `frame`, then what `tarnek process` writes for one request, or `error`), or with
// `tables` a table each. A request cut short by the snap length is reported, not run. Throws ToolError,
// after the last line, for a stream that could not be read whole.
StreamProcessing process_stream(const DriverLibrary &lib, InputFile &file, const std::string &output, bool tables,
                                const Warnings &warnings);

}  // namespace tarnek::tool

#endif
