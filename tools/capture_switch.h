// Records the datagrams of a run through the kernel double as a netlink capture, for as long as it lives.
#ifndef TARNEK_TOOLS_CAPTURE_SWITCH_H
#define TARNEK_TOOLS_CAPTURE_SWITCH_H

#include <string>

namespace tarnek::tool {

class CaptureSwitch {
public:
    // An empty path records nothing; a file that cannot be written throws ToolError.
    explicit CaptureSwitch(const std::string &path);
    ~CaptureSwitch();
    CaptureSwitch(const CaptureSwitch &) = delete;
    CaptureSwitch &operator=(const CaptureSwitch &) = delete;

private:
    bool running_ = false;
};

}  // namespace tarnek::tool

#endif
