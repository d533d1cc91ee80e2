// A service session over the kernel double: the service's start and stop, and the kernel side's sends
// and receives of its requests and replies, on either transport.
#include "service_session.h"

#include <algorithm>

namespace tarnek::kernel_double {

ServiceSession::ServiceSession(ServiceCalls calls) : ServiceSession(calls, transport_from_environment()) {}

ServiceSession::ServiceSession(ServiceCalls calls, Transport transport)
    : calls_(calls), reply_(2 * protocol::NL_MSG_BUF_SIZE)
{
    kernel().install(transport);
}

ServiceSession::~ServiceSession()
{
    calls_.deinit();
    kernel().uninstall();
}

bool ServiceSession::init()
{
    if (calls_.init() != 0) {
        return false;
    }
    auto ping = kernel().receive(kWaitMs);
    if (!ping) {
        return false;
    }
    ping_ = std::move(*ping);
    return true;
}

void ServiceSession::run() { calls_.run(); }

bool ServiceSession::start()
{
    if (!init()) {
        return false;
    }
    run();
    return true;
}

std::optional<Reply> ServiceSession::next_reply(int timeout_ms)
{
    auto bytes = kernel().receive(timeout_ms);
    if (!bytes) {
        return std::nullopt;
    }
    return Reply(std::move(*bytes));
}

std::optional<Reply> ServiceSession::exchange(const std::vector<uint8_t> &request, int timeout_ms)
{
    if (!kernel().send(request)) {
        return std::nullopt;
    }
    return next_reply(timeout_ms);
}

std::optional<Reply> ServiceSession::exchange(const RequestFrame &request, int timeout_ms)
{
    return exchange(request.bytes(), timeout_ms);
}

long ServiceSession::round_trip(const std::vector<uint8_t> &request)
{
    if (!kernel().send(request)) {
        return -1;
    }
    return kernel().receive_into(reply_.data(), reply_.size(), -1);
}

uint16_t ServiceSession::last_status() const { return tarnek_get_le16(reply_.data(), TARNEK_IPP_STATUS_OFFSET); }

bool ServiceSession::send_only(const std::vector<uint8_t> &datagram) { return kernel().send(datagram); }

int ServiceSession::take_waiting_replies()
{
    int count = 0;
    while (kernel().receive_into(reply_.data(), reply_.size(), 0) >= 0) {
        ++count;
    }
    return count;
}

namespace {

// The opaque_2 field, which the service copies from each request into its reply.
constexpr std::size_t kTagAt = TARNEK_IPP_OPAQUE_2_OFFSET;
constexpr std::size_t kTagEnd = kTagAt + 4;

bool carries_tag_of(const uint8_t *datagram, std::size_t size, const std::vector<uint8_t> &marker)
{
    return size >= kTagEnd && marker.size() >= kTagEnd &&
           std::equal(datagram + kTagAt, datagram + kTagEnd, marker.begin() + kTagAt);
}

}  // namespace

int ServiceSession::replies_before_marker(const std::vector<uint8_t> &datagram, const std::vector<uint8_t> &marker)
{
    if (carries_tag_of(datagram.data(), datagram.size(), marker) || !send_only(datagram) || !send_only(marker)) {
        return -1;
    }
    int replies = 0;
    for (;;) {
        const long n = kernel().receive_into(reply_.data(), reply_.size(), kWaitMs);
        if (n < 0) {
            return -1;
        }
        if (carries_tag_of(reply_.data(), static_cast<std::size_t>(n), marker)) {
            return replies;
        }
        ++replies;
    }
}

}  // namespace tarnek::kernel_double
