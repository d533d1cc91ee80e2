// Test double of the kernel driver: the library's netlink socket redirected to a local datagram pair or
// to real netlink sockets, failure switches for the service's set-up, and the kernel side's sends and
// receives. Request datagrams are built with request_frame.h.
#ifndef TARNEK_KERNEL_DOUBLE_H
#define TARNEK_KERNEL_DOUBLE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "request_frame.h"

namespace tarnek::kernel_double {

// How the library's socket reaches the test. kSocketPair: one end of an AF_UNIX SOCK_DGRAM socket pair
// (datagram boundaries kept, truncation reported as by netlink). kNetlink: a real AF_NETLINK socket of
// protocol NETLINK_USERSOCK, which every kernel offers, with the kernel's own queueing, truncation, port
// rules and overrun reports; the test's end is a second netlink socket.
enum class Transport {
    kSocketPair,
    kNetlink,
};

// The transport that TARNEK_KERNEL_DOUBLE_TRANSPORT names: "netlink", or "pair" (also when unset).
// Any other value is reported on standard error and read as "pair".
Transport transport_from_environment();
const char *transport_name(Transport transport);

// The process-wide double. While installed, socket(16, 3, 38) returns the library's end of the
// transport and the test holds the other end; bind on the library's end records the netlink address
// (on the netlink transport it binds for real); everything else goes to the C library. Interposition
// works whether tarnek_driver.so is linked or dlopen'ed, as long as the executable links this library
// (which exports the interposed symbols from the executable).
class KernelDouble {
public:
    static KernelDouble &instance();

    // Starts redirecting over the transport of the environment (install()) or the one given, clears
    // every switch and forgets the previous socket (closing the test's end).
    void install();
    void install(Transport transport);
    // Stops redirecting new sockets and closes the test's end.
    void uninstall();
    // The transport of the last install().
    Transport transport() const;

    // Failure switches, each used once and cleared by install().
    void fail_socket_creation();                   // socket(16, 3, 38) fails with EPROTONOSUPPORT
    void fail_bind();                              // the bind of the library's socket fails (-1)
    void fail_buffer_allocation(int k);            // the k-th malloc of the buffer size from now is null
    void fail_pipe();                              // the next pipe() after the library's socket fails (-1, EMFILE)
    void fail_sends(int count);                    // the next count sends on the library's socket fail
    void fail_receives(int count, int error);      // the next count receives fail with this errno
    void fail_fcntl(int k);                        // the k-th fcntl from now on its socket or pipe fails
    void fail_epoll_create();                      // the next epoll_create fails
    void fail_epoll_registration(int k);           // the k-th epoll_ctl ADD from now fails (1 = pipe)
    void fail_thread_creation();                   // the next pthread_create returns EAGAIN
    // Source port reported to the library for each datagram received (0, the kernel, by default).
    void set_sender_port(uint32_t port);
    // Calls observer(size) for every malloc in the process, on the thread that allocates, until it is
    // set back to null; install() leaves it in place. For counting allocations, e.g. per request.
    void observe_allocations(void (*observer)(std::size_t size));

    // Descriptors: the test's end, the library's end, the ends of the library's wake-up pipe (the
    // first pipe created after the library's socket); -1 when not there.
    int kernel_fd() const;
    int library_fd() const;
    int wake_pipe_read_fd() const;
    int wake_pipe_write_fd() const;
    // Whether the library's end is still open, and the port it bound to (0 before a bind).
    bool library_socket_open() const;
    uint32_t bound_port() const;

    // Sends one datagram to the library; false when the send failed.
    bool send(const std::vector<uint8_t> &datagram) const;
    // Waits up to timeout_ms for one datagram from the library (the ping or a reply). On netlink only a
    // datagram from the library's bound port counts; others are dropped and counted.
    std::optional<std::vector<uint8_t>> receive(int timeout_ms = 10000) const;
    // Datagrams that reached the test's end from another socket than the library's and were dropped by
    // receive() since install (netlink only: on the pair nothing else can send).
    unsigned foreign_datagrams() const;
    // The same into a buffer of the caller's, for a loop that receives without allocating; a negative
    // timeout waits without a limit. The bytes received (a longer datagram is cut), or -1.
    long receive_into(uint8_t *buffer, std::size_t capacity, int timeout_ms) const;
    // Whether a datagram sent to the library is still waiting in its queue, unread.
    bool request_pending() const;
    // Whether the library has taken every datagram sent to it and started another receive since the
    // last one: it has finished with them, and any reply it sent is waiting for receive().
    bool library_finished() const;
    // Number of epoll waits entered since install; a service thread that has entered one is in its loop.
    unsigned epoll_waits() const;
    // Waits up to timeout_ms until the count of epoll waits exceeds the given one.
    bool wait_for_epoll_wait(unsigned after, int timeout_ms = 10000) const;
    // Wakes the service loop as tarnek_daemon_deinit does, without stopping anything else.
    bool wake_service() const;

    // The service thread's next receive on the library's socket waits until release_receives(); a test
    // holds the thread there, e.g. while a flood fills the socket's queue.
    void hold_receives();
    void release_receives();
    // Waits up to timeout_ms until a receive waits in the hold.
    bool wait_until_receive_held(int timeout_ms = 10000) const;

    // Netlink transport only (false on the pair): sends one datagram to a multicast group that the
    // library's socket joins on the first call. The kernel reports an overrun of a receive queue only
    // for messages from the kernel or to a group, so this is how a test floods the library's socket.
    bool send_multicast(const std::vector<uint8_t> &datagram) const;
    // Receives on the library's socket that failed with ENOBUFS since install.
    unsigned receive_overruns() const;
    // Netlink transport: the port of the test's end (0 on the pair); datagrams from it are shown to the
    // library as coming from the sender port.
    uint32_t kernel_port() const;

private:
    KernelDouble() = default;
};

}  // namespace tarnek::kernel_double

#endif
