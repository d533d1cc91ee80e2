// Bounds-checked fill and copy: refuse null pointers, counts above the destination and overlapping ranges.
#include "platform/secure_memory.h"

#include <cstdint>
#include <cstring>

namespace tarnek::platform {

namespace {

// Both operations finish their checks before touching memory and return at the first failure, so a
// null pointer is reported ahead of an oversized count, and that ahead of an overlap.
bool ranges_overlap(const void *a, const void *b, std::size_t count)
{
    const auto pa = reinterpret_cast<std::uintptr_t>(a);
    const auto pb = reinterpret_cast<std::uintptr_t>(b);
    // Subtracting the lower address from the higher keeps the unsigned distance from wrapping;
    // starts 8 bytes apart overlap for a count of 9 but not for 8.
    return pa < pb ? pb - pa < count : pa - pb < count;
}

}  // namespace

int memset_s(void *dest, std::size_t dest_size, int value, std::size_t count)
{
    if (dest == nullptr) {
        return kSecureNullPointer;
    }
    if (count > dest_size) {
        return kSecureCountTooLarge;
    }
    std::memset(dest, value, count);
    return kSecureOk;
}

int memcpy_s(void *dest, std::size_t dest_size, const void *src, std::size_t count)
{
    if (dest == nullptr || src == nullptr) {
        return kSecureNullPointer;
    }
    if (count > dest_size) {
        return kSecureCountTooLarge;
    }
    if (count != 0 && ranges_overlap(dest, src, count)) {
        return kSecureOverlap;
    }
    std::memcpy(dest, src, count);
    return kSecureOk;
}

}  // namespace tarnek::platform
