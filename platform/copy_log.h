// Whole-record copies of the processing steps, which log a failed copy and carry on.
#ifndef TARNEK_PLATFORM_COPY_LOG_H
#define TARNEK_PLATFORM_COPY_LOG_H

#include <cstddef>

#include "platform/log.h"
#include "platform/secure_memory.h"

namespace tarnek::platform {

inline constexpr const char *kProcessingLogTag = "HDF_LOG_TAG";

// The usual text of a failed copy in the processing, and the variants some steps log instead.
inline constexpr const char *kCopyFailedFormat = "%s<%d>: [%s:%d] memcpy_s failed, err = %d\n";

// Copies count bytes (count is also the destination size); a failure is logged under the step's name
// and source line in the given format, and never changes the caller's status.
void copy_or_log(void *dest, const void *src, std::size_t count, const char *function, int line,
                 const char *format = kCopyFailedFormat);

}  // namespace tarnek::platform

// Copies a whole record onto another of the same type.
#define TARNEK_COPY_RECORD(dest, src, function) \
    ::tarnek::platform::copy_or_log((dest), (src), sizeof(*(dest)), (function), __LINE__)
#define TARNEK_COPY_RECORD_FMT(dest, src, function, format) \
    ::tarnek::platform::copy_or_log((dest), (src), sizeof(*(dest)), (function), __LINE__, (format))

#endif
