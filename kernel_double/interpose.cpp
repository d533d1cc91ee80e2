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

constexpr int kNetlinkFamily = 16;
constexpr int kRawSocketType = 3;
constexpr int kServiceProtocol = TARNEK_IPP_NETLINK_PROTO;
constexpr size_t kBufferSize = TARNEK_NL_MSG_BUF_SIZE;

bool is_service_socket_request(int domain, int type, int protocol)
{
    return domain == kNetlinkFamily && (type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC)) == kRawSocketType &&
           protocol == kServiceProtocol;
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

// Moves a descriptor above the standard ones, so that a closed standard input never hands out 0.
int above_standard(int fd)
{
    if (fd > STDERR_FILENO) {
        return fd;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

int create_library_socket()
{
    auto &state = double_state();
    if (take_switch(state.fail_socket)) {
        return fail_with(EPROTONOSUPPORT);
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return -1;
    }
    const int old_kernel_fd = state.kernel_fd.exchange(above_standard(pair[1]));
    if (old_kernel_fd >= 0) {
        close(old_kernel_fd);
    }
    const int library_fd = above_standard(pair[0]);
    state.library_fd.store(library_fd);
    state.bound_port.store(0);
    state.pipe_read_fd.store(-1);
    state.pipe_write_fd.store(-1);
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

}  // namespace

extern "C" {

void *malloc(size_t size)
{
    if (auto *const observe = double_state().allocation_observer.load(std::memory_order_relaxed)) {
        observe(size);
    }
    if (size == kBufferSize && take_countdown(double_state().allocation_countdown)) {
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
        return create_library_socket();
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
    std::memcpy(&bound, address, length < sizeof bound ? length : sizeof bound);
    double_state().bound_port.store(bound.nl_pid);
    return 0;
}

int pipe(int fds[2])
{
    auto &state = double_state();
    if (state.installed.load() && take_switch(state.fail_pipe)) {
        return fail_with(EMFILE);
    }
    const int rc = TARNEK_NEXT(pipe)(fds);
    if (rc == 0 && state.installed.load() && state.library_fd.load() >= 0 && state.pipe_read_fd.load() < 0) {
        state.pipe_read_fd.store(fds[0]);
        state.pipe_write_fd.store(fds[1]);
    }
    return rc;
}

ssize_t sendmsg(int fd, const msghdr *msg, int flags)
{
    if (is_library_socket(fd) && take_count(double_state().send_failures)) {
        return fail_with(ENOBUFS);
    }
    return TARNEK_NEXT(sendmsg)(fd, msg, flags);
}

ssize_t recvmsg(int fd, msghdr *msg, int flags)
{
    if (!is_library_socket(fd)) {
        return TARNEK_NEXT(recvmsg)(fd, msg, flags);
    }
    if (take_count(double_state().receive_failures)) {
        return fail_with(double_state().receive_errno.load());
    }
    const socklen_t room = msg->msg_namelen;
    const ssize_t received = TARNEK_NEXT(recvmsg)(fd, msg, flags);
    if (received >= 0) {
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
    return TARNEK_NEXT(fcntl)(fd, command, argument);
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
