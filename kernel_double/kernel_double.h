// Test double of the kernel driver: the library's netlink socket redirected to a local datagram pair,
// failure switches for the service's set-up, and builders and readers of protocol frames.
#ifndef TARNEK_KERNEL_DOUBLE_H
#define TARNEK_KERNEL_DOUBLE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tarnek/tarnek_records.h"
#include "tarnek/tarnek_protocol.h"

namespace tarnek::kernel_double {

// Frame constants of the processing protocol.
inline constexpr std::size_t kMessageBufferSize = TARNEK_NL_MSG_BUF_SIZE;
inline constexpr std::size_t kSlotTableOffset = TARNEK_IPP_SLOT_TABLE_OFFSET;
inline constexpr std::size_t kSlotSize = TARNEK_IPP_SLOT_SIZE;
inline constexpr uint32_t kNetlinkLength = TARNEK_NL_MSG_BUF_SIZE;

// Process numbers and reply statuses.
inline constexpr uint8_t kHistProcess = TARNEK_IPP_PROC_HIST_PROCESS;
inline constexpr uint8_t kXtalkCalibration = TARNEK_IPP_PROC_XTALK_CALIBRATION;
inline constexpr uint8_t kAmbientDmax = TARNEK_IPP_PROC_AMBIENT_DMAX;
inline constexpr uint8_t kDualReflectanceXtalk = TARNEK_IPP_PROC_DUAL_REFLECTANCE_XTALK;
inline constexpr uint16_t kStatusOk = TARNEK_IPP_STATUS_OK;
inline constexpr uint16_t kStatusUnknownProcess = TARNEK_IPP_STATUS_UNKNOWN_PROCESS;
inline constexpr uint16_t kStatusBadPayload = TARNEK_IPP_STATUS_BAD_PAYLOAD;
inline constexpr uint16_t kStatusProcessErrorBase = TARNEK_IPP_STATUS_PROCESS_ERROR_BASE;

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

// A request datagram under construction: netlink header, ipp_header, slot table, records. By default
// netlink length and payload_size follow the datagram's size, which is padded with zeros to the
// process's minimum payload_size; every field can be overridden to build malformed requests. Every
// setter that writes bytes (the opaque fields, slots, records) grows a datagram too short for them, also
// one cut by resize(); resize() after them cuts.
class RequestFrame {
public:
    RequestFrame(uint8_t process_no, std::size_t slot_count);

    RequestFrame &opaque(uint8_t opaque_0, uint32_t opaque_1, uint32_t opaque_2);
    // Appends a record after the current end at the given alignment and points the slot at it.
    RequestFrame &record(std::size_t slot, const void *data, std::size_t size, std::size_t align = 8);
    template <typename T>
    RequestFrame &record(std::size_t slot, const T &value, std::size_t align = 8)
    {
        return record(slot, &value, sizeof value, align);
    }
    // Places a record at the given offset from the slot table, growing the datagram as needed.
    RequestFrame &record_at(std::size_t slot, uint64_t offset, const void *data, std::size_t size);
    RequestFrame &slot_u64(std::size_t slot, uint64_t value);
    RequestFrame &slot_u16(std::size_t slot, uint16_t value);
    RequestFrame &slot_u8(std::size_t slot, uint8_t value);
    RequestFrame &payload_size(uint32_t value);
    RequestFrame &netlink_length(uint32_t value);
    // Pads the datagram with zeros to at least this many bytes.
    RequestFrame &pad_to(std::size_t datagram_size);
    // Sets the datagram length exactly, cutting or padding.
    RequestFrame &resize(std::size_t datagram_size);

    std::size_t size() const;
    std::vector<uint8_t> bytes() const;

private:
    uint8_t process_no_;
    std::vector<uint8_t> bytes_;
    std::optional<uint32_t> payload_size_;
    std::optional<uint32_t> netlink_length_;
    bool padded_ = true;
};

// Requests of the four processes with their records one after the other in slot order.
RequestFrame hist_process_request(const TARNEK_dmax_calibration_data &dmax_cal, const TARNEK_dmax_config &dmax_cfg,
                                  const TARNEK_post_process_config &config, const TARNEK_histogram_bin_data &hist,
                                  const TARNEK_xtalk_argument &xtalk);
RequestFrame xtalk_calibration_request(const TARNEK_xtalk_calibration_input &input);
RequestFrame ambient_dmax_request(uint16_t reflectance, const TARNEK_dmax_calibration_data &dmax_cal,
                                  const TARNEK_dmax_config &dmax_cfg, const TARNEK_histogram_bin_data &hist);
RequestFrame dual_reflectance_request(const TARNEK_dual_reflectance_histograms &histograms, uint16_t value,
                                      uint8_t subtract_direction);

// Read-only view of a datagram that the library sent.
class Reply {
public:
    explicit Reply(std::vector<uint8_t> bytes);

    std::size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t> &bytes() const { return bytes_; }
    uint32_t netlink_length() const { return field<uint32_t>(TARNEK_NLMSG_LEN_OFFSET); }
    uint32_t netlink_port() const { return field<uint32_t>(TARNEK_NLMSG_PID_OFFSET); }
    uint8_t opaque_0() const { return field<uint8_t>(TARNEK_IPP_OPAQUE_0_OFFSET); }
    uint8_t process_no() const { return field<uint8_t>(TARNEK_IPP_PROCESS_NO_OFFSET); }
    uint16_t status() const { return field<uint16_t>(TARNEK_IPP_STATUS_OFFSET); }
    uint32_t opaque_1() const { return field<uint32_t>(TARNEK_IPP_OPAQUE_1_OFFSET); }
    uint32_t payload_size() const { return field<uint32_t>(TARNEK_IPP_PAYLOAD_SIZE_OFFSET); }
    uint32_t opaque_2() const { return field<uint32_t>(TARNEK_IPP_OPAQUE_2_OFFSET); }

    // A field or record at a datagram offset; zeros for bytes past the end of the datagram.
    template <typename T>
    T field(std::size_t offset) const
    {
        T value{};
        copy_out(offset, &value, sizeof value);
        return value;
    }

private:
    void copy_out(std::size_t offset, void *out, std::size_t size) const;
    std::vector<uint8_t> bytes_;
};

}  // namespace tarnek::kernel_double

#endif
