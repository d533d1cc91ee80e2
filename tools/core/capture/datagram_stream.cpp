// Datagram streams over captures and recordings, and what each datagram is.
#include "tools/core/capture/datagram_stream.h"

#include <linux/netlink.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "tools/core/files/file_io.h"
#include "tools/core/wire/datagram_layout.h"
#include "tools/core/wire/record_json.h"
#include "tools/core/common/tool_error.h"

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

bool is_recorded_line(const json &entry)
{
    return entry.is_object() && entry.contains("direction") && entry["direction"].is_string() &&
           entry.contains("bytes") && entry["bytes"].is_string();
}

// "seconds.nanoseconds" as `tarnek decode` writes a frame's time; anything else leaves the time at 0.
void parse_time(const json &entry, CapturedDatagram &out)
{
    if (!entry.contains("time") || !entry["time"].is_string()) {
        return;
    }
    const std::string text = entry["time"].get<std::string>();
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    const auto digits = [](const std::string &s) {
        return !s.empty() && s.size() <= 18 && s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(whole) || (dot != std::string::npos && (!digits(fraction) || fraction.size() > 9))) {
        return;
    }
    out.seconds = std::stoll(whole);
    out.nanoseconds = fraction.empty() ? 0 : static_cast<uint32_t>(std::stoul((fraction + "00000000").substr(0, 9)));
}

}  // namespace

uint8_t header_u8(const std::vector<uint8_t> &d, size_t i) { return i < d.size() ? d[i] : 0; }

uint16_t header_u16(const std::vector<uint8_t> &d, size_t i)
{
    return static_cast<uint16_t>(header_u8(d, i) | header_u8(d, i + 1) << 8);
}

uint32_t header_u32(const std::vector<uint8_t> &d, size_t i)
{
    return static_cast<uint32_t>(header_u8(d, i)) | static_cast<uint32_t>(header_u8(d, i + 1)) << 8 |
           static_cast<uint32_t>(header_u8(d, i + 2)) << 16 | static_cast<uint32_t>(header_u8(d, i + 3)) << 24;
}

InputKind classify_input(InputFile &file)
{
    const std::string_view magic = file.peek(4);
    if (looks_like_capture(reinterpret_cast<const uint8_t *>(magic.data()), magic.size())) {
        return InputKind::Capture;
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

void DamagedLines::add(const std::string &message)
{
    ++count;
    if (named.size() < kNamed) {
        named.push_back(message);
    }
}

std::string DamagedLines::describe() const
{
    if (count <= 1) {
        return named.empty() ? "" : named.front();
    }
    std::string out = std::to_string(count) + " damaged lines: ";
    for (size_t i = 0; i < named.size(); ++i) {
        out += (i == 0 ? "" : "; ") + named[i];
    }
    if (count > named.size()) {
        out += "; and " + std::to_string(count - named.size()) + " more";
    }
    return out;
}

DatagramStream::DatagramStream(InputFile &file) : file_(file), name_(file.name()) { open(); }

DatagramStream::DatagramStream(const std::string &path)
    : owned_(std::make_unique<InputFile>(path, "capture or recording")), file_(*owned_), name_(file_.name())
{
    open();
}

DatagramStream::~DatagramStream() = default;

void DatagramStream::open()
{
    const InputKind kind = classify_input(file_);
    if (kind == InputKind::Capture) {
        InputFile &file = file_;
        capture_ = std::make_unique<CaptureReader>([&file](void *buffer, size_t count) { return file.read_some(buffer, count); },
                                                   name_);
    } else if (is_datagram_stream(kind)) {
        lines_ = std::make_unique<LineReader>(file_, kMaxRecordingLine);
    } else {
        throw ToolError(name_ + ": not a capture (pcap or pcapng) nor a recording (JSON lines of `tarnek demo "
                                "--record` or `tarnek decode CAPTURE`)");
    }
}

CaptureCounts DatagramStream::counts() const { return capture_ ? capture_->counts() : recorded_; }

std::string DatagramStream::cut() const { return capture_ ? capture_->cut() : ""; }

std::string DatagramStream::unread() const
{
    const std::string damaged = damaged_.describe();
    return cut().empty() ? damaged : cut() + (damaged.empty() ? "" : "; " + damaged);
}

bool DatagramStream::next(CapturedDatagram &out) { return capture_ ? capture_->next(out) : next_recorded(out); }

bool DatagramStream::next_recorded(CapturedDatagram &out)
{
    std::string_view line;
    while (lines_->next(line)) {
        const uint64_t number = lines_->line_number();
        if (line.find_first_not_of(" \t") == std::string_view::npos) {
            continue;
        }
        ++recorded_.frames;
        try {
            if (read_recorded(line, number, out)) {
                return true;
            }
        } catch (const ToolError &e) {
            // One damaged line costs that line: the lines after it are read as they stand.
            damaged_.add(e.what());
        }
    }
    return false;
}

bool DatagramStream::read_recorded(std::string_view line, uint64_t number, CapturedDatagram &out)
{
    const std::string where = name_ + " line " + std::to_string(number);
    const json entry = parse_json(line, where);
    if (!is_recorded_line(entry)) {
        throw ToolError(where + ": not a line of a recording (needs \"direction\" and \"bytes\")");
    }
    std::vector<uint8_t> bytes = from_hex(entry["bytes"].get<std::string>(), where + ": bytes");
    if (bytes.empty()) {
        ++recorded_.empty;
        return false;
    }
    if (bytes.size() > kLongestDatagram) {
        ++recorded_.too_long;
        return false;
    }
    out = CapturedDatagram{};
    out.frame = entry.contains("frame") && entry["frame"].is_number_unsigned() && !entry.contains("label")
                    ? entry["frame"].get<uint64_t>()
                    : number;
    out.direction = entry["direction"] == "request" ? CaptureDirection::FromKernel
                    : entry["direction"] == "reply" ? CaptureDirection::ToKernel
                                                    : CaptureDirection::Unknown;
    out.packet_type = out.direction == CaptureDirection::FromKernel ? kPacketToUserSpace : kPacketToKernel;
    parse_time(entry, out);
    out.wire_length = static_cast<uint32_t>(bytes.size());
    out.datagram = std::move(bytes);
    ++recorded_.datagrams;
    recorded_.unknown_direction += out.direction == CaptureDirection::Unknown ? 1 : 0;
    return true;
}

CaptureDirection direction_of(const CapturedDatagram &d)
{
    if (d.direction != CaptureDirection::Unknown) {
        return d.direction;
    }
    const bool sent_by_service = header_u32(d.datagram, TARNEK_NLMSG_LEN_OFFSET) == kNetlinkBufferSize &&
                                 d.datagram.size() != kNetlinkBufferSize;
    return sent_by_service ? CaptureDirection::ToKernel : CaptureDirection::FromKernel;
}

bool is_ping(const CapturedDatagram &d)
{
    // The ping is the one message of the service whose ipp_header is zero but for its payload_size: every
    // reply copies a request's process number, and a request for process 0 is answered with status 2.
    const std::vector<uint8_t> &b = d.datagram;
    return direction_of(d) == CaptureDirection::ToKernel && d.wire_length == reply_length(TARNEK_IPP_HEADER_ONLY_PAYLOAD) &&
           header_u8(b, TARNEK_IPP_OPAQUE_0_OFFSET) == 0 && header_u8(b, TARNEK_IPP_PROCESS_NO_OFFSET) == 0 &&
           header_u16(b, TARNEK_IPP_STATUS_OFFSET) == kStatusOk && header_u32(b, TARNEK_IPP_OPAQUE_1_OFFSET) == 0 &&
           header_u32(b, TARNEK_IPP_PAYLOAD_SIZE_OFFSET) == TARNEK_IPP_HEADER_ONLY_PAYLOAD &&
           header_u32(b, TARNEK_IPP_OPAQUE_2_OFFSET) == 0;
}

bool is_control_message(const CapturedDatagram &d)
{
    const uint16_t type = header_u16(d.datagram, TARNEK_NLMSG_TYPE_OFFSET);
    return direction_of(d) == CaptureDirection::FromKernel && type >= NLMSG_NOOP && type <= NLMSG_OVERRUN;
}

}  // namespace tarnek::tool
