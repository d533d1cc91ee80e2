// Fuzz target: the message handling of the running service, through tarnek_driver.so and the kernel
// double. Each input is one datagram, sent twice, each time after a full-size filler datagram with a
// different byte pattern, and followed by a sentinel. The service must answer each copy with at most one
// reply, both replies must be identical (a reply that depends on the filler means a read past the end
// of the datagram), and it must go on answering (the sentinel's reply arrives).
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "kernel_double.h"
#include "tarnek/tarnek_driver.h"
#include "tarnek/tarnek_protocol.h"

namespace kd = tarnek::kernel_double;

namespace {

// Longer than the buffer, so that truncated datagrams are tried too.
constexpr size_t kMaxDatagram = 2 * tarnek::protocol::NL_MSG_BUF_SIZE;
constexpr uint32_t kFillerTag = 0xF111E500u;

enum Marker : uint32_t { kFillerZeros = 1, kFillerOnes = 2, kSentinel = 3 };

// A full-size ambient-DMAX request whose records and every byte after them are the pattern: the DMAX
// accepts any record bytes and always succeeds, so the reply is a 48-byte ok reply that logs nothing.
// Its opaque_1 names the marker.
std::vector<uint8_t> marker_datagram(Marker marker, uint8_t pattern)
{
    std::vector<uint8_t> d(tarnek::protocol::NL_MSG_BUF_SIZE, pattern);
    const uint32_t opaque_1 = kFillerTag | marker;
    tarnek_put_le32(d.data(), TARNEK_NLMSG_LEN_OFFSET, tarnek::protocol::NL_MSG_BUF_SIZE);
    d[TARNEK_IPP_OPAQUE_0_OFFSET] = static_cast<uint8_t>(marker);
    d[TARNEK_IPP_PROCESS_NO_OFFSET] = tarnek::protocol::IPP_PROC_AMBIENT_DMAX;
    tarnek_put_le32(d.data(), TARNEK_IPP_OPAQUE_1_OFFSET, opaque_1);
    tarnek_put_le32(d.data(), TARNEK_IPP_PAYLOAD_SIZE_OFFSET,
                    tarnek::protocol::NL_MSG_BUF_SIZE - TARNEK_NLMSG_HEADER_SIZE);
    tarnek_put_le32(d.data(), TARNEK_IPP_OPAQUE_2_OFFSET, opaque_1);
    // Slot 0: reflectance 17; slots 1 to 3: calibration, configuration and histogram after the table.
    const uint64_t slots[4] = {17, 32, 48, 80};
    for (size_t slot = 0; slot < 4; ++slot) {
        tarnek_put_le64(d.data(), TARNEK_IPP_SLOT_OFFSET(slot), slots[slot]);
    }
    return d;
}

uint32_t opaque_1_of(const uint8_t *d, size_t n)
{
    return n >= TARNEK_IPP_OPAQUE_1_OFFSET + 4 ? tarnek_get_le32(d, TARNEK_IPP_OPAQUE_1_OFFSET) : 0;
}

bool is_marker_reply(const std::vector<uint8_t> &reply, Marker marker)
{
    return reply.size() == tarnek_ipp_datagram_length(TARNEK_IPP_REPLY_PAYLOAD_AMBIENT_DMAX) &&
           reply[TARNEK_IPP_PROCESS_NO_OFFSET] == tarnek::protocol::IPP_PROC_AMBIENT_DMAX &&
           opaque_1_of(reply.data(), reply.size()) == (kFillerTag | marker);
}

int kernel_fd() { return kd::KernelDouble::instance().kernel_fd(); }

void send_datagram(const uint8_t *data, size_t size)
{
    ssize_t n;
    do {
        n = send(kernel_fd(), data, size, 0);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(size)) {
        std::fprintf(stdout, "message fuzz: send returned %zd (errno %d)\n", n, errno);
        std::abort();
    }
}

// Blocks until the service's next datagram; a service that stops answering ends the run by time-out.
std::vector<uint8_t> next_reply()
{
    static uint8_t buffer[kMaxDatagram];
    ssize_t n;
    do {
        n = recv(kernel_fd(), buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);  // libFuzzer's time-out alarm interrupts the wait every second
    if (n < 0 || static_cast<size_t>(n) > tarnek::protocol::NL_MSG_BUF_SIZE) {
        std::fprintf(stdout, "message fuzz: receive returned %zd (errno %d)\n", n, errno);
        std::abort();
    }
    return std::vector<uint8_t>(buffer, buffer + n);
}

// The replies that arrive before the marker's own reply; the marker's reply must come.
std::vector<std::vector<uint8_t>> replies_until(Marker marker)
{
    std::vector<std::vector<uint8_t>> before;
    for (;;) {
        std::vector<uint8_t> reply = next_reply();
        if (is_marker_reply(reply, marker)) {
            return before;
        }
        before.push_back(std::move(reply));
    }
}

// Says which replies came and where the two copies' replies differ, before the run stops. Written to
// standard output: the fuzz runs close standard error, where the service logs every rejected request.
void report_difference(const std::vector<std::vector<uint8_t>> &first, const std::vector<std::vector<uint8_t>> &second)
{
    std::fprintf(stdout, "message fuzz: %zu and %zu replies to the two copies\n", first.size(), second.size());
    if (first.size() == 1 && second.size() == 1) {
        const auto &a = first[0];
        const auto &b = second[0];
        std::fprintf(stdout, "message fuzz: reply sizes %zu and %zu\n", a.size(), b.size());
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            if (a[i] != b[i]) {
                std::fprintf(stdout, "message fuzz: byte %zu: %02x vs %02x\n", i, a[i], b[i]);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kd::KernelDouble &k = kd::KernelDouble::instance();
    k.install();
    if (tarnek_daemon_init() != 0 || !k.receive(10000)) {  // the ping
        std::abort();
    }
    tarnek_daemon_run();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::vector<uint8_t> zeros = marker_datagram(kFillerZeros, 0x00);
    static const std::vector<uint8_t> ones = marker_datagram(kFillerOnes, 0xFF);
    static const std::vector<uint8_t> sentinel = marker_datagram(kSentinel, 0x5A);
    if (size == 0 || size > kMaxDatagram || (opaque_1_of(data, size) & 0xFFFFFF00u) == kFillerTag) {
        return -1;  // empty datagrams cannot be sent as such; marker look-alikes would confuse the count
    }
    send_datagram(zeros.data(), zeros.size());
    send_datagram(data, size);
    send_datagram(ones.data(), ones.size());
    send_datagram(data, size);
    send_datagram(sentinel.data(), sentinel.size());

    if (!replies_until(kFillerZeros).empty()) {
        std::abort();  // a reply without a request
    }
    const auto first = replies_until(kFillerOnes);
    const auto second = replies_until(kSentinel);
    for (std::vector<uint8_t> reply : first) {
        // The netlink port of a reply is the process id, which differs from run to run.
        for (size_t i = TARNEK_NLMSG_PID_OFFSET; i < TARNEK_NLMSG_PID_OFFSET + 4 && i < reply.size(); ++i) {
            reply[i] = 0;
        }
        tarnek::fuzz::fold(reply.data(), reply.size());
    }
    if (first.size() > 1 || first != second) {
        report_difference(first, second);
        std::abort();
    }
    return 0;
}
