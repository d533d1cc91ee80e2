// Formatting of log records and the test sink; the backend that writes them is chosen at build time.
#include "platform/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace tarnek::platform {

namespace {

struct SinkSlot {
    std::atomic<LogSink> sink{nullptr};
    std::atomic<void *> context{nullptr};
};

SinkSlot &sink_slot()
{
    static SinkSlot slot;
    return slot;
}

}  // namespace

void log_set_sink(LogSink sink, void *context)
{
    sink_slot().context.store(context);
    sink_slot().sink.store(sink);
}

void log_print(LogLevel level, const char *tag, const char *format, ...)
{
    char text[kLogTextMax];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (written < 0) {
        text[0] = '\0';
    }
    const LogSink sink = sink_slot().sink.load();
    if (sink != nullptr) {
        sink(level, tag, text, sink_slot().context.load());
    }
    log_backend_write(level, tag, text);
}

}  // namespace tarnek::platform
