// The reply that the service owes a datagram, worked out from the documented protocol (docs/protocol.md)
// with direct calls of the processing functions on a cleared output area.
#ifndef TARNEK_TESTS_SERVICE_REFERENCE_REPLY_H
#define TARNEK_TESTS_SERVICE_REFERENCE_REPLY_H

#include <cstdint>
#include <optional>
#include <vector>

namespace tarnek::service_test {

// The bytes of the one reply to a datagram from the kernel, or nothing for a netlink control message
// (types 1 to 4), which gets none. service_port is the netlink port that every reply carries.
std::optional<std::vector<uint8_t>> reference_reply(const std::vector<uint8_t> &datagram, uint32_t service_port);

}  // namespace tarnek::service_test

#endif
