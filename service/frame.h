// Little-endian reads and writes of frame fields, through memcpy so that no access is misaligned.
#ifndef TARNEK_SERVICE_FRAME_H
#define TARNEK_SERVICE_FRAME_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarnek::service {

// The host is little-endian, as the wire is, so a byte copy is the decoding.
template <typename T>
T read_field(const uint8_t *frame, std::size_t offset)
{
    T value{};
    std::memcpy(&value, frame + offset, sizeof value);
    return value;
}

template <typename T>
void write_field(uint8_t *frame, std::size_t offset, T value)
{
    std::memcpy(frame + offset, &value, sizeof value);
}

}  // namespace tarnek::service

#endif
