// printf-style formatting into a std::string, for the tool's text output.
#ifndef TARNEK_TOOLS_STRPRINTF_H
#define TARNEK_TOOLS_STRPRINTF_H

#include <string>

namespace tarnek::tool {

std::string strprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tarnek::tool

#endif
