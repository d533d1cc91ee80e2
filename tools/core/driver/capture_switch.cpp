// The tool's side of the kernel double's capture switch.
#include "tools/core/driver/capture_switch.h"

#include "tools/core/common/tool_error.h"

#ifdef TARNEK_HAVE_KERNEL_DOUBLE
#include "capture.h"
#endif

namespace tarnek::tool {

CaptureSwitch::CaptureSwitch(const std::string &path)
{
    if (path.empty()) {
        return;
    }
#ifdef TARNEK_HAVE_KERNEL_DOUBLE
    out_ = std::make_unique<OutputFile>(path);
    OutputFile *out = out_.get();
    std::string *error = &error_;
    // Called under the double's lock, from whichever thread passes a datagram: a failure is kept for
    // stop(), and the double writes nothing more.
    running_ = kernel_double::start_capture([out, error](const uint8_t *data, size_t size) {
        try {
            out->write(std::string_view(reinterpret_cast<const char *>(data), size));
            return true;
        } catch (const ToolError &e) {
            *error = e.what();
            return false;
        }
    });
    if (!running_) {
        throw ToolError(error_);
    }
#else
    throw ToolError("this tarnek was built without the kernel double (kernel_double/), so it writes no captures");
#endif
}

CaptureSwitch::~CaptureSwitch()
{
#ifdef TARNEK_HAVE_KERNEL_DOUBLE
    if (running_) {
        kernel_double::stop_capture();
    }
#endif
}

OutputFile *CaptureSwitch::stop()
{
#ifdef TARNEK_HAVE_KERNEL_DOUBLE
    if (running_) {
        kernel_double::stop_capture();
        running_ = false;
    }
#endif
    if (!error_.empty()) {
        throw ToolError(error_);
    }
    return out_.get();
}

void CaptureSwitch::finish()
{
    if (OutputFile *out = stop()) {
        out->commit();
    }
}

}  // namespace tarnek::tool
