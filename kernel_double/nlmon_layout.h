// The layout of netlink captures as an nlmon interface records them: the link type, and the 16-byte
// cooked header in front of each netlink message. Shared by the kernel double, which writes captures,
// and the tool, which reads them.
#ifndef TARNEK_NLMON_LAYOUT_H
#define TARNEK_NLMON_LAYOUT_H

#include <cstddef>
#include <cstdint>

namespace tarnek {

// Link type of netlink captures (LINKTYPE_NETLINK).
inline constexpr uint32_t kNetlinkLinkType = 253;
// The cooked header; its multi-byte fields are big-endian u16s at these offsets, bytes 4 to 13 (the
// link-layer address length and address) are empty for netlink.
inline constexpr std::size_t kCookedHeaderSize = 16;
inline constexpr std::size_t kCookedPacketTypeOffset = 0;
inline constexpr std::size_t kCookedAddressTypeOffset = 2;
inline constexpr std::size_t kCookedProtocolOffset = 14;
inline constexpr uint16_t kNetlinkAddressType = 824;  // ARPHRD_NETLINK
inline constexpr uint16_t kPacketToUserSpace = 6;     // PACKET_USER: from the kernel, a request
inline constexpr uint16_t kPacketToKernel = 7;        // PACKET_KERNEL: the ping and every reply

}  // namespace tarnek

#endif
