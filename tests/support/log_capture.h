// Captures the library's log records for the duration of a test.
#ifndef TARNEK_TESTS_LOG_CAPTURE_H
#define TARNEK_TESTS_LOG_CAPTURE_H

#include <mutex>
#include <string>
#include <vector>

#include "platform/log.h"

namespace tarnek::testing {

struct LogRecord {
    platform::LogLevel level;
    std::string tag;
    std::string text;
};

// Installs itself as the log sink on construction and removes itself on destruction.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<LogRecord> records() const;
    // Texts of the records, in order.
    std::vector<std::string> texts() const;
    bool contains(const std::string &fragment) const;

private:
    static void sink(platform::LogLevel level, const char *tag, const char *text, void *context);
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

}  // namespace tarnek::testing

#endif
