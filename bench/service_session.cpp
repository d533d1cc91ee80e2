// One initialised service over the kernel double, and the kernel side's round trip of a request.
#include "bench/service_session.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "fuzz/fixtures.h"
#include "kernel_double.h"
#include "tarnek/tarnek_driver.h"
#include "tarnek/tarnek_protocol.h"

namespace tarnek::bench {

namespace kd = tarnek::kernel_double;
namespace fx = tarnek::fixtures;

// Drives the one shared KernelDouble instance, so sessions must not overlap. The double is
// installed before tarnek_daemon_init, and the datagram that init sends is received here, or the
// first round_trip would take it for its reply. Requests go out on the kernel end, and replies
// land in reply_, where last_status reads them. round_trip and replay block, so a thread must
// already be serving the library end.
ServiceSession::ServiceSession() : reply_(2 * kd::kMessageBufferSize)
{
    kd::KernelDouble &k = kd::KernelDouble::instance();
    k.install();
    ok_ = tarnek_daemon_init() == 0 && k.receive(10000).has_value();
}

ServiceSession::~ServiceSession()
{
    // Runs after a failed init too, and before the double is uninstalled.
    tarnek_daemon_deinit();
    kd::KernelDouble::instance().uninstall();
}

int ServiceSession::library_fd() const { return kd::KernelDouble::instance().library_fd(); }

long ServiceSession::round_trip(const std::vector<uint8_t> &request)
{
    const int fd = kd::KernelDouble::instance().kernel_fd();
    // Takes the next datagram as the answer without matching it to the request, so no earlier
    // reply may still be waiting.
    if (send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
        return -1;
    }
    ssize_t n;
    do {
        n = recv(fd, reply_.data(), reply_.size(), 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool ServiceSession::send_only(const std::vector<uint8_t> &datagram)
{
    const int fd = kd::KernelDouble::instance().kernel_fd();
    return send(fd, datagram.data(), datagram.size(), 0) == static_cast<ssize_t>(datagram.size());
}

int ServiceSession::take_waiting_replies()
{
    const int fd = kd::KernelDouble::instance().kernel_fd();
    int count = 0;
    // Each reply overwrites the one before, so last_status then describes the last one taken.
    while (recv(fd, reply_.data(), reply_.size(), MSG_DONTWAIT) >= 0) {
        ++count;
    }
    return count;
}

namespace {

// The opaque_2 field, which the service copies from each request into its reply.
constexpr std::size_t kTagAt = TARNEK_IPP_OPAQUE_2_OFFSET;
constexpr std::size_t kTagEnd = kTagAt + 4;

}  // namespace

int ServiceSession::replay(const std::vector<uint8_t> &datagram)
{
    // The known request carries an opaque_2 that no replayed datagram is allowed to carry.
    static const std::vector<uint8_t> sentinel = [] {
        // Only the tag differs from the ordinary request, so the service answers it as usual and
        // the tag marks that reply.
        std::vector<uint8_t> d = fx::ambient_dmax_request();
        d[kTagAt] = 0x5E;
        d[kTagAt + 1] = 0x47;
        d[kTagAt + 2] = 0x1E;
        d[kTagAt + 3] = 0x5E;
        return d;
    }();
    // Such a datagram is not sent, as its reply would pass for the sentinel's. Shorter datagrams
    // have no complete tag to compare.
    if (datagram.size() >= kTagEnd &&
        std::equal(datagram.begin() + kTagAt, datagram.begin() + kTagEnd, sentinel.begin() + kTagAt)) {
        return 0;
    }
    // The sentinel goes second, so its reply closes the count: a datagram that gets no answer
    // yields 0 instead of an endless wait. This relies on replies arriving in request order.
    if (!send_only(datagram) || !send_only(sentinel)) {
        return -1;
    }
    const int fd = kd::KernelDouble::instance().kernel_fd();
    int replies = 0;
    for (;;) {
        const ssize_t n = recv(fd, reply_.data(), reply_.size(), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        // The length check matters because a short reply leaves older bytes in reply_, possibly an
        // earlier sentinel's tag.
        if (n >= static_cast<ssize_t>(kTagEnd) &&
            std::equal(reply_.begin() + kTagAt, reply_.begin() + kTagEnd, sentinel.begin() + kTagAt)) {
            return replies;
        }
        ++replies;
    }
}

uint16_t ServiceSession::last_status() const
{
    // Low byte first: bytes 0x02, 0x01 give 0x0102. Before any reply the zeroed buffer reads as
    // status 0.
    return static_cast<uint16_t>(reply_[TARNEK_IPP_STATUS_OFFSET] | (reply_[TARNEK_IPP_STATUS_OFFSET + 1] << 8));
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> realistic_requests()
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    // The order is relied on by index: generation 3 with compensation lands at 3, the benchmark's
    // goal request.
    for (uint8_t gen : {uint8_t{2}, uint8_t{3}, uint8_t{4}}) {
        for (bool xtalk : {false, true}) {
            out.emplace_back(std::string("process 1, generation ") + char('0' + gen) + (xtalk ? ", compensation" : ""),
                             fx::histogram_request(gen, xtalk));
        }
    }
    out.emplace_back("process 2, calibration", fx::calibration_request());
    out.emplace_back("process 3, ambient DMAX", fx::ambient_dmax_request());
    out.emplace_back("process 4, dual reflectance", fx::dual_reflectance_request());
    return out;
}

}  // namespace tarnek::bench
