// Bounds-checked fill and copy with the platform's conventions: 0 on success, an error code otherwise.
#ifndef TARNEK_PLATFORM_SECURE_MEMORY_H
#define TARNEK_PLATFORM_SECURE_MEMORY_H

#include <cstddef>

namespace tarnek::platform {

// Error codes of the bounds-checked operations. On any error the destination is left untouched, so a
// caller that logs the failure and carries on sees the bytes that were there before.
enum SecureMemoryError : int {
    kSecureOk = 0,
    kSecureNullPointer = 22,  // a destination or source of null
    kSecureCountTooLarge = 34,  // count above the destination size
    kSecureOverlap = 54,  // source and destination ranges overlap
};

int memset_s(void *dest, std::size_t dest_size, int value, std::size_t count);
int memcpy_s(void *dest, std::size_t dest_size, const void *src, std::size_t count);

}  // namespace tarnek::platform

#endif
