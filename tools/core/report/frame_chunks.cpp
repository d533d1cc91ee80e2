// The report page's frame data in chunks: index rows as JSON, details deflated into base64.
#include "tools/core/report/frame_chunks.h"

#include <zlib.h>

#include "tools/core/common/tool_error.h"
#include "tools/core/report/frame_data.h"

namespace tarnek::tool {
namespace {

// The fastest level: the details are mostly repeats, which it finds, and the page is written at the speed
// of the frames.
constexpr int kDeflateLevel = 1;

std::string base64(const unsigned char *p, size_t n)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((n + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    // One or two bytes are left; the missing ones count as zero and padding fills the group, so
    // the single byte 0x4D gives "TQ==".
    if (i < n) {
        const uint32_t v = (uint32_t{p[i]} << 16) | (i + 1 < n ? uint32_t{p[i + 1]} << 8 : 0);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += i + 1 < n ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace

std::string deflated_base64(const std::string &bytes)
{
    // Room for the worst case, so one call is enough. compress2 then replaces size with the length
    // it really wrote.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string deflated(size, '\0');
    const int rc = compress2(reinterpret_cast<Bytef *>(&deflated[0]), &size,
                             reinterpret_cast<const Bytef *>(bytes.data()), static_cast<uLong>(bytes.size()),
                             kDeflateLevel);
    if (rc != Z_OK) {
        throw ToolError("cannot deflate the report's frame data (zlib status " + std::to_string(rc) + ")");
    }
    // Only the first size bytes are data; the string still has its worst-case length.
    return base64(reinterpret_cast<const unsigned char *>(deflated.data()), size);
}

// Both arrays grow together, so a frame has the same position in its chunk's index and details.
void FrameChunks::add(size_t index, int scene, const FrameExchange &f, const FrameAnalysis &a)
{
    index_ += frames_ == 0 ? "[" : ",\n";
    details_ += frames_ == 0 ? "[" : ",";
    append_frame_index(index_, index, scene, f, a);
    append_frame_details(details_, a);
    if (++frames_ == kFrames) {
        write_chunk();
    }
}

// Must follow the last add, or a partly filled chunk stays unwritten. With nothing pending it
// writes nothing.
void FrameChunks::finish()
{
    if (frames_ != 0) {
        write_chunk();
    }
}

// Needs at least one pending frame, because add writes the opening brackets that are closed here.
void FrameChunks::write_chunk()
{
    index_ += "]";
    details_ += "]";
    out_.write("<script type=\"application/json\" class=\"frame-index\">" + index_ +
               "</script>\n<script type=\"text/plain\" class=\"frame-details\">" + deflated_base64(details_) +
               "</script>\n");
    // Resetting the count makes the next add open new arrays.
    index_.clear();
    details_.clear();
    frames_ = 0;
}

}  // namespace tarnek::tool
