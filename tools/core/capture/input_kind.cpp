// Telling a capture, JSON lines of datagrams and anything else apart by the first bytes and line.
#include "tools/core/capture/input_kind.h"

#include <algorithm>

#include "tools/core/capture/packed_recording.h"
#include "tools/core/capture/pcap_reader.h"
#include "tools/core/common/json.h"

namespace tarnek::tool {
namespace {

// The first line of the input that is not blank, when it begins as a JSON object does; empty otherwise.
// It is peeked at, not read: the command reads it again with the rest.
std::string_view first_object_line(InputFile &file)
{
    constexpr size_t kLimit = kMaxRecordingLine + 1;
    for (size_t want = 4096;; want = std::min(want * 2, kLimit)) {
        const std::string_view head = file.peek(want);
        const bool whole = head.size() < want;  // the input ends within what was asked for
        const size_t start = head.find_first_not_of(" \t\r\n");
        if (start != std::string_view::npos && head[start] != '{') {
            return {};
        }
        if (start != std::string_view::npos) {
            const size_t end = head.find('\n', start);
            if (end != std::string_view::npos) {
                return head.substr(start, end - start);
            }
            if (whole) {
                return head.substr(start);
            }
        }
        if (whole || want == kLimit) {
            return {};
        }
    }
}

}  // namespace

bool is_recorded_line(const json &entry)
{
    return entry.is_object() && entry.contains("direction") && entry["direction"].is_string() &&
           entry.contains("bytes") && entry["bytes"].is_string();
}

InputKind classify_input(InputFile &file)
{
    const std::string_view magic = file.peek(kPackedMagicSize);
    const auto *bytes = reinterpret_cast<const uint8_t *>(magic.data());
    if (looks_like_capture(bytes, magic.size())) {
        return InputKind::Capture;
    }
    if (looks_like_packed_recording(bytes, magic.size())) {
        return InputKind::PackedRecording;
    }
    const std::string_view line = first_object_line(file);
    if (line.empty()) {
        return InputKind::Other;
    }
    const json entry = json::parse(line.begin(), line.end(), nullptr, false);
    if (entry.is_discarded() || !is_recorded_line(entry)) {
        return InputKind::Other;
    }
    return entry.contains("label") ? InputKind::DemoRecording : InputKind::DecodedCapture;
}

}  // namespace tarnek::tool
