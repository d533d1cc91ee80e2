// The one error type of the tool: a message for the user, printed once, with a non-zero exit.
#ifndef TARNEK_TOOLS_TOOL_ERROR_H
#define TARNEK_TOOLS_TOOL_ERROR_H

#include <stdexcept>
#include <string>

namespace tarnek::tool {

class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string &message) : std::runtime_error(message) {}
};

}  // namespace tarnek::tool

#endif
