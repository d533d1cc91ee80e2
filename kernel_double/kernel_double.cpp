// The KernelDouble class: switches, descriptors, and the kernel side's sends and bounded receives.
#include "kernel_double.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "capture.h"
#include "double_state.h"

namespace tarnek::kernel_double {

namespace {

// The library expects descriptor 0 to be taken (it counts 0 as not open); a run without standard
// input gets /dev/null there.
void occupy_standard_input()
{
    if (fcntl(STDIN_FILENO, F_GETFD) < 0) {
        const int fd = open("/dev/null", O_RDONLY);
        if (fd > STDIN_FILENO) {
            dup2(fd, STDIN_FILENO);
            close(fd);
        }
    }
}

void clear_switches(DoubleState &state)
{
    state.sender_port.store(0);
    state.epoll_waits.store(0);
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
}

}  // namespace

KernelDouble &KernelDouble::instance()
{
    static KernelDouble double_instance;
    return double_instance;
}

void KernelDouble::install()
{
    DoubleState &state = double_state();
    occupy_standard_input();
    clear_switches(state);
    forget_pair(state);
    state.installed.store(true);
}

void KernelDouble::uninstall()
{
    DoubleState &state = double_state();
    state.installed.store(false);
    clear_switches(state);
    forget_pair(state);
}

void KernelDouble::fail_socket_creation() { double_state().fail_socket.store(true); }
void KernelDouble::fail_bind() { double_state().fail_bind.store(true); }
void KernelDouble::fail_buffer_allocation(int k) { double_state().allocation_countdown.store(k); }
void KernelDouble::fail_pipe() { double_state().fail_pipe.store(true); }
void KernelDouble::fail_sends(int count) { double_state().send_failures.store(count); }
void KernelDouble::fail_fcntl(int k) { double_state().fcntl_countdown.store(k); }
void KernelDouble::fail_epoll_create() { double_state().fail_epoll_create.store(true); }
void KernelDouble::fail_epoll_registration(int k) { double_state().epoll_ctl_countdown.store(k); }
void KernelDouble::fail_thread_creation() { double_state().fail_thread.store(true); }
void KernelDouble::set_sender_port(uint32_t port) { double_state().sender_port.store(port); }
void KernelDouble::observe_allocations(void (*observer)(std::size_t)) { double_state().allocation_observer.store(observer); }

void KernelDouble::fail_receives(int count, int error)
{
    double_state().receive_errno.store(error);
    double_state().receive_failures.store(count);
}

int KernelDouble::kernel_fd() const { return double_state().kernel_fd.load(); }
int KernelDouble::library_fd() const { return double_state().library_fd.load(); }
int KernelDouble::wake_pipe_read_fd() const { return double_state().pipe_read_fd.load(); }
int KernelDouble::wake_pipe_write_fd() const { return double_state().pipe_write_fd.load(); }
uint32_t KernelDouble::bound_port() const { return double_state().bound_port.load(); }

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
    const ssize_t sent = ::send(fd, datagram.data(), datagram.size(), 0);
    const bool whole = sent >= 0 && static_cast<std::size_t>(sent) == datagram.size();
    if (whole) {
        capture_datagram(CaptureDirection::FromKernel, datagram.data(), datagram.size());
    }
    return whole;
}

std::optional<std::vector<uint8_t>> KernelDouble::receive(int timeout_ms) const
{
    const int fd = kernel_fd();
    if (fd < 0) {
        return std::nullopt;
    }
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) != 1 || (ready.revents & POLLIN) == 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> datagram(kMessageBufferSize * 2);
    const ssize_t received = recv(fd, datagram.data(), datagram.size(), MSG_DONTWAIT);
    if (received < 0) {
        return std::nullopt;
    }
    datagram.resize(static_cast<std::size_t>(received));
    capture_datagram(CaptureDirection::ToKernel, datagram.data(), datagram.size());
    return datagram;
}

bool KernelDouble::request_pending() const
{
    const int fd = library_fd();
    if (fd < 0) {
        return false;
    }
    uint8_t byte = 0;
    return recv(fd, &byte, sizeof byte, MSG_PEEK | MSG_DONTWAIT) >= 0;
}

unsigned KernelDouble::epoll_waits() const { return double_state().epoll_waits.load(); }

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

bool KernelDouble::wake_service() const
{
    const int fd = wake_pipe_write_fd();
    static const char kWake[] = "wake";
    return fd >= 0 && write(fd, kWake, sizeof kWake) == static_cast<ssize_t>(sizeof kWake);
}

}  // namespace tarnek::kernel_double
