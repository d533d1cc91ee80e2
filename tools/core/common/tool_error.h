// The tool's error types: a message for the user, printed once as one line, and the exit status it gives.
#ifndef TARNEK_TOOLS_CORE_COMMON_TOOL_ERROR_H
#define TARNEK_TOOLS_CORE_COMMON_TOOL_ERROR_H

#include <stdexcept>
#include <string>

namespace tarnek::tool {

// Exit statuses: 0 success, 1 bad input or a failed processing, 2 a wrong command line.
constexpr int kExitOk = 0;
constexpr int kExitInputError = 1;
constexpr int kExitUsageError = 2;

// Bad input (a file, a record, a value inside it) or a processing that failed: exit status 1, unless the
// command gives such errors another status (replay answers 1 for a differing reply, so its input errors are 2).
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string &message, int status = kExitInputError)
        : std::runtime_error(message), status_(status)
    {
    }
    int status() const { return status_; }

private:
    int status_;
};

// A command line that cannot be run as given (a missing argument, a value out of its range): exit status 2.
class UsageError : public ToolError {
public:
    explicit UsageError(const std::string &message) : ToolError(message, kExitUsageError) {}
};

// A command that ran to its end and gives its answer by the exit status too, having printed everything
// it has to say: no error line follows (replay: 1 when a reply differs).
class ExitStatus {
public:
    explicit ExitStatus(int status) : status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

}  // namespace tarnek::tool

#endif
