// The C-library functions that the double interposes: defined in the executable, they take the
// library's calls; calls that are not the service's go on to the next definition, which is a
// sanitizer's interceptor when one is linked in, else the C library's.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "double_state.h"
#include "tarnek/tarnek_protocol.h"

namespace tarnek::kernel_double {

DoubleState &double_state()
{
    static DoubleState state;
    return state;
}

}  // namespace tarnek::kernel_double

using tarnek::kernel_double::double_state;
using tarnek::kernel_double::take_count;
using tarnek::kernel_double::take_countdown;
using tarnek::kernel_double::take_switch;

// Interceptors of the sanitizer runtimes, under the names of the older and of the newer runtimes;
// null when no sanitizer is linked.
#define TARNEK_DECLARE_INTERCEPTOR(ret, name, ...)                          \
    extern "C" ret __interceptor_##name(__VA_ARGS__) __attribute__((weak));  \
    extern "C" ret ___interceptor_##name(__VA_ARGS__) __attribute__((weak));

TARNEK_DECLARE_INTERCEPTOR(void *, malloc, size_t)
TARNEK_DECLARE_INTERCEPTOR(int, socket, int, int, int)
TARNEK_DECLARE_INTERCEPTOR(int, bind, int, const sockaddr *, socklen_t)
TARNEK_DECLARE_INTERCEPTOR(int, pipe, int *)
TARNEK_DECLARE_INTERCEPTOR(ssize_t, sendmsg, int, const msghdr *, int)
TARNEK_DECLARE_INTERCEPTOR(ssize_t, recvmsg, int, msghdr *, int)
TARNEK_DECLARE_INTERCEPTOR(int, fcntl, int, int, ...)
TARNEK_DECLARE_INTERCEPTOR(int, epoll_create, int)
TARNEK_DECLARE_INTERCEPTOR(int, epoll_ctl, int, int, int, epoll_event *)
TARNEK_DECLARE_INTERCEPTOR(int, epoll_wait, int, epoll_event *, int, int)
TARNEK_DECLARE_INTERCEPTOR(int, pthread_create, pthread_t *, const pthread_attr_t *, void *(*)(void *), void *)

extern "C" void *__libc_malloc(size_t size);

namespace {

// The next definition of an interposed function, looked up on first use. The cache is constant-
// initialised: a guarded static would call into a sanitizer runtime that may not be initialised yet.
template <typename Fn>
Fn next_function(Fn older_interceptor, Fn newer_interceptor, const char *name, std::atomic<void *> &cache)
{
    if (older_interceptor != nullptr) {
        return older_interceptor;
    }
    if (newer_interceptor != nullptr) {
        return newer_interceptor;
    }
    void *fn = cache.load();
    if (fn == nullptr) {
        fn = dlsym(RTLD_NEXT, name);
        cache.store(fn);
    }
    return reinterpret_cast<Fn>(fn);
}

#define TARNEK_NEXT(name)                                                                                  \
    ([] {                                                                                                  \
        static std::atomic<void *> cache{nullptr};                                                         \
        return next_function(&__interceptor_##name, &___interceptor_##name, #name, cache);                \
    }())

// The netlink transport: a protocol that the kernel offers to every process, and the kernel side's port.
constexpr int kDoubleNetlinkProtocol = NETLINK_USERSOCK;
constexpr uint32_t kKernelPortBase = 0x40000000u;
constexpr uint32_t kKernelPortStride = 0x00400000u;
constexpr uint32_t kKernelPortAttempts = 16;
constexpr int kKernelReceiveBuffer = 4 << 20;

bool is_service_socket_request(int domain, int type, int protocol)
{
    return domain == TARNEK_IPP_SOCKET_DOMAIN && (type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC)) == TARNEK_IPP_SOCKET_TYPE &&
           protocol == tarnek::protocol::IPP_NETLINK_PROTO;
}

bool is_library_socket(int fd)
{
    return double_state().installed.load() && fd >= 0 && fd == double_state().library_fd.load();
}

bool is_library_descriptor(int fd)
{
    auto &state = double_state();
    return is_library_socket(fd) || (fd >= 0 && (fd == state.pipe_read_fd.load() || fd == state.pipe_write_fd.load()));
}

int fail_with(int error)
{
    errno = error;
    return -1;
}

// Moves a descriptor above the standard ones, so that the kernel side's own socket never takes a
// standard descriptor that a test closed. The library's socket is not moved: it is handed out as the
// system would hand it out, descriptor 0 included.
int above_standard(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO) {
        return fd;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

// Takes a new kernel-side descriptor in place of the one of the previous socket, which is closed.
void replace_kernel_fd(int fd)
{
    const int old_kernel_fd = double_state().kernel_fd.exchange(fd);
    if (old_kernel_fd >= 0) {
        close(old_kernel_fd);
    }
}

void start_tracking_library_socket(int library_fd)
{
    auto &state = double_state();
    state.library_fd.store(library_fd);
    state.bound_port.store(0);
    state.joined_group.store(0);
    state.pipe_read_fd.store(-1);
    state.pipe_write_fd.store(-1);
}

bool on_netlink_transport() { return double_state().transport.load() == tarnek::kernel_double::kTransportNetlink; }

int create_socket_pair()
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return -1;
    }
    replace_kernel_fd(above_standard(pair[1]));
    return pair[0];
}

// The kernel side's netlink socket: a receive buffer that holds every reply of a burst, and a port that
// no process id can be (ports of sockets bound to process ids lie below 2^22).
int open_netlink_kernel_side()
{
    const int fd = above_standard(TARNEK_NEXT(socket)(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, kDoubleNetlinkProtocol));
    if (fd < 0) {
        return -1;
    }
    const int buffer = kKernelReceiveBuffer;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
    for (uint32_t attempt = 0; attempt < kKernelPortAttempts; ++attempt) {
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_pid = kKernelPortBase + static_cast<uint32_t>(getpid()) + attempt * kKernelPortStride;
        if (TARNEK_NEXT(bind)(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
            double_state().kernel_port.store(address.nl_pid);
            return fd;
        }
        if (errno != EADDRINUSE) {
            break;
        }
    }
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
}

// The library's socket on the netlink transport: a real netlink socket of a protocol that every process
// may use, created before the kernel side's so that it takes the lowest free descriptor.
int create_netlink_sockets(int type)
{
    const int library_fd = TARNEK_NEXT(socket)(AF_NETLINK, type, kDoubleNetlinkProtocol);
    if (library_fd < 0) {
        return -1;
    }
    const int kernel_fd = open_netlink_kernel_side();
    if (kernel_fd < 0) {
        const int error = errno;
        close(library_fd);
        errno = error;
        return -1;
    }
    replace_kernel_fd(kernel_fd);
    return library_fd;
}

int create_library_socket(int type)
{
    auto &state = double_state();
    if (take_switch(state.fail_socket)) {
        return fail_with(EPROTONOSUPPORT);
    }
    // Descriptors of an earlier socket may have been closed and their numbers reused by now.
    start_tracking_library_socket(-1);
    const int library_fd = on_netlink_transport() ? create_netlink_sockets(type) : create_socket_pair();
    if (library_fd >= 0) {
        start_tracking_library_socket(library_fd);
    }
    return library_fd;
}

// Netlink reports the sender of each datagram; the pair has none, so the double reports its own in
// the room that the caller gave for it.
void report_sender(msghdr *msg, socklen_t room)
{
    if (msg->msg_name == nullptr || room < sizeof(sockaddr_nl)) {
        return;
    }
    sockaddr_nl source{};
    source.nl_family = AF_NETLINK;
    source.nl_pid = double_state().sender_port.load();
    std::memcpy(msg->msg_name, &source, sizeof source);
    msg->msg_namelen = sizeof source;
}

// On the netlink transport the kernel side is an ordinary socket with a port of its own; its datagrams
// are shown to the library as coming from the sender port (the kernel's port 0 unless a test set one).
// Datagrams of any other socket keep their real source.
void show_kernel_side_as_sender(msghdr *msg)
{
    if (msg->msg_name == nullptr || msg->msg_namelen < sizeof(sockaddr_nl)) {
        return;
    }
    sockaddr_nl source;
    std::memcpy(&source, msg->msg_name, sizeof source);
    if (source.nl_family == AF_NETLINK && source.nl_pid == double_state().kernel_port.load()) {
        source.nl_pid = double_state().sender_port.load();
        std::memcpy(msg->msg_name, &source, sizeof source);
    }
}

// A test may hold the service thread in its next receive, e.g. to let a flood fill the socket's queue.
void wait_while_held()
{
    auto &state = double_state();
    if (!state.hold_receive.load()) {
        return;
    }
    state.receive_held.store(true);
    while (state.hold_receive.load()) {
        usleep(1000);
    }
    state.receive_held.store(false);
}

// A descriptor of the library's that it duplicates (to move it off a standard descriptor) is followed
// to its new number.
void follow_duplicate(int fd, int duplicate)
{
    auto &state = double_state();
    for (std::atomic<int> *tracked : {&state.library_fd, &state.pipe_read_fd, &state.pipe_write_fd}) {
        int expected = fd;
        tracked->compare_exchange_strong(expected, duplicate);
    }
}

// Set while the allocation observer runs on this thread, so that an observer that allocates is not
// called again for its own allocations (it would recurse until the stack runs out); other threads are
// still observed. Initial-exec, constant-initialised TLS: reading it allocates nothing, also in the
// first malloc of a new thread.
__attribute__((tls_model("initial-exec"))) thread_local bool t_observing = false;

// Calls the allocation observer, unless this thread is inside it already.
void observe_allocation(size_t size)
{
    auto *const observe = double_state().allocation_observer.load(std::memory_order_relaxed);
    if (observe == nullptr || t_observing) {
        return;
    }
    t_observing = true;
    observe(size);
    t_observing = false;
}

}  // namespace

extern "C" {

void *malloc(size_t size)
{
    observe_allocation(size);
    if (size == tarnek::protocol::NL_MSG_BUF_SIZE && take_countdown(double_state().allocation_countdown)) {
        errno = ENOMEM;
        return nullptr;
    }
    if (__interceptor_malloc != nullptr) {
        return __interceptor_malloc(size);
    }
    if (___interceptor_malloc != nullptr) {
        return ___interceptor_malloc(size);
    }
    return __libc_malloc(size);
}

int socket(int domain, int type, int protocol)
{
    if (double_state().installed.load() && is_service_socket_request(domain, type, protocol)) {
        return create_library_socket(type);
    }
    return TARNEK_NEXT(socket)(domain, type, protocol);
}

int bind(int fd, const sockaddr *address, socklen_t length)
{
    if (!is_library_socket(fd)) {
        return TARNEK_NEXT(bind)(fd, address, length);
    }
    if (take_switch(double_state().fail_bind)) {
        return fail_with(EADDRINUSE);
    }
    sockaddr_nl bound{};
    if (on_netlink_transport()) {
        const int rc = TARNEK_NEXT(bind)(fd, address, length);
        socklen_t bound_length = sizeof bound;
        if (rc == 0 && getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &bound_length) == 0) {
            double_state().bound_port.store(bound.nl_pid);
        }
        return rc;
    }
    std::memcpy(&bound, address, length < sizeof bound ? length : sizeof bound);
    double_state().bound_port.store(bound.nl_pid);
    return 0;
}

int pipe(int fds[2])
{
    auto &state = double_state();
    // Only the pipe that the service creates after its socket: sanitizer runtimes call pipe() too (to
    // probe memory), and a failure there would be reported as a fault of the program.
    const bool service_pipe = state.installed.load() && state.library_fd.load() >= 0 && state.pipe_read_fd.load() < 0;
    if (service_pipe && take_switch(state.fail_pipe)) {
        return fail_with(EMFILE);
    }
    const int rc = TARNEK_NEXT(pipe)(fds);
    if (rc == 0 && service_pipe) {
        state.pipe_read_fd.store(fds[0]);
        state.pipe_write_fd.store(fds[1]);
    }
    return rc;
}

ssize_t sendmsg(int fd, const msghdr *msg, int flags)
{
    if (!is_library_socket(fd)) {
        return TARNEK_NEXT(sendmsg)(fd, msg, flags);
    }
    if (take_count(double_state().send_failures)) {
        return fail_with(ENOBUFS);
    }
    if (on_netlink_transport() && msg->msg_name == nullptr) {
        // The library sends to the kernel, its socket's default peer; here the kernel side is a port.
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        kernel.nl_pid = double_state().kernel_port.load();
        msghdr addressed = *msg;
        addressed.msg_name = &kernel;
        addressed.msg_namelen = sizeof kernel;
        return TARNEK_NEXT(sendmsg)(fd, &addressed, flags);
    }
    return TARNEK_NEXT(sendmsg)(fd, msg, flags);
}

ssize_t recvmsg(int fd, msghdr *msg, int flags)
{
    if (!is_library_socket(fd)) {
        return TARNEK_NEXT(recvmsg)(fd, msg, flags);
    }
    const unsigned call = double_state().receive_calls.fetch_add(1) + 1;
    wait_while_held();
    if (take_count(double_state().receive_failures)) {
        return fail_with(double_state().receive_errno.load());
    }
    const socklen_t room = msg->msg_namelen;
    const ssize_t received = TARNEK_NEXT(recvmsg)(fd, msg, flags);
    if (received < 0) {
        if (errno == ENOBUFS) {
            double_state().receive_overruns.fetch_add(1);
        }
        return received;
    }
    double_state().last_taking_call.store(call);
    double_state().datagrams_taken.fetch_add(1);
    if (on_netlink_transport()) {
        show_kernel_side_as_sender(msg);
    } else {
        report_sender(msg, room);
    }
    return received;
}

int fcntl(int fd, int command, ...)
{
    va_list args;
    va_start(args, command);
    void *argument = va_arg(args, void *);
    va_end(args);
    if (is_library_descriptor(fd) && take_countdown(double_state().fcntl_countdown)) {
        return fail_with(EBADF);
    }
    const int result = TARNEK_NEXT(fcntl)(fd, command, argument);
    if (result >= 0 && (command == F_DUPFD || command == F_DUPFD_CLOEXEC) && is_library_descriptor(fd)) {
        follow_duplicate(fd, result);
    }
    return result;
}

int epoll_create(int size)
{
    auto &state = double_state();
    if (state.installed.load() && take_switch(state.fail_epoll_create)) {
        return fail_with(EMFILE);
    }
    return TARNEK_NEXT(epoll_create)(size);
}

int epoll_ctl(int epoll_fd, int operation, int fd, epoll_event *event)
{
    auto &state = double_state();
    if (state.installed.load() && operation == EPOLL_CTL_ADD && take_countdown(state.epoll_ctl_countdown)) {
        return fail_with(EPERM);
    }
    return TARNEK_NEXT(epoll_ctl)(epoll_fd, operation, fd, event);
}

int epoll_wait(int epoll_fd, epoll_event *events, int max_events, int timeout)
{
    auto &state = double_state();
    if (state.installed.load()) {
        state.epoll_waits.fetch_add(1);
    }
    return TARNEK_NEXT(epoll_wait)(epoll_fd, events, max_events, timeout);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*body)(void *), void *argument)
{
    auto &state = double_state();
    if (state.installed.load() && take_switch(state.fail_thread)) {
        return EAGAIN;
    }
    return TARNEK_NEXT(pthread_create)(thread, attributes, body, argument);
}

}  // extern "C"
