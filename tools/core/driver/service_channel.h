// The kernel driver's end of the service: tarnek_driver.so started as the host starts it, in the kernel
// double's service session (its netlink socket redirected to a local datagram pair whose other end is
// ours), with the errors of each step said in words.
#ifndef TARNEK_TOOLS_CORE_DRIVER_SERVICE_CHANNEL_H
#define TARNEK_TOOLS_CORE_DRIVER_SERVICE_CHANNEL_H

#include <memory>
#include <optional>

#include "tools/core/driver/driver_library.h"
#include "tools/core/wire/datagram_layout.h"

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
    struct Session;  // the kernel double's session, where the tool is built with the kernel double
    std::unique_ptr<Session> session_;
    Bytes ping_;
};

}  // namespace tarnek::tool

#endif
