// The service thread: epoll on the wake-up pipe and the socket, and the receive of every request.
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/secure_memory.h"
#include "service/descriptors.h"
#include "service/protocol.h"
#include "service/service_state.h"
#include "tarnek/tarnek_driver.h"

namespace tarnek::service {

namespace {

constexpr int kEpollSizeHint = 5;
constexpr int kMaxEvents = 5;
constexpr uint32_t kEdgeTriggeredInput = EPOLLIN | EPOLLET;
static_assert(kEdgeTriggeredInput == 0x80000001u, "event mask of the registrations");

// The epoll descriptor of the last loop started; never reset.
int event_id = -1;

int register_input(int fd, int operation = EPOLL_CTL_ADD)
{
    epoll_event event{};
    event.events = kEdgeTriggeredInput;
    event.data.fd = fd;
    return epoll_ctl(event_id, operation, fd, &event);
}

// An edge-triggered socket reports readiness only when a message arrives, so messages still queued
// behind a failed receive would wait for the next one. Registering the socket again makes the next
// wait report it at once if anything is queued; the loop goes back to that wait rather than retry here,
// so the wake-up pipe is seen even while receives keep failing.
void rearm_socket(int sock_fd)
{
    const int rc = register_input(sock_fd, EPOLL_CTL_MOD);
    if (rc < 0) {
        TARNEK_SERVICE_LOG("tarnek_daemon_run_internal", TARNEK_TEXT_EPOLL_CTL_FAILED, rc);
    }
}

// Only the kernel (port 0) sends requests; a datagram that another netlink socket addressed to this
// port is no request, and answering it would send an unasked reply to the kernel driver.
bool is_from_other_port(const msghdr &msg, const sockaddr_nl &source)
{
    return msg.msg_namelen >= sizeof(sockaddr_nl) && source.nl_family == AF_NETLINK && source.nl_pid != 0;
}

enum class ReceiveResult {
    kMessage,  // a datagram was taken and handled
    kEmpty,    // the socket has no more messages
    kRetry,    // a failure that leaves later messages readable: an interruption or a queue overrun
    kFailed,   // any other failure
};

// Receives one datagram into nlh_msg_rcv and answers it.
ReceiveResult receive_one(ServiceState &state)
{
    state.rcv_source = sockaddr_nl{};
    state.msg_rcv.msg_name = &state.rcv_source;
    state.msg_rcv.msg_namelen = sizeof state.rcv_source;
    state.msg_rcv.msg_flags = 0;
    // Never blocking, even when switching the socket to non-blocking mode failed: the loop receives until
    // the socket is empty, and a blocking receive then would hold the thread where no wake-up reaches it.
    const ssize_t received = recvmsg(state.sock_fd, &state.msg_rcv, MSG_DONTWAIT);
    if (received < 0) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            return ReceiveResult::kEmpty;
        }
        TARNEK_SERVICE_LOG("tarnek_daemon_run_internal", TARNEK_TEXT_RECEIVE_FAILED, static_cast<int>(received));
        return error == EINTR || error == ENOBUFS ? ReceiveResult::kRetry : ReceiveResult::kFailed;
    }
    if (is_from_other_port(state.msg_rcv, state.rcv_source)) {
        TARNEK_SERVICE_LOG("tarnek_daemon_run_internal", TARNEK_TEXT_OTHER_PORT,
                           state.rcv_source.nl_pid);
        return ReceiveResult::kMessage;
    }
    const bool truncated = (state.msg_rcv.msg_flags & MSG_TRUNC) != 0;
    handle_message(ReceivedDatagram{static_cast<std::size_t>(received), truncated});
    return ReceiveResult::kMessage;
}

// The socket is edge-triggered: one readiness may stand for several queued requests, so receive until
// it has no more. A failure that leaves later messages readable is passed over; any other failure ends
// this readiness rather than spin on it, and re-arms the socket so that what is still queued is reported
// by the next wait. Once the loop is told to end, no further request is taken after the one in hand.
void receive_requests(ServiceState &state)
{
    for (;;) {
        const ReceiveResult result = receive_one(state);
        if (result == ReceiveResult::kEmpty) {
            return;
        }
        if (result == ReceiveResult::kFailed) {
            rearm_socket(state.sock_fd);
            return;
        }
        if (state.running.load() != 1) {
            return;
        }
    }
}

void handle_event(ServiceState &state, const epoll_event &event)
{
    if (event.data.fd == state.pipe_fd[0] && (event.events & EPOLLIN) != 0) {
        state.running.store(0);
        TARNEK_SERVICE_LOG("tarnek_daemon_run_internal", TARNEK_TEXT_EXIT_MESSAGE);
    }
    if (event.data.fd == state.sock_fd && (event.events & EPOLLIN) != 0) {
        receive_requests(state);
    }
}

}  // namespace

}  // namespace tarnek::service

using namespace tarnek::service;

void *tarnek_daemon_run_internal(void *arg)
{
    (void)arg;
    ServiceState &state = service_state();
    TARNEK_SERVICE_LOG("tarnek_daemon_run_internal", TARNEK_TEXT_LOOP_START);
    event_id = epoll_create(kEpollSizeHint);
    if (event_id >= 0) {
        event_id = off_descriptor_zero("tarnek_daemon_run_internal", event_id);
    }
    if (event_id < 0) {
        TARNEK_SERVICE_LOG("tarnek_daemon_run_internal", TARNEK_TEXT_EPOLL_CREATE_FAILED, event_id);
        return nullptr;
    }
    const int inputs[] = {state.pipe_fd[0], state.sock_fd};
    for (const int fd : inputs) {
        const int rc = register_input(fd);
        if (rc < 0) {
            TARNEK_SERVICE_LOG("tarnek_daemon_run_internal", TARNEK_TEXT_EPOLL_CTL_FAILED, rc);
            close(event_id);
            return nullptr;
        }
    }
    epoll_event events[kMaxEvents];
    TARNEK_SERVICE_CLEAR("tarnek_daemon_run_internal", events);
    while (state.running.load() == 1) {
        const int count = epoll_wait(event_id, events, kMaxEvents, -1);
        for (int i = 0; i < count; ++i) {
            handle_event(state, events[i]);
        }
    }
    close(event_id);
    TARNEK_SERVICE_LOG("tarnek_daemon_run_internal", TARNEK_TEXT_LOOP_END);
    return nullptr;
}
