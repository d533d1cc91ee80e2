// The KernelDouble class: switches, descriptors, and the kernel side's sends and bounded receives.
#include "kernel_double.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture.h"
#include "double_state.h"

namespace tarnek::kernel_double {

namespace {

constexpr int kNetlinkAddMembership = 1;  // NETLINK_ADD_MEMBERSHIP
constexpr int kSolNetlink = 270;          // SOL_NETLINK
// Group g is addressed by bit g - 1 of the 32-bit nl_groups mask, so 32 is the highest group that
// send_multicast can reach.
constexpr int kMulticastGroups = 32;

// A group of its own per process, so that floods of tests running side by side rarely meet; a flood
// that does reach another process's library comes from a port that is not that process's kernel side
// and is dropped there.
int flood_group() { return 1 + static_cast<int>(getpid() % kMulticastGroups); }

int to_state_transport(Transport transport)
{
    return transport == Transport::kNetlink ? kTransportNetlink : kTransportSocketPair;
}

// On netlink the kernel side's port is a plain port that any local socket can address, so only a
// datagram from the port the library bound is the library's; anything else would pass for its reply.
// The socket pair has no other peer.
bool from_library(Transport transport, const sockaddr_nl &source, socklen_t source_length, uint32_t library_port)
{
    if (transport != Transport::kNetlink) {
        return true;
    }
    return source_length >= sizeof source && source.nl_family == AF_NETLINK && source.nl_groups == 0 &&
           library_port != 0 && source.nl_pid == library_port;
}

// What is left of a wait's time-out, for poll: negative (no time-out) stays so, the rest counts down
// to 0, rounded up so that a wait of 1 ms is not cut to none by the time already spent in it.
int milliseconds_until(std::chrono::steady_clock::time_point deadline, int timeout_ms)
{
    if (timeout_ms < 0) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void clear_switches(DoubleState &state)
{
    state.sender_port.store(0);
    state.epoll_waits.store(0);
    state.receive_overruns.store(0);
    state.foreign_datagrams.store(0);
    state.hold_receive.store(false);
    state.datagrams_sent.store(0);
    state.receive_calls.store(0);
    state.datagrams_taken.store(0);
    state.last_taking_call.store(0);
    state.fail_socket.store(false);
    state.fail_bind.store(false);
    state.fail_pipe.store(false);
    state.fail_epoll_create.store(false);
    state.fail_thread.store(false);
    state.allocation_countdown.store(0);
    state.epoll_ctl_countdown.store(0);
    state.send_failures.store(0);
    state.receive_failures.store(0);
    state.receive_errno.store(0);
    state.fcntl_countdown.store(0);
}

// Closes only the kernel side's descriptor. The library's socket and pipe belong to the library,
// so their numbers are dropped here without a close.
void forget_pair(DoubleState &state)
{
    const int kernel_fd = state.kernel_fd.exchange(-1);
    if (kernel_fd >= 0) {
        close(kernel_fd);
    }
    state.library_fd.store(-1);
    state.pipe_read_fd.store(-1);
    state.pipe_write_fd.store(-1);
    state.bound_port.store(0);
    state.kernel_port.store(0);
    state.joined_group.store(0);
}

}  // namespace

// The object is only a handle: the methods below work on double_state(), which the interposed
// functions share, so a change is seen by the service thread at once.
KernelDouble &KernelDouble::instance()
{
    static KernelDouble double_instance;
    return double_instance;
}

// Unset, empty and "pair" all select the socket pair; an unknown name is reported on stderr and
// does not stop the run.
Transport transport_from_environment()
{
    const char *name = std::getenv("TARNEK_KERNEL_DOUBLE_TRANSPORT");
    if (name == nullptr || *name == '\0' || std::strcmp(name, "pair") == 0) {
        return Transport::kSocketPair;
    }
    if (std::strcmp(name, "netlink") == 0) {
        return Transport::kNetlink;
    }
    std::fprintf(stderr, "kernel double: unknown TARNEK_KERNEL_DOUBLE_TRANSPORT '%s', using the socket pair\n", name);
    return Transport::kSocketPair;
}

const char *transport_name(Transport transport) { return transport == Transport::kNetlink ? "netlink" : "pair"; }

void KernelDouble::install() { install(transport_from_environment()); }

// The order matters: with installed cleared first, the interposed functions pass calls through
// while the state is half reset, and the transport is stored before installed is set again,
// because socket() reads it to choose which kind of socket to create.
void KernelDouble::install(Transport transport)
{
    DoubleState &state = double_state();
    state.installed.store(false);
    clear_switches(state);
    forget_pair(state);
    state.transport.store(to_state_transport(transport));
    state.installed.store(true);
}

Transport KernelDouble::transport() const
{
    return double_state().transport.load() == kTransportNetlink ? Transport::kNetlink : Transport::kSocketPair;
}

// A library socket that is still open stays usable, but its calls are then passed on like those of
// an ordinary descriptor.
void KernelDouble::uninstall()
{
    DoubleState &state = double_state();
    state.installed.store(false);
    clear_switches(state);
    forget_pair(state);
}

void KernelDouble::fail_socket_creation() { double_state().fail_socket.store(true); }
void KernelDouble::fail_bind() { double_state().fail_bind.store(true); }
// With k = 3, two mallocs of the buffer size succeed and the third returns null; mallocs of other
// sizes do not count, and 0 disarms the switch.
void KernelDouble::fail_buffer_allocation(int k) { double_state().allocation_countdown.store(k); }
void KernelDouble::fail_pipe() { double_state().fail_pipe.store(true); }
void KernelDouble::fail_sends(int count) { double_state().send_failures.store(count); }
void KernelDouble::fail_fcntl(int k) { double_state().fcntl_countdown.store(k); }
void KernelDouble::fail_epoll_create() { double_state().fail_epoll_create.store(true); }
void KernelDouble::fail_epoll_registration(int k) { double_state().epoll_ctl_countdown.store(k); }
void KernelDouble::fail_thread_creation() { double_state().fail_thread.store(true); }
void KernelDouble::set_sender_port(uint32_t port) { double_state().sender_port.store(port); }
// The observer runs inside malloc, so one that allocates with malloc re-enters itself.
void KernelDouble::observe_allocations(void (*observer)(std::size_t)) { double_state().allocation_observer.store(observer); }

void KernelDouble::fail_receives(int count, int error)
{
    // Stored before the count, since recvmsg takes a use of the count and then reads the errno;
    // the other way round, the service thread could fail with a stale value.
    double_state().receive_errno.store(error);
    double_state().receive_failures.store(count);
}

int KernelDouble::kernel_fd() const { return double_state().kernel_fd.load(); }
int KernelDouble::library_fd() const { return double_state().library_fd.load(); }
int KernelDouble::wake_pipe_read_fd() const { return double_state().pipe_read_fd.load(); }
int KernelDouble::wake_pipe_write_fd() const { return double_state().pipe_write_fd.load(); }
uint32_t KernelDouble::bound_port() const { return double_state().bound_port.load(); }

// F_GETFD fails on a closed number and reads nothing from the socket. The call passes through the
// interposed fcntl, so it counts towards an armed fail_fcntl().
bool KernelDouble::library_socket_open() const
{
    const int fd = library_fd();
    return fd >= 0 && fcntl(fd, F_GETFD) >= 0;
}

bool KernelDouble::send(const std::vector<uint8_t> &datagram) const
{
    const int fd = kernel_fd();
    if (fd < 0) {
        return false;
    }
    ssize_t sent;
    if (transport() == Transport::kNetlink) {
        sockaddr_nl library{};
        library.nl_family = AF_NETLINK;
        library.nl_pid = bound_port();
        do {
            sent = ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr *>(&library),
                            sizeof library);
        } while (sent < 0 && errno == EINTR);
    } else {
        sent = ::send(fd, datagram.data(), datagram.size(), 0);
    }
    const bool whole = sent >= 0 && static_cast<std::size_t>(sent) == datagram.size();
    if (whole) {
        double_state().datagrams_sent.fetch_add(1);
        capture_datagram(CaptureDirection::FromKernel, datagram.data(), datagram.size());
    }
    return whole;
}

long KernelDouble::receive_into(uint8_t *buffer, std::size_t capacity, int timeout_ms) const
{
    const int fd = kernel_fd();
    if (fd < 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, milliseconds_until(deadline, timeout_ms)) != 1 || (ready.revents & POLLIN) == 0) {
            return -1;
        }
        sockaddr_nl source{};
        socklen_t source_length = sizeof source;
        const ssize_t received = recvfrom(fd, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&source),
                                          &source_length);
        if (received < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            }
            return -1;
        }
        if (!from_library(transport(), source, source_length, bound_port())) {
            double_state().foreign_datagrams.fetch_add(1);
            continue;
        }
        capture_datagram(CaptureDirection::ToKernel, buffer, static_cast<std::size_t>(received));
        return static_cast<long>(received);
    }
}

std::optional<std::vector<uint8_t>> KernelDouble::receive(int timeout_ms) const
{
    std::vector<uint8_t> datagram(2 * protocol::NL_MSG_BUF_SIZE);
    const long received = receive_into(datagram.data(), datagram.size(), timeout_ms);
    if (received < 0) {
        return std::nullopt;
    }
    datagram.resize(static_cast<std::size_t>(received));
    return datagram;
}

bool KernelDouble::request_pending() const
{
    const int fd = library_fd();
    if (fd < 0) {
        return false;
    }
    uint8_t byte = 0;
    // Peeking leaves the datagram queued for the service, and one byte of room is enough because
    // only success counts. recv is not interposed, so neither a hold nor a receive failure is used
    // up.
    return recv(fd, &byte, sizeof byte, MSG_PEEK | MSG_DONTWAIT) >= 0;
}

bool KernelDouble::library_finished() const
{
    const DoubleState &state = double_state();
    // Taken is counted after the taking call is noted, so once every datagram is taken the call read
    // below is the one that took the last of them.
    return state.datagrams_taken.load() >= state.datagrams_sent.load() &&
           state.receive_calls.load() > state.last_taking_call.load();
}

unsigned KernelDouble::epoll_waits() const { return double_state().epoll_waits.load(); }

// Take the count before the action and pass it as after: with after = 3, this returns true once a
// fourth wait is entered. A timeout of 0 still makes one check.
bool KernelDouble::wait_for_epoll_wait(unsigned after, int timeout_ms) const
{
    // Polled, since the count moves on the service thread inside the interposed call.
    for (int waited = 0; waited < timeout_ms; ++waited) {
        if (epoll_waits() > after) {
            return true;
        }
        usleep(1000);
    }
    return epoll_waits() > after;
}

// Takes effect at the next recvmsg on the library's socket; a receive already past that check
// completes normally.
void KernelDouble::hold_receives() { double_state().hold_receive.store(true); }
void KernelDouble::release_receives() { double_state().hold_receive.store(false); }

bool KernelDouble::wait_until_receive_held(int timeout_ms) const
{
    for (int waited = 0; waited < timeout_ms; ++waited) {
        if (double_state().receive_held.load()) {
            return true;
        }
        usleep(1000);
    }
    return double_state().receive_held.load();
}

// Multicast does not block the sender when the receiver's queue is full: the message is lost and
// the library's next receive reports ENOBUFS, which receive_overruns() counts. These datagrams are
// not captured.
bool KernelDouble::send_multicast(const std::vector<uint8_t> &datagram) const
{
    DoubleState &state = double_state();
    const int fd = kernel_fd();
    if (transport() != Transport::kNetlink || fd < 0 || library_fd() < 0) {
        return false;
    }
    int group = state.joined_group.load();
    // The library's socket joins on the first multicast only; a new socket resets joined_group to
    // 0 and so joins again.
    if (group == 0) {
        group = flood_group();
        if (setsockopt(library_fd(), kSolNetlink, kNetlinkAddMembership, &group, sizeof group) != 0) {
            return false;
        }
        state.joined_group.store(group);
    }
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    // For process id 1000, 1000 % 32 = 8 gives group 9, and the mask is 1u << 8 = 0x100.
    to.nl_groups = 1u << (group - 1);
    const ssize_t sent =
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    // The kernel hands the message to the group first, then refuses the unicast part of the address,
    // port 0, which no socket holds: ECONNREFUSED after the group has had it.
    return (sent >= 0 && static_cast<std::size_t>(sent) == datagram.size()) || (sent < 0 && errno == ECONNREFUSED);
}

unsigned KernelDouble::receive_overruns() const { return double_state().receive_overruns.load(); }
unsigned KernelDouble::foreign_datagrams() const { return double_state().foreign_datagrams.load(); }
uint32_t KernelDouble::kernel_port() const { return double_state().kernel_port.load(); }

// Writes five bytes, the terminating zero included, and returns false while no pipe of the library
// is known.
bool KernelDouble::wake_service() const
{
    const int fd = wake_pipe_write_fd();
    static const char kWake[] = "wake";
    return fd >= 0 && write(fd, kWake, sizeof kWake) == static_cast<ssize_t>(sizeof kWake);
}

}  // namespace tarnek::kernel_double
