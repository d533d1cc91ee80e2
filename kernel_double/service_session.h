// One service session over the kernel double, as the kernel driver sees it: the double installed, the
// service initialised and its ping taken, requests sent and their replies received, and all of it
// released again. Used by the service tests, the benchmarks and the resource checks.
#ifndef TARNEK_KERNEL_DOUBLE_SERVICE_SESSION_H
#define TARNEK_KERNEL_DOUBLE_SERVICE_SESSION_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kernel_double.h"
#include "tarnek/tarnek_driver.h"

namespace tarnek::kernel_double {

// The service's host calls, of a tarnek_driver.so that the program links or one that it dlopen'ed.
struct ServiceCalls {
    int (*init)(void);
    void (*run)(void);
    int (*deinit)(void);
};

// The host calls of the tarnek_driver.so linked into the program.
inline ServiceCalls linked_service_calls() { return {&tarnek_daemon_init, &tarnek_daemon_run, &tarnek_daemon_deinit}; }

class ServiceSession {
public:
    // Generous bound of every wait, so that a service that stopped answering fails instead of hanging.
    static constexpr int kWaitMs = 10000;

    // Installs the double, on the transport that TARNEK_KERNEL_DOUBLE_TRANSPORT names or on the one
    // given; nothing of the service runs yet.
    explicit ServiceSession(ServiceCalls calls = linked_service_calls());
    ServiceSession(ServiceCalls calls, Transport transport);
    // tarnek_daemon_deinit (safe without an init, and needed after a failed one), then the double lets go
    // of the socket.
    ~ServiceSession();
    ServiceSession(const ServiceSession &) = delete;
    ServiceSession &operator=(const ServiceSession &) = delete;

    // tarnek_daemon_init and its ping; false when init fails or no ping comes. The service thread is not
    // started: run() starts it, or the caller runs tarnek_daemon_run_internal on a thread of its own.
    bool init();
    void run();
    // init, then run; false when init failed.
    bool start();
    // The ping that init received (empty before).
    const std::vector<uint8_t> &ping() const { return ping_; }

    KernelDouble &kernel() const { return KernelDouble::instance(); }

    // Sends one datagram and waits for the next datagram from the service; nothing when none came.
    std::optional<Reply> exchange(const std::vector<uint8_t> &request, int timeout_ms = kWaitMs);
    std::optional<Reply> exchange(const RequestFrame &request, int timeout_ms = kWaitMs);
    std::optional<Reply> next_reply(int timeout_ms = kWaitMs);

    // For loops that must not allocate: sends the request and waits, without a limit, for the datagram
    // that answers it, into a buffer of the session's. Its length, or -1.
    long round_trip(const std::vector<uint8_t> &request);
    // The status field of the last datagram that round_trip received.
    uint16_t last_status() const;
    // Sends without waiting; takes the replies already waiting, without waiting.
    bool send_only(const std::vector<uint8_t> &datagram);
    int take_waiting_replies();
    // Sends a datagram that may get one reply or none, then the marker request behind it, and takes every
    // datagram up to the marker's reply, told by its opaque_2; returns how many came before it, or -1
    // (also for a datagram that carries the marker's opaque_2 itself).
    int replies_before_marker(const std::vector<uint8_t> &datagram, const std::vector<uint8_t> &marker);

private:
    ServiceCalls calls_;
    std::vector<uint8_t> ping_;
    std::vector<uint8_t> reply_;
};

}  // namespace tarnek::kernel_double

#endif
