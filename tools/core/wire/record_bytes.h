// Records to bytes and back, for records kept as byte strings in requests and results.
#ifndef TARNEK_TOOLS_CORE_WIRE_RECORD_BYTES_H
#define TARNEK_TOOLS_CORE_WIRE_RECORD_BYTES_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tarnek::tool {

template <typename T>
std::vector<uint8_t> bytes_of(const T &record)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&record);
    return std::vector<uint8_t>(p, p + sizeof record);
}

// A properly aligned record from its bytes; missing bytes are zero.
template <typename T>
T record_of(const std::vector<uint8_t> &bytes)
{
    T record;
    std::memset(static_cast<void *>(&record), 0, sizeof record);
    std::memcpy(static_cast<void *>(&record), bytes.data(), std::min(bytes.size(), sizeof record));
    return record;
}

}  // namespace tarnek::tool

#endif
