// One initialised service over the kernel double, and the kernel side's round trip of a request.
#ifndef TARNEK_BENCH_SERVICE_SESSION_H
#define TARNEK_BENCH_SERVICE_SESSION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarnek::bench {

// tarnek_daemon_init over a freshly installed kernel double (the ping is taken off the channel);
// tarnek_daemon_deinit when it goes. The service thread is started by whoever uses the session.
class ServiceSession {
public:
    ServiceSession();
    ~ServiceSession();
    ServiceSession(const ServiceSession &) = delete;
    ServiceSession &operator=(const ServiceSession &) = delete;

    bool ok() const { return ok_; }
    // The library's end of the channel, which the service reads and answers on.
    int library_fd() const;

    // Sends the request and waits for the one datagram that answers it; returns its length, or -1.
    long round_trip(const std::vector<uint8_t> &request);
    // The status field of the last reply received.
    uint16_t last_status() const;

    // Sends a datagram of any content, which may get one reply or none, then a known request behind it,
    // and takes every reply up to the known request's; returns the number of replies to the datagram.
    int replay(const std::vector<uint8_t> &datagram);

    // Sends without waiting, and takes whatever replies are already there without waiting.
    bool send_only(const std::vector<uint8_t> &datagram);
    int take_waiting_replies();

private:
    bool ok_ = false;
    std::vector<uint8_t> reply_;
};

// Every kind of realistic request: each process, and each generation with and without compensation.
std::vector<std::pair<std::string, std::vector<uint8_t>>> realistic_requests();

}  // namespace tarnek::bench

#endif
