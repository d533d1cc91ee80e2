// Where a reader's bytes come from, in pieces: an opened input of the tool, or bytes held in memory.
#ifndef TARNEK_TOOLS_CORE_COMMON_BYTE_SOURCE_H
#define TARNEK_TOOLS_CORE_COMMON_BYTE_SOURCE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

namespace tarnek::tool {

// Fills the buffer with up to `count` bytes and returns how many, 0 at the end; a failure throws ToolError.
using ByteSource = std::function<size_t(void *buffer, size_t count)>;

// The bytes held in memory, which must outlive the source, front to back.
inline ByteSource memory_bytes(const uint8_t *bytes, size_t size)
{
    return [bytes, size, at = size_t{0}](void *buffer, size_t count) mutable {
        const size_t n = std::min(count, size - at);
        if (n > 0) {
            std::memcpy(buffer, bytes + at, n);
        }
        at += n;
        return n;
    };
}

}  // namespace tarnek::tool

#endif
