// Log sink that stores records for tests to read back.
#include "support/log_capture.h"

namespace tarnek::testing {

LogCapture::LogCapture() { platform::log_set_sink(&LogCapture::sink, this); }

// Clears the sink rather than restoring an earlier one, so two captures must not overlap.
LogCapture::~LogCapture() { platform::log_set_sink(nullptr, nullptr); }

void LogCapture::sink(platform::LogLevel level, const char *tag, const char *text, void *context)
{
    auto *self = static_cast<LogCapture *>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    // The record's strings copy tag and text, so the pointers need only last for this call.
    self->records_.push_back({level, tag, text});
}

std::vector<LogRecord> LogCapture::records() const
{
    // Copied under the lock, so callers can walk the result while other threads log.
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

std::vector<std::string> LogCapture::texts() const
{
    std::vector<std::string> out;
    for (const auto &r : records()) {
        out.push_back(r.text);
    }
    return out;
}

bool LogCapture::contains(const std::string &fragment) const
{
    // An empty fragment is found as soon as one record exists.
    for (const auto &r : records()) {
        if (r.text.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace tarnek::testing
