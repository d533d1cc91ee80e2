// The service of the library under test, reached over a socket pair that stands in for its netlink
// socket: the runner takes the library's socket() call for the service's netlink protocol. Where the
// process does not let it (the library reaches socket() some other way), the service part is skipped.
#ifndef TARNEK_CONFORMANCE_SERVICE_CHANNEL_H
#define TARNEK_CONFORMANCE_SERVICE_CHANNEL_H

#include <cstdint>
#include <string>
#include <vector>

namespace tarnek::conformance {

class ServiceChannel {
public:
    ServiceChannel() = default;
    ServiceChannel(const ServiceChannel &) = delete;
    ServiceChannel &operator=(const ServiceChannel &) = delete;
    ~ServiceChannel();

    // Starts the service (init, the ping, run); false with the reason when it cannot be reached here,
    // in which case nothing of it is left running.
    bool start(std::string &reason);
    bool running() const { return running_; }

    // The ping that the service sent when it started.
    const std::vector<uint8_t> &ping() const { return ping_; }

    // Sends one request datagram and waits for the one reply; false with the reason when none comes.
    bool exchange(const std::vector<uint8_t> &request, std::vector<uint8_t> &reply, std::string &error);

    void stop();

private:
    bool running_ = false;
    int peer_fd_ = -1;
    std::vector<uint8_t> ping_;
};

}  // namespace tarnek::conformance

#endif
