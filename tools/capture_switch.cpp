// The tool's side of the kernel double's capture switch.
#include "capture_switch.h"

#include "tool_error.h"

#ifdef TARNEK_HAVE_KERNEL_DOUBLE
#include "capture.h"
#endif

namespace tarnek::tool {

// Ties a capture's lifetime to an object: the constructor starts it or throws, and the destructor
// stops it only if running_ says it really started.
CaptureSwitch::CaptureSwitch(const std::string &path)
{
    if (path.empty()) {
        return;
    }
#ifdef TARNEK_HAVE_KERNEL_DOUBLE
    std::string error;
    if (!kernel_double::start_capture(path, &error)) {
        throw ToolError(error);
    }
    running_ = true;
#else
    throw ToolError("this tarnek was built without the kernel double (kernel_double/), so it writes no captures");
#endif
}

CaptureSwitch::~CaptureSwitch()
{
#ifdef TARNEK_HAVE_KERNEL_DOUBLE
    // Still false after an empty path, so a switch that records nothing stops nothing.
    if (running_) {
        kernel_double::stop_capture();
    }
#endif
}

}  // namespace tarnek::tool
