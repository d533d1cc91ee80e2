// Log backend for Linux: each record is one line on standard error.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/log.h"

namespace tarnek::platform {

namespace {

char level_letter(LogLevel level)
{
    switch (level) {
        case LogLevel::kDebug: return 'D';
        case LogLevel::kInfo: return 'I';
        case LogLevel::kWarn: return 'W';
        case LogLevel::kError: return 'E';
        case LogLevel::kFatal: return 'F';
    }
    return '?';
}

}  // namespace

void log_backend_write(LogLevel level, const char *tag, const char *text)
{
    // Trailing newlines belong to some of the record texts; a record is still exactly one line, and
    // it is written with one call so that records of two threads never interleave.
    std::size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) {
        --length;
    }
    char line[kLogTextMax + 96];
    const int n = std::snprintf(line, sizeof line, "%c/%s: %.*s\n", level_letter(level), tag,
                                static_cast<int>(length), text);
    if (n > 0) {
        const std::size_t size = static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n)
                                                                           : sizeof line - 1;
        ssize_t ignored = ::write(STDERR_FILENO, line, size);
        (void)ignored;
    }
}

}  // namespace tarnek::platform
