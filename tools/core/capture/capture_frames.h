// The report's frames from a capture, or from the lines `tarnek decode CAPTURE` writes of one.
#ifndef TARNEK_TOOLS_CORE_CAPTURE_CAPTURE_FRAMES_H
#define TARNEK_TOOLS_CORE_CAPTURE_CAPTURE_FRAMES_H

#include <cstdint>
#include <string>

#include "tools/core/capture/datagram_stream.h"
#include "tools/core/capture/frame_source.h"
#include "tools/core/capture/pairing.h"
#include "tools/core/files/input_file.h"

namespace tarnek::tool {

// Every answered exchange in capture order, read as the capture is (so the report's memory does not grow
// with it). The capture carries no scene, so the frames have no truth; each is named by its request's
// frame.
class CaptureFrameSource : public FrameSource {
public:
    // Reads an input already open, which must outlive the source.
    explicit CaptureFrameSource(InputFile &file);
    bool next(FrameExchange &frame) override;
    const std::string &name() const override { return datagrams_.name(); }
    std::string left_out() const override;
    std::string unread() const override;
    // The stream's notes (skipped frames, unpaired datagrams), as decode and process give them.
    std::string notes() const override;

private:
    DatagramStream datagrams_;
    ExchangeStream exchanges_;
    uint64_t cut_short_ = 0;
    uint64_t refused_ = 0;
};

}  // namespace tarnek::tool

#endif
