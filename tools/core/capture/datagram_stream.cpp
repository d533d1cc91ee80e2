// Datagram streams over captures and recordings, and what each datagram is.
#include "tools/core/capture/datagram_stream.h"

#include <linux/netlink.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "tools/core/common/tool_error.h"
#include "tools/core/files/input_file.h"
#include "tools/core/wire/datagram_layout.h"
#include "tools/core/wire/record_json.h"

namespace tarnek::tool {
namespace {

// The N bytes of a field at `i`; those the datagram does not carry are 0.
template <size_t N>
std::array<uint8_t, N> header_bytes(const std::vector<uint8_t> &d, size_t i)
{
    // The bound is tested per byte, so a field that straddles the end keeps its low bytes: a
    // two-byte field with only 0x34 present reads as 0x0034.
    std::array<uint8_t, N> bytes{};
    for (size_t k = 0; k < N && i + k < d.size(); ++k) {
        bytes[k] = d[i + k];
    }
    return bytes;
}

// "seconds.nanoseconds" as `tarnek decode` writes a frame's time; anything else leaves the time at 0.
void parse_time(const json &entry, CapturedDatagram &out)
{
    if (!entry.contains("time") || !entry["time"].is_string()) {
        return;
    }
    const std::string text = entry["time"].get<std::string>();
    const size_t dot = text.find('.');
    // Without a dot, `dot` is npos and substr takes the whole text as seconds.
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    // Eighteen digits at most keep std::stoll within int64_t; a longer number would throw
    // std::out_of_range, which the ToolError handler in next_recorded() does not catch.
    const auto digits = [](const std::string &s) {
        return !s.empty() && s.size() <= 18 && s.find_first_not_of("0123456789") == std::string::npos;
    };
    // Both parts are checked before either is stored, so a bad fraction cannot leave seconds set
    // alone. A trailing dot, as in "5.", is rejected too.
    if (!digits(whole) || (dot != std::string::npos && (!digits(fraction) || fraction.size() > 9))) {
        return;
    }
    out.seconds = std::stoll(whole);
    // Pads on the right to nine digits, since the fraction is decimal: "5" becomes "500000000",
    // half a second. Eight zeros suffice because the fraction has at least one digit.
    out.nanoseconds = fraction.empty() ? 0 : static_cast<uint32_t>(std::stoul((fraction + "00000000").substr(0, 9)));
}

}  // namespace

uint8_t header_u8(const std::vector<uint8_t> &d, size_t i) { return i < d.size() ? d[i] : 0; }

uint16_t header_u16(const std::vector<uint8_t> &d, size_t i)
{
    return tarnek_get_le16(header_bytes<2>(d, i).data(), 0);
}

uint32_t header_u32(const std::vector<uint8_t> &d, size_t i)
{
    return tarnek_get_le32(header_bytes<4>(d, i).data(), 0);
}
void DamagedLines::add(const std::string &message)
{
    // The count goes on past the cap on stored messages, which bounds memory on a badly damaged
    // input and lets describe() say how many were not named.
    ++count;
    if (named.size() < kNamed) {
        named.push_back(message);
    }
}

std::string DamagedLines::describe() const
{
    // A single damaged part is given as its bare message, without a count in front.
    if (count <= 1) {
        return named.empty() ? "" : named.front();
    }
    std::string out = std::to_string(count) + " damaged " + parts + ": ";
    for (size_t i = 0; i < named.size(); ++i) {
        out += (i == 0 ? "" : "; ") + named[i];
    }
    // With 12 damaged and 10 named, this ends the text with "; and 2 more".
    if (count > named.size()) {
        out += "; and " + std::to_string(count - named.size()) + " more";
    }
    return out;
}

DamagedLines damage_of(const PackedRecordingReader &reader)
{
    DamagedLines d;
    d.count = reader.damaged_count();
    d.named = reader.damaged_named();
    d.parts = "parts";
    return d;
}

DatagramStream::DatagramStream(InputFile &file) : file_(file), name_(file.name()) { open(); }

// owned_ is declared before file_ and name_, so it is initialised first and file_ can bind to the
// object it holds. Reordering those members would bind the reference through a null pointer.
DatagramStream::DatagramStream(const std::string &path)
    : owned_(std::make_unique<InputFile>(path, "capture or recording")), file_(*owned_), name_(file_.name())
{
    open();
}

// Defined here because the header only forward-declares InputFile and LineReader, and unique_ptr
// needs the complete types to delete them.
DatagramStream::~DatagramStream() = default;

// Sets exactly one of the three readers or throws. next(), counts() and cut() choose their path by
// which pointer is set, so a new input kind needs a branch in each.
void DatagramStream::open()
{
    const InputKind kind = classify_input(file_);
    InputFile &file = file_;
    // Captures the InputFile itself and not this stream, so the file has to live as long as the
    // reader that calls back into it.
    const auto bytes = [&file](void *buffer, size_t count) { return file.read_some(buffer, count); };
    if (kind == InputKind::Capture) {
        capture_ = std::make_unique<CaptureReader>(bytes, name_);
    } else if (kind == InputKind::PackedRecording) {
        packed_ = std::make_unique<PackedRecordingReader>(bytes, name_);
    } else if (is_datagram_stream(kind)) {
        lines_ = std::make_unique<LineReader>(file_, kMaxRecordingLine);
    } else {
        throw ToolError(name_ + ": not a capture (pcap or pcapng) nor a recording (JSON lines of `tarnek demo "
                                "--record` or `tarnek decode CAPTURE`)");
    }
}

// A CaptureReader keeps its own counts; recorded_ is filled only by the packed and JSON line
// paths.
CaptureCounts DatagramStream::counts() const { return capture_ ? capture_->counts() : recorded_; }

std::string DatagramStream::cut() const
{
    return capture_ ? capture_->cut() : packed_ ? packed_->cut() : "";
}

std::string DatagramStream::unread() const
{
    const std::string damaged = damaged_.describe();
    return cut().empty() ? damaged : cut() + (damaged.empty() ? "" : "; " + damaged);
}

bool DatagramStream::next(CapturedDatagram &out)
{
    return capture_ ? capture_->next(out) : packed_ ? next_packed(out) : next_recorded(out);
}

bool DatagramStream::next_packed(CapturedDatagram &out)
{
    RecordedDatagram d;
    while (packed_->next(d)) {
        // Refreshed at each record so that unread() is current even if the caller stops early. The
        // copy replaces the last one; adding would count the same damage twice.
        damaged_ = damage_of(*packed_);
        ++recorded_.frames;
        if (d.datagram.empty()) {
            ++recorded_.empty;
            continue;
        }
        if (d.datagram.size() > protocol::NL_MSG_BUF_SIZE) {
            ++recorded_.too_long;
            continue;
        }
        out = CapturedDatagram{};
        // The capture's frame number is used only for an unlabelled record that has one; otherwise
        // the reader's record count stands in.
        out.frame = d.capture_frame != 0 && d.label.empty() ? d.capture_frame : packed_->records();
        out.direction = d.direction == RecordedDirection::Request ? CaptureDirection::FromKernel
                        : d.direction == RecordedDirection::Reply ? CaptureDirection::ToKernel
                                                                  : CaptureDirection::Unknown;
        // An unknown direction also gets kPacketToKernel, so packet_type alone does not show that
        // the direction was known.
        out.packet_type = out.direction == CaptureDirection::FromKernel ? kPacketToUserSpace : kPacketToKernel;
        out.seconds = d.seconds;
        out.nanoseconds = d.nanoseconds;
        // Never less than the bytes held: 60 bytes with a recorded length of 0 give 60, while a
        // recorded 100 stays 100. It must be computed before the move below empties d.datagram.
        out.wire_length = std::max<uint32_t>(d.wire_length, static_cast<uint32_t>(d.datagram.size()));
        out.datagram = std::move(d.datagram);
        ++recorded_.datagrams;
        recorded_.cut_short += out.cut_short() ? 1 : 0;
        recorded_.unknown_direction += out.direction == CaptureDirection::Unknown ? 1 : 0;
        return true;
    }
    // Picks up damage met after the last good record, which the copy inside the loop has not seen.
    damaged_ = damage_of(*packed_);
    return false;
}

bool DatagramStream::next_recorded(CapturedDatagram &out)
{
    std::string_view line;
    while (lines_->next(line)) {
        const uint64_t number = lines_->line_number();
        // Blank lines are passed over before counting, so they are neither frames nor damage,
        // though they still advance the line number.
        if (line.find_first_not_of(" \t") == std::string_view::npos) {
            continue;
        }
        // Counted before parsing, so damaged, empty and overlong lines are included in the frames.
        ++recorded_.frames;
        try {
            // False means an empty or overlong datagram, already counted, and the loop goes on to
            // the next line; damage arrives as an exception instead.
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
    if (bytes.size() > protocol::NL_MSG_BUF_SIZE) {
        ++recorded_.too_long;
        return false;
    }
    out = CapturedDatagram{};
    out.frame = entry.contains("frame") && entry["frame"].is_number_unsigned() && !entry.contains("label")
                    ? entry["frame"].get<uint64_t>()
                    : number;
    // Any other direction text is kept as Unknown and counted, not refused; direction_of() then
    // infers it from the netlink length.
    out.direction = entry["direction"] == "request" ? CaptureDirection::FromKernel
                    : entry["direction"] == "reply" ? CaptureDirection::ToKernel
                                                    : CaptureDirection::Unknown;
    out.packet_type = out.direction == CaptureDirection::FromKernel ? kPacketToUserSpace : kPacketToKernel;
    parse_time(entry, out);
    // The line's own byte count is the only length taken, so this path adds nothing to cut_short.
    // Read before the move empties `bytes`.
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
    // The length field must claim the full buffer while the datagram has another size. A datagram
    // that really fills the buffer is therefore taken as coming from the kernel.
    const bool sent_by_service = header_u32(d.datagram, TARNEK_NLMSG_LEN_OFFSET) == protocol::NL_MSG_BUF_SIZE &&
                                 d.datagram.size() != protocol::NL_MSG_BUF_SIZE;
    return sent_by_service ? CaptureDirection::ToKernel : CaptureDirection::FromKernel;
}

bool is_ping(const CapturedDatagram &d)
{
    // The ping is the one message of the service whose ipp_header is zero but for its payload_size: every
    // reply copies a request's process number, and a request for process 0 is answered with status 2.
    const std::vector<uint8_t> &b = d.datagram;
    // Compares the length on the wire, so a ping truncated in the capture can still match. Missing
    // bytes read as 0, but payload_size has to be present to equal the header-only value.
    return direction_of(d) == CaptureDirection::ToKernel && d.wire_length == reply_length(TARNEK_IPP_HEADER_ONLY_PAYLOAD) &&
           header_u8(b, TARNEK_IPP_OPAQUE_0_OFFSET) == 0 && header_u8(b, TARNEK_IPP_PROCESS_NO_OFFSET) == 0 &&
           header_u16(b, TARNEK_IPP_STATUS_OFFSET) == protocol::IPP_STATUS_OK && header_u32(b, TARNEK_IPP_OPAQUE_1_OFFSET) == 0 &&
           header_u32(b, TARNEK_IPP_PAYLOAD_SIZE_OFFSET) == TARNEK_IPP_HEADER_ONLY_PAYLOAD &&
           header_u32(b, TARNEK_IPP_OPAQUE_2_OFFSET) == 0;
}

bool is_control_message(const CapturedDatagram &d)
{
    const uint16_t type = header_u16(d.datagram, TARNEK_NLMSG_TYPE_OFFSET);
    // The range is 1 to 4 in linux/netlink.h. A datagram too short to carry a type reads as 0 and
    // falls outside it.
    return direction_of(d) == CaptureDirection::FromKernel && type >= NLMSG_NOOP && type <= NLMSG_OVERRUN;
}

}  // namespace tarnek::tool
