// Where the core's warnings go: a front end's choice. The command line prints each as one line
// "tarnek: warning: TEXT" on standard error; a caller that wants none passes a sink that drops them.
#ifndef TARNEK_TOOLS_CORE_COMMON_WARNINGS_H
#define TARNEK_TOOLS_CORE_COMMON_WARNINGS_H

#include <functional>
#include <string>

namespace tarnek::tool {

using Warnings = std::function<void(const std::string &text)>;

}  // namespace tarnek::tool

#endif
