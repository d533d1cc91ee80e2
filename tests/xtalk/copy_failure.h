// Expected text of a failed bounds-checked copy, with the source line read back from the logged text.
#ifndef TARNEK_TESTS_XTALK_COPY_FAILURE_H
#define TARNEK_TESTS_XTALK_COPY_FAILURE_H

#include <cstdlib>
#include <string>

#include "platform/secure_memory.h"

namespace tarnek::testing {

// The text that a copy refused for overlapping records logs under the given function name.
inline std::string overlap_copy_failure(const std::string &function, const std::string &logged)
{
    const std::string head = function + "<";
    const int line = logged.rfind(head, 0) == 0 ? std::atoi(logged.c_str() + head.size()) : -1;
    const std::string l = std::to_string(line);
    return function + "<" + l + ">: [" + function + ":" + l + "] memcpy_s failed, err = " +
           std::to_string(platform::kSecureOverlap) + "\n";
}

}  // namespace tarnek::testing

#endif
