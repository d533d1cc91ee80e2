// The frame source of an input, by what kind of input it is.
#include "tools/core/capture/frame_source.h"

#include "tools/core/capture/capture_frames.h"
#include "tools/core/capture/input_content.h"
#include "tools/core/capture/input_kind.h"
#include "tools/core/capture/recording_frames.h"

namespace tarnek::tool {

// Recognises histogram requests and picks the reader for an input by its kind. The size is tested
// first, so a datagram shorter than the frame headers is rejected before its process number is
// read.
bool is_histogram_request(const Bytes &request)
{
    return request.size() >= TARNEK_IPP_SLOT_TABLE_OFFSET && process_no_of(request) == protocol::IPP_PROC_HIST_PROCESS;
}

bool is_histogram_request(const FrameExchange &f) { return is_histogram_request(f.request); }

std::unique_ptr<FrameSource> frames_of(InputFile &file, InputKind kind)
{
    // Both kinds hold separate datagrams that must still be paired; every other kind goes to
    // RecordingReader.
    if (kind == InputKind::Capture || kind == InputKind::DecodedCapture) {
        return std::make_unique<CaptureFrameSource>(file);
    }
    return std::make_unique<RecordingReader>(file);
}

std::unique_ptr<FrameSource> recording_or_capture_frames(InputFile &file)
{
    const InputKind kind = classify_input(file);
    // Runs before a source is built, so refused content fails with words naming what the file
    // holds.
    refuse_content(file, input_content(file, kind),
                   {Content::Capture, Content::PackedRecording, Content::Recording, Content::DecodedCapture},
                   "a recording or capture");
    return frames_of(file, kind);
}

}  // namespace tarnek::tool
