// printf-style formatting into a std::string.
#include "tools/core/common/strprintf.h"

#include <cstdarg>
#include <cstdio>

namespace tarnek::tool {

std::string strprintf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    // The measuring pass uses up ap, so the writing pass needs a copy taken beforehand.
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    // A formatting error (negative n) gives an empty string, as an empty result does.
    std::string out(n > 0 ? static_cast<size_t>(n) : 0u, '\0');
    if (n > 0) {
        std::vsnprintf(&out[0], out.size() + 1, fmt, again);
    }
    va_end(again);
    return out;
}

}  // namespace tarnek::tool
