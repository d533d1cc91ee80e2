// State shared by the interposed C-library functions and the KernelDouble class.
#ifndef TARNEK_KERNEL_DOUBLE_STATE_H
#define TARNEK_KERNEL_DOUBLE_STATE_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tarnek::kernel_double {

// Constant-initialised, so that the interposed malloc can read it before any constructor has run.
// Transports, as numbered in DoubleState::transport.
inline constexpr int kTransportSocketPair = 0;
inline constexpr int kTransportNetlink = 1;

struct DoubleState {
    std::atomic<bool> installed{false};
    std::atomic<int> transport{kTransportSocketPair};
    std::atomic<int> library_fd{-1};
    std::atomic<int> kernel_fd{-1};
    std::atomic<int> pipe_read_fd{-1};
    std::atomic<int> pipe_write_fd{-1};
    std::atomic<uint32_t> bound_port{0};
    std::atomic<uint32_t> sender_port{0};
    std::atomic<unsigned> epoll_waits{0};
    // Netlink transport: the port of the kernel side's socket, the multicast group that the library's
    // socket joined (0 before the first multicast), and the overruns that its receives reported.
    std::atomic<uint32_t> kernel_port{0};
    std::atomic<int> joined_group{0};
    std::atomic<unsigned> receive_overruns{0};
    // Datagrams that reached the kernel side's socket from another socket than the library's: dropped.
    std::atomic<unsigned> foreign_datagrams{0};
    // A receive on the library's socket waits while hold_receive is set; receive_held says one waits.
    std::atomic<bool> hold_receive{false};
    std::atomic<bool> receive_held{false};
    // Datagrams the kernel side sent, and the library's receives: calls started on its socket, datagrams
    // they took, and the call that took the last one. A call started after that one means the library
    // has finished with the datagram, its reply (if any) sent.
    std::atomic<unsigned> datagrams_sent{0};
    std::atomic<unsigned> receive_calls{0};
    std::atomic<unsigned> datagrams_taken{0};
    std::atomic<unsigned> last_taking_call{0};

    std::atomic<bool> fail_socket{false};
    std::atomic<bool> fail_bind{false};
    std::atomic<bool> fail_pipe{false};
    std::atomic<bool> fail_epoll_create{false};
    std::atomic<bool> fail_thread{false};
    std::atomic<int> allocation_countdown{0};
    std::atomic<int> epoll_ctl_countdown{0};
    std::atomic<int> send_failures{0};
    std::atomic<int> receive_failures{0};
    std::atomic<int> receive_errno{0};
    std::atomic<int> fcntl_countdown{0};

    // Called with the size of every malloc, on the allocating thread; not a switch, install() keeps it.
    std::atomic<void (*)(std::size_t)> allocation_observer{nullptr};
};

DoubleState &double_state();

// Takes one use of a one-shot switch.
inline bool take_switch(std::atomic<bool> &flag) { return flag.exchange(false); }

// Takes one of count uses; true while uses were left.
inline bool take_count(std::atomic<int> &count)
{
    int left = count.load();
    while (left > 0) {
        if (count.compare_exchange_weak(left, left - 1)) {
            return true;
        }
    }
    return false;
}

// Counts down to the k-th event: true exactly for the event that reaches zero.
inline bool take_countdown(std::atomic<int> &countdown)
{
    int left = countdown.load();
    while (left > 0) {
        if (countdown.compare_exchange_weak(left, left - 1)) {
            return left == 1;
        }
    }
    return false;
}

}  // namespace tarnek::kernel_double

#endif
