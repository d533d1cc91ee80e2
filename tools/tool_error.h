// The tool's error types: a message for the user, printed once as one line, and the exit status it gives.
#ifndef TARNEK_TOOLS_TOOL_ERROR_H
#define TARNEK_TOOLS_TOOL_ERROR_H

#include <stdexcept>
#include <string>

namespace tarnek::tool {

// Exit statuses: 0 success, 1 bad input or a failed processing, 2 a wrong command line.
constexpr int kExitOk = 0;
constexpr int kExitInputError = 1;
constexpr int kExitUsageError = 2;

// Bad input (a file, a record, a value inside it) or a processing that failed: exit status 1.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string &message) : std::runtime_error(message) {}
};

// A command line that cannot be run as given (a missing argument, a value out of its range): exit status 2.
class UsageError : public ToolError {
public:
    explicit UsageError(const std::string &message) : ToolError(message) {}
};

}  // namespace tarnek::tool

#endif
