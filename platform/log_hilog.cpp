// Log backend for the device: hands each finished record to the system log.
#include "platform/log.h"

// The device's system log entry, resolved at load time on the device.
extern "C" int HiLogPrint(int type, int level, unsigned int domain, const char *tag, const char *fmt, ...);

namespace tarnek::platform {

void log_backend_write(LogLevel level, const char *tag, const char *text)
{
    // The text is already formatted; it is passed as a public string so that the device log does not
    // redact it.
    HiLogPrint(kLogTypeCore, static_cast<int>(level), kLogDomain, tag, "%{public}s", text);
}

}  // namespace tarnek::platform
