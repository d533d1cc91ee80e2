// Logged whole-record copies of the processing steps.
#include "platform/copy_log.h"

namespace tarnek::platform {

// Because count serves as both the destination size and the copy length, the size check can't fail
// here; only null pointers or overlapping ranges reach the log.
void copy_or_log(void *dest, const void *src, std::size_t count, const char *function, int line,
                 const char *format)
{
    const int err = memcpy_s(dest, count, src, count);
    if (err != kSecureOk) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        log_print(LogLevel::kError, kProcessingLogTag, format, function, line, function, line, err);
#pragma GCC diagnostic pop
    }
}

}  // namespace tarnek::platform
