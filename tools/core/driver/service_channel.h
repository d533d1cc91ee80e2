// The kernel driver's end of the service: tarnek_driver.so started as the host starts it, with its
// netlink socket redirected by the kernel double to a local datagram pair whose other end is ours; and
// where the service's log lines go meanwhile.
#ifndef TARNEK_TOOLS_SERVICE_CHANNEL_H
#define TARNEK_TOOLS_SERVICE_CHANNEL_H

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tools/core/driver/driver_library.h"
#include "tools/core/files/file_io.h"
#include "tools/core/wire/datagram_json.h"

namespace tarnek::tool {

class ServiceChannel {
public:
    // tarnek_daemon_init (which sends the ping), then tarnek_daemon_run.
    explicit ServiceChannel(const DriverLibrary &lib);
    // tarnek_daemon_deinit, then the double lets go of the socket.
    ~ServiceChannel();
    ServiceChannel(const ServiceChannel &) = delete;
    ServiceChannel &operator=(const ServiceChannel &) = delete;

    const Bytes &ping() const { return ping_; }
    // Sends one request and waits for its one reply; throws ToolError when none comes.
    Bytes exchange(const Bytes &request);
    // Sends one request and returns its reply, or nothing once the service has finished with the request
    // without answering it (as it does a netlink control message); throws ToolError when the service
    // does neither within the time-out.
    std::optional<Bytes> answer_of(const Bytes &request);

private:
    const DriverLibrary &lib_;
    Bytes ping_;
    bool running_ = false;
};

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
