// What the tests of captures and of replay build their inputs with: classic pcap files written record by
// record as another program might write them, nlmon frames, small datagrams, and files to read them from.
#ifndef TARNEK_TESTS_TOOLS_CORE_CAPTURE_CAPTURE_FILES_H
#define TARNEK_TESTS_TOOLS_CORE_CAPTURE_CAPTURE_FILES_H

#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tools/core/wire/datagram_layout.h"
#include "tools/core/wire/record_layout.h"

namespace tarnek::tool::testing {

inline void put32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

inline void put16(Bytes &b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// A classic pcap file built record by record, as another program might write it.
struct Pcap {
    Bytes bytes;
    explicit Pcap(uint32_t link_type = 253, uint32_t snap_length = 262144, uint32_t magic = 0xA1B2C3D4u)
    {
        put32(bytes, magic);
        put16(bytes, 2);
        put16(bytes, 4);
        put32(bytes, 0);
        put32(bytes, 0);
        put32(bytes, snap_length);
        put32(bytes, link_type);
    }
    Pcap &record(const Bytes &frame, uint32_t wire_length, uint32_t seconds = 1, uint32_t fraction = 0)
    {
        put32(bytes, seconds);
        put32(bytes, fraction);
        put32(bytes, static_cast<uint32_t>(frame.size()));
        put32(bytes, wire_length);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
        return *this;
    }
    Pcap &frame(const Bytes &frame) { return record(frame, static_cast<uint32_t>(frame.size())); }
};

// The cooked header of an nlmon frame, then the datagram.
inline Bytes nlmon_frame(uint16_t packet_type, uint16_t protocol, const Bytes &datagram, uint16_t address_type = 824)
{
    Bytes f = {static_cast<uint8_t>(packet_type >> 8), static_cast<uint8_t>(packet_type),
               static_cast<uint8_t>(address_type >> 8), static_cast<uint8_t>(address_type)};
    f.resize(14, 0);
    f.push_back(static_cast<uint8_t>(protocol >> 8));
    f.push_back(static_cast<uint8_t>(protocol));
    f.insert(f.end(), datagram.begin(), datagram.end());
    return f;
}

// A request or reply frame with the given opaque_1 and process number.
inline Bytes datagram(uint8_t process_no, uint32_t opaque_1, bool reply, uint16_t status = 0)
{
    Bytes d(reply ? 32 : 48, 0);
    store_scalar(Kind::U32, d.data(), reply ? 4112 : static_cast<int64_t>(d.size()));
    d[17] = process_no;
    store_scalar(Kind::U16, d.data() + 18, status);
    store_scalar(Kind::U32, d.data() + 20, opaque_1);
    store_scalar(Kind::U32, d.data() + 24, 16);
    return d;
}


inline std::string capture_temp_path(const std::string &name)
{
    return ::testing::TempDir() + "/tarnek_capture_" + std::to_string(getpid()) + "_" + name;
}

inline void write_file(const std::string &path, const Bytes &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}


// A datagram with its opaque_1 set, to pair it with one reply only.
inline Bytes with_opaque(Bytes d, uint32_t opaque_1)
{
    store_scalar(Kind::U32, d.data() + 20, opaque_1);
    return d;
}

}  // namespace tarnek::tool::testing

#endif
