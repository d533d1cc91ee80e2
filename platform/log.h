// The platform log: one record per call with a level, a tag and the formatted text.
#ifndef TARNEK_PLATFORM_LOG_H
#define TARNEK_PLATFORM_LOG_H

#include <cstddef>

namespace tarnek::platform {

// Levels as the device log numbers them.
enum class LogLevel : int {
    kDebug = 3,
    kInfo = 4,
    kWarn = 5,
    kError = 6,
    kFatal = 7,
};

// Constants that every record of this library carries on the device log.
inline constexpr int kLogTypeCore = 3;
inline constexpr unsigned kLogDomain = 0xD002BA0u;

// Longest text of one record; longer texts are cut.
inline constexpr std::size_t kLogTextMax = 512;

void log_print(LogLevel level, const char *tag, const char *format, ...) __attribute__((format(printf, 3, 4)));

// Receives every record before the backend writes it; tests install one to read records back.
using LogSink = void (*)(LogLevel level, const char *tag, const char *text, void *context);
void log_set_sink(LogSink sink, void *context);

// Writes one finished record to the backend chosen at build time.
void log_backend_write(LogLevel level, const char *tag, const char *text);

}  // namespace tarnek::platform

#endif
