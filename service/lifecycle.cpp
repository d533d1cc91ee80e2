// Service lifecycle: initialisation with the ping, start of the service thread, and the release.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/secure_memory.h"
#include "service/descriptors.h"
#include "service/process_table.h"
#include "service/protocol.h"
#include "service/service_state.h"
#include "tarnek/tarnek_driver.h"

namespace tarnek::service {

ServiceState &service_state()
{
    static ServiceState state;
    return state;
}

namespace {

// Held by each host call for its whole run, so that calls from two threads take their turns and no two
// of them pass the same guard. The service thread never takes it: deinit holds it while it joins the
// thread, and that join must not wait for the lock.
std::mutex g_host_calls;

constexpr int kNonBlockFlag = 0x800;
static_assert(kNonBlockFlag == O_NONBLOCK, "O_NONBLOCK as the kernel driver's platform numbers it");

// Without the current flags there is nothing sound to write back, so the write is then skipped.
void set_nonblock(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        TARNEK_SERVICE_LOG("set_nonblock", TARNEK_TEXT_FCNTL_GET_FAILED, flags);
        return;
    }
    const int result = fcntl(fd, F_SETFL, flags | kNonBlockFlag);
    if (result < 0) {
        TARNEK_SERVICE_LOG("set_nonblock", TARNEK_TEXT_FCNTL_SET_FAILED, result);
    }
}

void fill_min_payload_size(ServiceState &state)
{
    for (std::size_t process_no = 0; process_no < kProcessCount; ++process_no) {
        state.min_payload_size[process_no] = min_payload_size_of(static_cast<uint8_t>(process_no));
    }
}

// Binds the socket to the netlink address whose port is the process id; returns bind's result.
int bind_to_process_port(int sock_fd)
{
    sockaddr_nl address;
    TARNEK_SERVICE_CLEAR("tarnek_daemon_init", address);
    address.nl_family = TARNEK_IPP_SOCKET_DOMAIN;
    address.nl_pid = static_cast<uint32_t>(getpid());
    return bind(sock_fd, reinterpret_cast<const sockaddr *>(&address), kNetlinkAddressLength);
}

// Allocates one message buffer whose netlink header carries the full buffer length and the given port,
// and points the scatter element and the message descriptor at it. Returns 1 when allocation fails.
int init_msg_buffer(const char *step, uint8_t *&buffer, iovec &iov, msghdr &msg, uint32_t port)
{
    buffer = static_cast<uint8_t *>(std::malloc(protocol::NL_MSG_BUF_SIZE));
    if (buffer == nullptr) {
        TARNEK_SERVICE_LOG(step, TARNEK_TEXT_ALLOCATION_FAILED);
        return 1;
    }
    const int error = platform::memset_s(buffer, protocol::NL_MSG_BUF_SIZE, 0, protocol::NL_MSG_BUF_SIZE);
    if (error != 0) {
        TARNEK_SERVICE_LOG_MEMSET_ERROR(step, error);
    }
    tarnek_put_le32(buffer, TARNEK_NLMSG_LEN_OFFSET, protocol::NL_MSG_BUF_SIZE);
    tarnek_put_le32(buffer, TARNEK_NLMSG_PID_OFFSET, port);
    tarnek_put_le16(buffer, TARNEK_NLMSG_FLAGS_OFFSET, 0);
    TARNEK_SERVICE_CLEAR(step, iov);
    iov.iov_base = buffer;
    iov.iov_len = tarnek_get_le32(buffer, TARNEK_NLMSG_LEN_OFFSET);
    TARNEK_SERVICE_CLEAR(step, msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    return 0;
}

int init_msg_rcv(ServiceState &state)
{
    return init_msg_buffer("init_msg_rcv", state.nlh_msg_rcv, state.iov_rcv, state.msg_rcv, 0);
}

int init_msg_snd(ServiceState &state)
{
    return init_msg_buffer("init_msg_snd", state.nlh_msg_snd, state.iov_snd, state.msg_snd,
                           static_cast<uint32_t>(getpid()));
}

int init_pipe(ServiceState &state)
{
    int rc = pipe(state.pipe_fd);
    if (rc == 0) {
        state.pipe_fd[0] = off_descriptor_zero("tarnek_daemon_init", state.pipe_fd[0]);
        state.pipe_fd[1] = off_descriptor_zero("tarnek_daemon_init", state.pipe_fd[1]);
        rc = state.pipe_fd[0] < 0 || state.pipe_fd[1] < 0 ? -1 : 0;
    }
    if (rc < 0) {
        TARNEK_SERVICE_LOG("tarnek_daemon_init", TARNEK_TEXT_PIPE_FAILED, rc);
        return rc;
    }
    set_nonblock(state.pipe_fd[0]);
    set_nonblock(state.pipe_fd[1]);
    return 0;
}

// Closes a descriptor that is open (1 or above), logging first with the caller's line, and marks it
// closed.
void close_descriptor(int &fd, const char *message, int line)
{
    if (fd >= 1) {
        TARNEK_SERVICE_LOG_AT("tarnek_daemon_deinit", line, "%s", message);
        close(fd);
        fd = -1;
    }
}

// Frees a buffer that is set, then logs with the caller's line.
void free_buffer(uint8_t *&buffer, const char *message, int line)
{
    if (buffer != nullptr) {
        std::free(buffer);
        buffer = nullptr;
        TARNEK_SERVICE_LOG_AT("tarnek_daemon_deinit", line, "%s", message);
    }
}

// Whether a failed initialisation left anything set up that a deinit would release.
bool holds_resources(const ServiceState &state)
{
    return state.sock_fd >= 1 || state.pipe_fd[0] >= 1 || state.pipe_fd[1] >= 1 || state.nlh_msg_rcv != nullptr ||
           state.nlh_msg_snd != nullptr || state.thread_started;
}

int open_socket()
{
    const int fd = socket(TARNEK_IPP_SOCKET_DOMAIN, TARNEK_IPP_SOCKET_TYPE, protocol::IPP_NETLINK_PROTO);
    return fd < 0 ? fd : off_descriptor_zero("tarnek_daemon_init", fd);
}

// Wakes and joins the service thread if one was started, then closes and frees whatever is set up.
void release_service(ServiceState &state)
{
    if (state.pipe_fd[1] >= 1) {
        static const char kExitMessage[] = "exit";
        if (write(state.pipe_fd[1], kExitMessage, sizeof kExitMessage) < 0) {
            TARNEK_SERVICE_LOG("tarnek_daemon_deinit", TARNEK_TEXT_PIPE_WRITE_FAILED);
        }
    }
    if (state.thread_started) {
        pthread_join(state.daemon_thread, nullptr);
        state.thread_started = false;
    }
    close_descriptor(state.pipe_fd[0], TARNEK_TEXT_CLOSE_PIPE_READ, __LINE__);
    close_descriptor(state.pipe_fd[1], TARNEK_TEXT_CLOSE_PIPE_WRITE, __LINE__);
    close_descriptor(state.sock_fd, TARNEK_TEXT_CLOSE_SOCKET, __LINE__);
    free_buffer(state.nlh_msg_rcv, TARNEK_TEXT_FREE_RCV, __LINE__);
    free_buffer(state.nlh_msg_snd, TARNEK_TEXT_FREE_SND, __LINE__);
}

}  // namespace

}  // namespace tarnek::service

using namespace tarnek::service;

int tarnek_daemon_init(void)
{
    const std::lock_guard<std::mutex> host_call(g_host_calls);
    ServiceState &state = service_state();
    // A second initialisation would take the socket, the pipe and the buffers from under the running
    // service; the host has to deinit first.
    if (state.inited == 1) {
        TARNEK_SERVICE_LOG("tarnek_daemon_init", TARNEK_TEXT_ALREADY_INITED);
        return -1;
    }
    // A host that retries after a failed initialisation without deinit gets what it left released.
    if (holds_resources(state)) {
        TARNEK_SERVICE_LOG("tarnek_daemon_init", TARNEK_TEXT_RELEASE_LEFTOVERS);
        release_service(state);
    }
    fill_min_payload_size(state);
    state.sock_fd = open_socket();
    if (state.sock_fd < 0) {
        TARNEK_SERVICE_LOG("tarnek_daemon_init", TARNEK_TEXT_SOCKET_FAILED, tarnek::protocol::IPP_NETLINK_PROTO);
        return -1;
    }
    TARNEK_SERVICE_LOG("tarnek_daemon_init", TARNEK_TEXT_SOCKET_OPEN, tarnek::protocol::IPP_NETLINK_PROTO);
    set_nonblock(state.sock_fd);
    const int bound = bind_to_process_port(state.sock_fd);
    if (bound < 0) {
        TARNEK_SERVICE_LOG("tarnek_daemon_init", TARNEK_TEXT_BIND_FAILED, tarnek::protocol::IPP_NETLINK_PROTO);
        close(state.sock_fd);
        state.sock_fd = -1;
        return bound;
    }
    if (init_msg_rcv(state) != 0 || init_msg_snd(state) != 0) {
        return 1;
    }
    const int piped = init_pipe(state);
    if (piped < 0) {
        return piped;
    }
    const int pinged = send_ping();
    if (pinged < 0) {
        TARNEK_SERVICE_LOG("tarnek_daemon_init", TARNEK_TEXT_PING_FAILED);
        return pinged;
    }
    state.inited = 1;
    state.running.store(1);
    TARNEK_SERVICE_LOG("tarnek_daemon_init", TARNEK_TEXT_INIT_SUCCESS);
    return 0;
}

void tarnek_daemon_run(void)
{
    const std::lock_guard<std::mutex> host_call(g_host_calls);
    ServiceState &state = service_state();
    if (state.inited != 1) {
        TARNEK_SERVICE_LOG("tarnek_daemon_run", TARNEK_TEXT_NOT_INITED);
        return;
    }
    // Two threads on one socket would lose or double replies; the thread started first stays the one.
    if (state.thread_started) {
        TARNEK_SERVICE_LOG("tarnek_daemon_run", TARNEK_TEXT_THREAD_ALREADY_STARTED);
        return;
    }
    if (pthread_create(&state.daemon_thread, nullptr, &tarnek_daemon_run_internal, nullptr) != 0) {
        TARNEK_SERVICE_LOG("tarnek_daemon_run", TARNEK_TEXT_THREAD_FAILED);
        return;
    }
    state.thread_started = true;
    TARNEK_SERVICE_LOG("tarnek_daemon_run", TARNEK_TEXT_THREAD_CREATED);
}

int tarnek_daemon_deinit(void)
{
    const std::lock_guard<std::mutex> host_call(g_host_calls);
    ServiceState &state = service_state();
    state.running.store(0);
    // A stopped service is no longer initialised: tarnek_daemon_run now needs a new initialisation.
    state.inited = 0;
    TARNEK_SERVICE_LOG("tarnek_daemon_deinit", TARNEK_TEXT_DEINIT, 0);
    release_service(state);
    return 0;
}
