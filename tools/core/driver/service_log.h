// The service's log lines while a command runs the service: kept off the terminal, shown on standard
// error or written to a file, as the command's caller chooses.
#ifndef TARNEK_TOOLS_CORE_DRIVER_SERVICE_LOG_H
#define TARNEK_TOOLS_CORE_DRIVER_SERVICE_LOG_H

#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "tools/core/files/output_file.h"

namespace tarnek::tool {

// Where the service's log lines go while a command runs the service: nowhere by default, so that the
// tool's own lines are what a user reads. The library writes its lines ("I/TAG: text") to descriptor 2;
// for the life of this object descriptor 2 is a pipe, from which a thread sends the lines of that shape
// to the chosen place and every other line (the tool's own, a sanitizer's report) to standard error.
class ServiceLog {
public:
    // `destination`: empty for nowhere, "-" for standard error, else a file, an output of the command.
    explicit ServiceLog(const std::string &destination);
    // Descriptor 2 is standard error again; a log file is put in place also after a failed run, since
    // it says what the service did up to the failure.
    ~ServiceLog();
    ServiceLog(const ServiceLog &) = delete;
    ServiceLog &operator=(const ServiceLog &) = delete;

    // Stops the routing and puts the log file in place; throws ToolError when it could not be written.
    void finish();

private:
    void route();
    void pass(std::string_view line);
    void stop();

    std::unique_ptr<OutputFile> file_;
    bool to_standard_error_ = false;
    int standard_error_ = -1;  // the tool's standard error while descriptor 2 is the pipe
    int pipe_ = -1;            // the pipe's reading end
    std::thread thread_;
    std::string error_;        // why the log file could not be written
};

}  // namespace tarnek::tool

#endif
