// Whole-record copies of the processing steps, which log a failed copy and carry on.
#ifndef TARNEK_PLATFORM_COPY_LOG_H
#define TARNEK_PLATFORM_COPY_LOG_H

#include <cstddef>

#include "platform/log.h"
#include "platform/secure_memory.h"

namespace tarnek::platform {

// The tag and the texts of a failed copy in the processing: the usual format, and the variants that
// three copies log instead. All are the processing's original texts and keep their original spelling
// byte for byte, the runs of tab characters included: the people and tools that read device logs
// search for them as they stand. Do not tidy them. The values are the function name, the source line,
// the same two again and the copy's error code.
inline constexpr const char *kProcessingLogTag = "HDF_LOG_TAG";
inline constexpr const char *kCopyFailedFormat = "%s<%d>: [%s:%d] memcpy_s failed, err = %d\n";
// The crosstalk-monitor copy of the processing driver: six tabs before "err".
inline constexpr const char *kMonitorCopyFailedFormat = "%s<%d>: [%s:%d] memcpy_s failed,\t\t\t\t\t\terr = %d\n";
// The pulse swap of the pulse ordering: seven tabs before "failed".
inline constexpr const char *kSwapCopyFailedFormat = "%s<%d>: [%s:%d] memcpy_s\t\t\t\t\t\t\tfailed, err = %d\n";
// The raw-histogram copy of the crosstalk calibration: five tabs before "err".
inline constexpr const char *kRawHistogramCopyFailedFormat = "%s<%d>: [%s:%d] memcpy_s failed,\t\t\t\t\terr = %d\n";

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
