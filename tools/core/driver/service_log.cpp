// Routing the service's log lines while a command runs the service.
#include "tools/core/driver/service_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/core/common/tool_error.h"

namespace tarnek::tool {

namespace {

constexpr size_t kMaxPendingLine = 1u << 16;

// A line of the library's log: a level letter, a slash and the tag, as "I/TARNEK_DRVIER: ...".
bool is_service_line(std::string_view line)
{
    return line.size() > 2 && std::strchr("DIWEF", line[0]) != nullptr && line[1] == '/' &&
           line.find(':') != std::string_view::npos;
}

void write_all(int fd, std::string_view text)
{
    while (fd >= 0 && !text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // standard error gone: nothing else to tell it with
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

ServiceLog::ServiceLog(const std::string &destination) : to_standard_error_(destination == "-")
{
    if (!destination.empty() && !to_standard_error_) {
        file_ = std::make_unique<OutputFile>(destination);
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw ToolError(std::string("cannot route the service's log: ") + std::strerror(errno));
    }
    standard_error_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (::dup2(ends[1], STDERR_FILENO) < 0) {
        const std::string reason = std::strerror(errno);
        ::close(ends[0]);
        ::close(ends[1]);
        if (standard_error_ >= 0) {
            ::close(standard_error_);
        }
        throw ToolError("cannot route the service's log: " + reason);
    }
    ::close(ends[1]);
    pipe_ = ends[0];
    thread_ = std::thread([this] { route(); });
}

ServiceLog::~ServiceLog()
{
    stop();
    if (file_) {
        try {
            file_->commit();
        } catch (const ToolError &) {
            // The run has failed already, and its one error line says why.
        }
    }
}

void ServiceLog::stop()
{
    if (pipe_ < 0) {
        return;
    }
    // Descriptor 2 back to standard error closes the pipe's writing end: the thread reads to its end.
    if (standard_error_ >= 0) {
        ::dup2(standard_error_, STDERR_FILENO);
    } else {
        ::close(STDERR_FILENO);
    }
    thread_.join();
    ::close(pipe_);
    pipe_ = -1;
    if (standard_error_ >= 0) {
        ::close(standard_error_);
        standard_error_ = -1;
    }
}

void ServiceLog::finish()
{
    stop();
    if (!error_.empty()) {
        throw ToolError(error_);
    }
    if (file_) {
        file_->commit();
        file_.reset();
    }
}

void ServiceLog::pass(std::string_view line)
{
    if (!is_service_line(line)) {
        write_all(standard_error_, line);
    } else if (to_standard_error_) {
        write_all(standard_error_, line);
    } else if (file_ && error_.empty()) {
        try {
            file_->write(line);
        } catch (const ToolError &e) {
            error_ = e.what();
        }
    }
}

void ServiceLog::route()
{
    std::string pending;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        pending.append(chunk, static_cast<size_t>(n));
        size_t start = 0;
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            pass(std::string_view(pending).substr(start, end + 1 - start));
        }
        pending.erase(0, start);
        if (pending.size() > kMaxPendingLine) {
            pass(pending);  // no line of the library is this long: whatever it is, it goes on as it is
            pending.clear();
        }
    }
    if (!pending.empty()) {
        pass(pending);
    }
}

}  // namespace tarnek::tool
