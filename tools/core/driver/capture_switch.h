// Records the datagrams of a run through the kernel double as a netlink capture, into an output of the
// tool, for as long as it lives.
#ifndef TARNEK_TOOLS_CORE_DRIVER_CAPTURE_SWITCH_H
#define TARNEK_TOOLS_CORE_DRIVER_CAPTURE_SWITCH_H

#include <memory>
#include <string>

#include "tools/core/files/output_file.h"

namespace tarnek::tool {

class CaptureSwitch {
public:
    // An empty path records nothing; the output is opened at once (ToolError when it cannot be).
    explicit CaptureSwitch(const std::string &path);
    // Stops the recording; a capture that was not finished is dropped, as any output of a failed run.
    ~CaptureSwitch();
    CaptureSwitch(const CaptureSwitch &) = delete;
    CaptureSwitch &operator=(const CaptureSwitch &) = delete;

    // Stops the recording and gives the output to be committed with the run's others (null without a
    // capture); throws ToolError when a datagram could not be written.
    OutputFile *stop();
    // Stops the recording and puts the capture in place.
    void finish();

private:
    std::unique_ptr<OutputFile> out_;
    std::string error_;  // why the first datagram that could not be written was not
    bool running_ = false;
};

}  // namespace tarnek::tool

#endif
