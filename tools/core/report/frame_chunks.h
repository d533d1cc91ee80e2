// The frames' data of the report page in chunks, written as the frames stream in: each chunk's index rows
// as JSON, which the page reads as it opens, and its details deflated and in base64, which the page
// inflates only when one of the chunk's frames is opened. So a page of 300,000 frames is read in a small
// part of the time that the whole of its data would take.
#ifndef TARNEK_TOOLS_CORE_REPORT_FRAME_CHUNKS_H
#define TARNEK_TOOLS_CORE_REPORT_FRAME_CHUNKS_H

#include <cstddef>
#include <string>

#include "tools/core/capture/frame_source.h"
#include "tools/core/files/output_file.h"
#include "tools/core/report/frame_analysis.h"

namespace tarnek::tool {

class FrameChunks {
public:
    // Frames per chunk: the details a frame's opening inflates (some 400 KB).
    static constexpr size_t kFrames = 1000;

    explicit FrameChunks(OutputFile &out) : out_(out) {}
    void add(size_t index, int scene, const FrameExchange &f, const FrameAnalysis &a);
    // Writes the last chunk.
    void finish();

private:
    void write_chunk();

    OutputFile &out_;
    std::string index_;
    std::string details_;
    size_t frames_ = 0;
};

// The bytes deflated in the zlib format (which the page's DecompressionStream("deflate") reads), in base64.
std::string deflated_base64(const std::string &bytes);

}  // namespace tarnek::tool

#endif
