// The kernel driver's end of the service: tarnek_driver.so started as the host starts it, with its
// netlink socket redirected by the kernel double to a local datagram pair whose other end is ours.
#ifndef TARNEK_TOOLS_SERVICE_CHANNEL_H
#define TARNEK_TOOLS_SERVICE_CHANNEL_H

#include <optional>

#include "driver_library.h"
#include "wire.h"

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

}  // namespace tarnek::tool

#endif
