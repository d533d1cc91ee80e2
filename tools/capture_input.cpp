// Datagram streams over captures and recordings, and the pairing of requests with replies.
#include "capture_input.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "file_io.h"
#include "process_table.h"
#include "record_json.h"
#include "tool_error.h"

namespace tarnek::tool {
namespace {

// The first line of the input that is not blank, when it begins as a JSON object does; empty otherwise.
// It is peeked at, not read: the command reads it again with the rest.
std::string_view first_object_line(InputFile &file)
{
    // One byte more than the longest line, so that a line of exactly that length is still seen
    // together with its newline.
    constexpr size_t kLimit = kMaxRecordingLine + 1;
    // The window doubles from 4096 bytes up to kLimit, so a short first line costs one small peek
    // and a huge input is never taken in whole.
    for (size_t want = 4096;; want = std::min(want * 2, kLimit)) {
        const std::string_view head = file.peek(want);
        const bool whole = head.size() < want;  // the input ends within what was asked for
        const size_t start = head.find_first_not_of(" \t\r\n");
        // Any other first character settles the question at once, without looking for the end of
        // the line.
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
    // Each contains() must come before its [], because on a const object [] requires the key to
    // exist.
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
    // Without a dot, substr takes the whole text, and the fraction stays empty.
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    const auto digits = [](const std::string &s) {
        // Eighteen digits fit a signed 64-bit integer, so std::stoll below cannot overflow and
        // throw.
        return !s.empty() && s.size() <= 18 && s.find_first_not_of("0123456789") == std::string::npos;
    };
    // A dot needs one to nine digits after it: "5" is accepted, while "5." and "5.1234567890"
    // leave the time at 0.
    if (!digits(whole) || (dot != std::string::npos && (!digits(fraction) || fraction.size() > 9))) {
        return;
    }
    out.seconds = std::stoll(whole);
    // The fraction is padded on the right to nine digits: "5.25" gives "250000000", which is
    // 250000000 ns. Eight zeros suffice, since at least one digit is there.
    out.nanoseconds = fraction.empty() ? 0 : static_cast<uint32_t>(std::stoul((fraction + "00000000").substr(0, 9)));
}

// The header fields by which a reply finds its request; all four must be equal.
struct Key {
    uint8_t opaque_0;
    uint8_t process_no;
    uint32_t opaque_1;
    uint32_t opaque_2;
    bool operator==(const Key &o) const
    {
        return opaque_0 == o.opaque_0 && process_no == o.process_no && opaque_1 == o.opaque_1 && opaque_2 == o.opaque_2;
    }
};

// Bytes of the ipp_header that a datagram does not carry count as 0, as the service counts them.
uint8_t byte_at(const std::vector<uint8_t> &d, size_t i) { return i < d.size() ? d[i] : 0; }

uint16_t u16_at(const std::vector<uint8_t> &d, size_t i)
{
    // Low byte first, whatever the host's byte order: the bytes 34 12 give 0x1234.
    return static_cast<uint16_t>(byte_at(d, i) | byte_at(d, i + 1) << 8);
}

uint32_t u32_at(const std::vector<uint8_t> &d, size_t i)
{
    // Widened before shifting, because a top byte of 0x80 or more would otherwise be shifted into
    // the sign bit of an int.
    return static_cast<uint32_t>(byte_at(d, i)) | static_cast<uint32_t>(byte_at(d, i + 1)) << 8 |
           static_cast<uint32_t>(byte_at(d, i + 2)) << 16 | static_cast<uint32_t>(byte_at(d, i + 3)) << 24;
}

Key key_of(const std::vector<uint8_t> &d)
{
    return {byte_at(d, TARNEK_IPP_OPAQUE_0_OFFSET), byte_at(d, TARNEK_IPP_PROCESS_NO_OFFSET),
            u32_at(d, TARNEK_IPP_OPAQUE_1_OFFSET), u32_at(d, TARNEK_IPP_OPAQUE_2_OFFSET)};
}

}  // namespace

InputKind classify_input(InputFile &file)
{
    const std::string_view magic = file.peek(4);
    // A short input yields fewer than four bytes, so the real size goes along with the pointer.
    if (looks_like_capture(reinterpret_cast<const uint8_t *>(magic.data()), magic.size())) {
        return InputKind::Capture;
    }
    const std::string_view line = first_object_line(file);
    if (line.empty()) {
        return InputKind::Other;
    }
    // With exceptions turned off, malformed JSON comes back as discarded, and the input is
    // classified as Other instead of raising an error.
    const json entry = json::parse(line.begin(), line.end(), nullptr, false);
    if (entry.is_discarded() || !is_recorded_line(entry)) {
        return InputKind::Other;
    }
    // The lines of report_recording carry a "label" too, so its text counts as a demo recording
    // when read back.
    return entry.contains("label") ? InputKind::DemoRecording : InputKind::DecodedCapture;
}

DatagramStream::DatagramStream(InputFile &file) : file_(file), name_(file.name()) { open(); }

// Members are initialised in the order the class declares them: owned_ must stay ahead of file_,
// which refers to its object, and file_ ahead of name_.
DatagramStream::DatagramStream(const std::string &path)
    : owned_(std::make_unique<InputFile>(path, "capture or recording")), file_(*owned_), name_(file_.name())
{
    open();
}

// Defined here because the header only declares InputFile and LineReader, and unique_ptr needs the
// complete types to delete them.
DatagramStream::~DatagramStream() = default;

void DatagramStream::open()
{
    const InputKind kind = classify_input(file_);
    if (kind == InputKind::Capture) {
        // The reader keeps the lambda after open() has returned. The captured reference stands for
        // the InputFile itself, not for this local name, so it stays valid as long as the file
        // does.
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

// open() sets either capture_ or lines_, or throws; a null capture_ therefore means that lines_ is
// there to read and recorded_ holds the counts.
CaptureCounts DatagramStream::counts() const { return capture_ ? capture_->counts() : recorded_; }

bool DatagramStream::next(CapturedDatagram &out) { return capture_ ? capture_->next(out) : next_recorded(out); }

bool DatagramStream::next_recorded(CapturedDatagram &out)
{
    std::string_view line;
    while (lines_->next(line)) {
        const uint64_t number = lines_->line_number();
        if (line.find_first_not_of(" \t") == std::string_view::npos) {
            continue;
        }
        // A counted line ends up in datagrams, empty or too_long, unless it throws; a new way to
        // skip a line needs its own count.
        ++recorded_.frames;
        const std::string where = name_ + " line " + std::to_string(number);
        const json entry = parse_json(line, where);
        // classify_input looked at the first line only, so the later ones are checked here, and a
        // bad one ends the reading with its line number.
        if (!is_recorded_line(entry)) {
            throw ToolError(where + ": not a line of a recording (needs \"direction\" and \"bytes\")");
        }
        std::vector<uint8_t> bytes = from_hex(entry["bytes"].get<std::string>(), where + ": bytes");
        if (bytes.empty()) {
            ++recorded_.empty;
            continue;
        }
        if (bytes.size() > kLongestDatagram) {
            ++recorded_.too_long;
            continue;
        }
        // Starts from a fresh value, so that a line without a time does not inherit the one of the
        // datagram before.
        out = CapturedDatagram{};
        out.frame = entry.contains("frame") && entry["frame"].is_number_unsigned() && !entry.contains("label")
                        ? entry["frame"].get<uint64_t>()
                        : number;
        // Any other word is kept as Unknown and counted; direction_of then decides from the
        // datagram's bytes.
        out.direction = entry["direction"] == "request" ? CaptureDirection::FromKernel
                        : entry["direction"] == "reply" ? CaptureDirection::ToKernel
                                                        : CaptureDirection::Unknown;
        out.packet_type = out.direction == CaptureDirection::FromKernel ? kPacketToUserSpace : kPacketToKernel;
        parse_time(entry, out);
        // Read before the move in the next statement, which takes the contents of bytes away.
        out.wire_length = static_cast<uint32_t>(bytes.size());
        out.datagram = std::move(bytes);
        ++recorded_.datagrams;
        recorded_.unknown_direction += out.direction == CaptureDirection::Unknown ? 1 : 0;
        return true;
    }
    return false;
}

CaptureDirection direction_of(const CapturedDatagram &d)
{
    if (d.direction != CaptureDirection::Unknown) {
        return d.direction;
    }
    // A message whose real size equals the buffer size proves nothing by its length field, so it
    // is taken as a request, as is a datagram too short to hold that field.
    const bool sent_by_service = u32_at(d.datagram, TARNEK_NLMSG_LEN_OFFSET) == kNetlinkBufferSize &&
                                 d.datagram.size() != kNetlinkBufferSize;
    return sent_by_service ? CaptureDirection::ToKernel : CaptureDirection::FromKernel;
}

bool is_ping(const CapturedDatagram &d)
{
    // Every reply copies a process number; the only message with process 0 and status 0 is the ping
    // (a request for process 0 is answered with status 2).
    return direction_of(d) == CaptureDirection::ToKernel &&
           byte_at(d.datagram, TARNEK_IPP_PROCESS_NO_OFFSET) == 0 &&
           u16_at(d.datagram, TARNEK_IPP_STATUS_OFFSET) == kStatusOk;
}

void ExchangeStream::push_oldest(const CapturedDatagram *reply)
{
    // Needs at least one waiting request. The reply is copied, as the caller's datagram is reused
    // for the next read.
    Exchange e;
    e.kind = reply != nullptr ? Exchange::Kind::Answered : Exchange::Kind::Unanswered;
    e.number = ++numbered_;
    e.request = std::move(waiting_.front());
    if (reply != nullptr) {
        e.reply = *reply;
    }
    waiting_.pop_front();
    ++(reply != nullptr ? counts_.answered : counts_.unanswered);
    ready_.push_back(std::move(e));
}

void ExchangeStream::take(const CapturedDatagram &d)
{
    if (direction_of(d) == CaptureDirection::FromKernel) {
        ++counts_.requests;
        waiting_.push_back(d);
        // The 1025th waiting request pushes out the oldest one. A reply that still comes for it
        // counts as a reply without request, unless another waiting request has the same key.
        if (waiting_.size() > kMaxWaiting) {
            push_oldest(nullptr);
        }
        return;
    }
    Exchange e;
    e.reply = d;
    // Tested before the matching, since a ping could otherwise be paired with a waiting request
    // for process 0 whose opaque fields are equal.
    if (is_ping(d)) {
        e.kind = Exchange::Kind::Ping;
        ++counts_.pings;
        ready_.push_back(std::move(e));
        return;
    }
    const Key key = key_of(d.datagram);
    size_t match = 0;
    // Searches from the oldest on, so among requests with equal keys the first one sent gets the
    // reply.
    while (match < waiting_.size() && !(key_of(waiting_[match].datagram) == key)) {
        ++match;
    }
    if (match == waiting_.size()) {
        e.kind = Exchange::Kind::ReplyWithoutRequest;
        ++counts_.replies_without_request;
        ready_.push_back(std::move(e));
        return;
    }
    // With A, B and C waiting, a reply to C gives match 2: A and B leave as unanswered, and C is
    // then at the front, where push_oldest expects the answered request.
    for (size_t i = 0; i < match; ++i) {
        push_oldest(nullptr);
    }
    push_oldest(&d);
}

bool ExchangeStream::next(Exchange &out)
{
    CapturedDatagram d;
    // One datagram may make no exchange ready or several, so reading goes on until one is; the
    // others wait in ready_ for later calls.
    while (ready_.empty() && !ended_) {
        if (source_.next(d)) {
            take(d);
            continue;
        }
        // Set before the waiting requests are flushed, and keeps later calls from reading the
        // source again after its end.
        ended_ = true;
        while (!waiting_.empty()) {
            push_oldest(nullptr);
        }
    }
    if (ready_.empty()) {
        return false;
    }
    out = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

std::string stream_notes(const DatagramStream &source, const ExchangeCounts &counts)
{
    const CaptureCounts c = source.counts();
    std::string pairing;
    if (counts.unanswered != 0) {
        pairing += std::to_string(counts.unanswered) + (counts.unanswered == 1 ? " request" : " requests") +
                   " without a reply";
    }
    if (counts.replies_without_request != 0) {
        pairing += (pairing.empty() ? "" : ", ") + std::to_string(counts.replies_without_request) +
                   (counts.replies_without_request == 1 ? " reply" : " replies") + " without a request";
    }
    // Pings are left out of this test: they are expected without a request and alone cause no
    // note.
    if (c.skipped() == 0 && c.cut_short == 0 && c.unknown_direction == 0 && pairing.empty()) {
        return "";
    }
    return source.name() + ": " + describe_counts(c) + (pairing.empty() ? "" : "; " + pairing);
}

}  // namespace tarnek::tool
