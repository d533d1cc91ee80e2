// The runner's own redirection of the service's netlink socket: socket() and bind() defined here take
// the library's calls for the service's protocol while the service starts, and pass every other call
// to the kernel. The executable exports them, so the dynamic linker binds the library's references
// to them ahead of the C library's.
#include "conformance/service_channel.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "tarnek/tarnek_driver.h"
#include "tarnek/tarnek_protocol.h"

namespace {

constexpr int kNetlinkFamily = 16;
constexpr int kRawSocketType = 3;
constexpr int kTypeFlags = SOCK_NONBLOCK | SOCK_CLOEXEC;
constexpr int kPingTimeoutMs = 10000;
constexpr int kReplyTimeoutMs = 10000;
// Larger than any datagram the service sends, so that a longer one would show as such.
constexpr std::size_t kReceiveBytes = 2 * TARNEK_NL_MSG_BUF_SIZE;

std::atomic<bool> taking_socket{false};  // only while tarnek_daemon_init runs
std::atomic<int> library_fd{-1};
std::atomic<int> runner_fd{-1};

bool is_service_socket(int domain, int type, int protocol)
{
    return domain == kNetlinkFamily && (type & ~kTypeFlags) == kRawSocketType && protocol == TARNEK_IPP_NETLINK_PROTO;
}

int open_pair(int type)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | (type & kTypeFlags), 0, pair) != 0) {
        return -1;
    }
    const int runner = fcntl(pair[1], F_DUPFD_CLOEXEC, 3);
    close(pair[1]);
    if (runner < 0) {
        close(pair[0]);
        return -1;
    }
    runner_fd.store(runner);
    library_fd.store(pair[0]);
    return pair[0];
}

bool wait_readable(int fd, int timeout_ms)
{
    pollfd p{fd, POLLIN, 0};
    int rc;
    do {
        rc = poll(&p, 1, timeout_ms);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

bool receive(int fd, int timeout_ms, std::vector<uint8_t> &datagram)
{
    if (!wait_readable(fd, timeout_ms)) {
        return false;
    }
    datagram.resize(kReceiveBytes);
    ssize_t n;
    do {
        n = recv(fd, datagram.data(), datagram.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return false;
    }
    datagram.resize(static_cast<std::size_t>(n));
    return true;
}

}  // namespace

extern "C" {

int socket(int domain, int type, int protocol)
{
    if (taking_socket.load() && is_service_socket(domain, type, protocol)) {
        return open_pair(type);
    }
    return static_cast<int>(syscall(SYS_socket, domain, type, protocol));
}

// The library binds its socket to its netlink port; the pair's end needs no address.
int bind(int fd, const sockaddr *address, socklen_t length)
{
    if (fd >= 0 && fd == library_fd.load()) {
        return 0;
    }
    return static_cast<int>(syscall(SYS_bind, fd, address, length));
}

}  // extern "C"

namespace tarnek::conformance {

ServiceChannel::~ServiceChannel() { stop(); }

bool ServiceChannel::start(std::string &reason)
{
    // The library reaches the definition above only if the dynamic linker resolves its socket() here.
    if (dlsym(RTLD_DEFAULT, "socket") != reinterpret_cast<void *>(&::socket)) {
        reason = "socket() of this process is not the runner's (the dynamic linker binds it elsewhere)";
        return false;
    }
    library_fd.store(-1);
    runner_fd.store(-1);
    taking_socket.store(true);
    const int rc = tarnek_daemon_init();
    taking_socket.store(false);
    peer_fd_ = runner_fd.load();
    if (peer_fd_ < 0) {
        // The library opened its socket some other way: whatever it opened is closed again at once.
        if (rc == 0) {
            tarnek_daemon_deinit();
        }
        reason = "the library did not open its socket through this process's socket()";
        return false;
    }
    if (rc != 0) {
        reason = "tarnek_daemon_init returned " + std::to_string(rc);
        stop();
        return false;
    }
    if (!receive(peer_fd_, kPingTimeoutMs, ping_)) {
        reason = "no ping from the service";
        tarnek_daemon_deinit();
        stop();
        return false;
    }
    tarnek_daemon_run();
    running_ = true;
    return true;
}

bool ServiceChannel::exchange(const std::vector<uint8_t> &request, std::vector<uint8_t> &reply, std::string &error)
{
    ssize_t sent;
    do {
        sent = send(peer_fd_, request.data(), request.size(), 0);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(request.size())) {
        error = "the request could not be sent (errno " + std::to_string(errno) + ")";
        return false;
    }
    if (!receive(peer_fd_, kReplyTimeoutMs, reply)) {
        error = "no reply within " + std::to_string(kReplyTimeoutMs / 1000) + " s";
        return false;
    }
    return true;
}

void ServiceChannel::stop()
{
    if (running_) {
        tarnek_daemon_deinit();
        running_ = false;
    }
    if (peer_fd_ >= 0) {
        close(peer_fd_);
        peer_fd_ = -1;
    }
    library_fd.store(-1);
}

}  // namespace tarnek::conformance
