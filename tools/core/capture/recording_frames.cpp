// Recording lines to frame exchanges: the context as the demo wrote it, the datagrams from their bytes.
#include "tools/core/capture/recording_frames.h"

#include "tools/core/capture/input_kind.h"
#include "tools/core/capture/recording_output.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/scene/demo_scenes.h"
#include "tools/core/scene/scene_json.h"
#include "tools/core/wire/datagram_file.h"
#include "tools/core/wire/datagram_json.h"

namespace tarnek::tool {
namespace {

int64_t integer_member(const JsonMember &m, const std::string &where)
{
    int64_t v = 0;
    if (!member_integer(m.value, &v)) {
        throw ToolError(where + ": " + m.key + ": expected an integer, got " + std::string(m.value.substr(0, 40)));
    }
    return v;
}

std::string string_member(const JsonMember &m, const std::string &where)
{
    std::string_view plain;
    if (member_plain_string(m.value, &plain)) {
        return std::string(plain);
    }
    const json v = parse_json(m.value, where + ": " + m.key);
    if (!v.is_string()) {
        throw ToolError(where + ": " + m.key + ": expected a string, got " + std::string(v.type_name()));
    }
    return v.get<std::string>();
}

// A frame's number within its scene, as the demo counts them: from 0 to one less than its most frames.
int64_t checked_frame(int64_t v, const std::string &where)
{
    if (v < 0 || v >= static_cast<int64_t>(kMaxDemoFrames)) {
        throw ToolError(where + ": frame: " + std::to_string(v) + " is out of range (0 to " +
                        std::to_string(kMaxDemoFrames - 1) + ")");
    }
    return v;
}

int64_t frame_member(const JsonMember &m, const std::string &where) { return checked_frame(integer_member(m, where), where); }

Bytes datagram_member(const std::vector<JsonMember> &members, const std::string &where)
{
    if (const JsonMember *bytes = find_member(members, "bytes")) {
        std::string_view hex;
        if (!member_plain_string(bytes->value, &hex)) {
            throw ToolError(where + ": bytes: expected a string of hex digits");
        }
        return checked_datagram(from_hex(std::string(hex), where + ": bytes"), where);
    }
    const JsonMember *decoded = find_member(members, "datagram");
    return checked_datagram(encode_datagram(parse_json(decoded->value, where + ": datagram")), where);
}

}  // namespace

RecordingReader::RecordingReader(const std::string &path)
    : owned_(std::make_unique<InputFile>(path, "recording")), file_(*owned_)
{
    open();
}

RecordingReader::RecordingReader(InputFile &file) : file_(file) { open(); }

void RecordingReader::open()
{
    if (classify_input(file_) == InputKind::PackedRecording) {
        InputFile &file = file_;
        packed_ = std::make_unique<PackedRecordingReader>(
            [&file](void *buffer, size_t count) { return file.read_some(buffer, count); }, file_.name());
    } else {
        lines_ = std::make_unique<LineReader>(file_, kMaxRecordingLine);
    }
}

std::string RecordingReader::where() const
{
    return packed_ ? file_.name() + " record " + std::to_string(packed_->records())
                   : file_.name() + " line " + std::to_string(lines_->line_number());
}

void RecordingReader::wait_for_reply(int64_t exchange, FrameExchange frame)
{
    if (pending_.size() == kMaxPending) {
        pending_.pop_front();
        ++unanswered_;
    }
    pending_.push_back({exchange, std::move(frame)});
}

bool RecordingReader::take_reply(int64_t exchange, Bytes reply, FrameExchange &done)
{
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
        if (it->exchange == exchange) {
            done = std::move(it->frame);
            done.reply = std::move(reply);
            pending_.erase(std::next(it).base());
            return true;
        }
    }
    ++unasked_;
    return false;
}

bool RecordingReader::read_packed(RecordedDatagram &d, FrameExchange &done)
{
    if (d.label != "frame") {
        return false;
    }
    const std::string at = where();
    if (!d.has_exchange || d.exchange > static_cast<uint64_t>(INT64_MAX)) {
        throw ToolError(at + ": not a record of `tarnek demo --record` (a frame without its exchange)");
    }
    const auto exchange = static_cast<int64_t>(d.exchange);
    if (d.direction == RecordedDirection::Reply) {
        return take_reply(exchange, checked_datagram(std::move(d.datagram), at), done);
    }
    if (d.direction != RecordedDirection::Request) {
        throw ToolError(at + ": direction: expected a request or a reply");
    }
    FrameExchange f;
    f.origin = at;
    f.request = checked_datagram(std::move(d.datagram), at);
    f.scene = d.scene;
    f.frame = d.frame >= 0 ? checked_frame(d.frame, at) : -1;
    f.truth_known = d.truth_known;
    f.truth = truth_of_recorded(d.truth, at);
    f.has_time = d.has_time;
    f.seconds = d.seconds;
    f.nanoseconds = d.nanoseconds;
    wait_for_reply(exchange, std::move(f));
    return false;
}

bool RecordingReader::read_line(std::string_view line, FrameExchange &done)
{
    if (line.find_first_not_of(" \t") == std::string_view::npos) {
        return false;
    }
    const std::string at = where();
    if (!split_object(line, members_)) {
        // Let the full parser say what is wrong; a line it accepts is an object of another shape.
        parse_json(line, at);
        throw ToolError(at + ": expected one JSON object per line");
    }
    const JsonMember *exchange = find_member(members_, "exchange");
    const JsonMember *direction = find_member(members_, "direction");
    if (exchange == nullptr || direction == nullptr ||
        (find_member(members_, "datagram") == nullptr && find_member(members_, "bytes") == nullptr)) {
        throw ToolError(at + ": not a line of `tarnek demo --record` (needs exchange, direction and datagram)");
    }
    const JsonMember *label = find_member(members_, "label");
    if (label == nullptr || string_member(*label, at) != "frame") {
        return false;
    }
    const int64_t number = integer_member(*exchange, at);
    const std::string dir = string_member(*direction, at);
    if (dir == "request") {
        FrameExchange f;
        f.origin = at;
        f.request = datagram_member(members_, at);
        if (const JsonMember *scene = find_member(members_, "scene")) {
            f.scene = string_member(*scene, at);
        }
        if (const JsonMember *frame = find_member(members_, "frame")) {
            f.frame = frame_member(*frame, at);
        }
        if (const JsonMember *truth = find_member(members_, "truth")) {
            f.truth = truth_from_json(parse_json(truth->value, at + ": truth"), at + ": truth");
            f.truth_known = true;
        }
        wait_for_reply(number, std::move(f));
        return false;
    }
    if (dir != "reply") {
        throw ToolError(at + ": direction: expected \"request\" or \"reply\", got \"" + dir + "\"");
    }
    return take_reply(number, datagram_member(members_, at), done);
}

bool RecordingReader::next(FrameExchange &frame)
{
    std::string_view line;
    RecordedDatagram record;
    while (packed_ ? packed_->next(record) : lines_->next(line)) {
        try {
            if (packed_ ? read_packed(record, frame) : read_line(line, frame)) {
                return true;
            }
        } catch (const ToolError &e) {
            // A damaged line or record costs that one alone: the frames of the others stand.
            damaged_.add(e.what());
        }
    }
    unanswered_ += pending_.size();
    pending_.clear();
    return false;
}

std::string RecordingReader::unread() const
{
    if (!packed_) {
        return damaged_.describe();
    }
    DamagedLines all = damage_of(*packed_);
    all.count += damaged_.count;
    for (const std::string &m : damaged_.named) {
        if (all.named.size() < DamagedLines::kNamed) {
            all.named.push_back(m);
        }
    }
    const std::string damaged = all.describe();
    const std::string &cut = packed_->cut();
    return cut.empty() ? damaged : cut + (damaged.empty() ? "" : "; " + damaged);
}

std::string RecordingReader::left_out() const
{
    std::string out;
    if (unanswered_ > 0) {
        out = std::to_string(unanswered_) + (unanswered_ == 1 ? " request" : " requests") + " without a reply";
    }
    if (unasked_ > 0) {
        out += (out.empty() ? "" : ", ") + std::to_string(unasked_) + (unasked_ == 1 ? " reply" : " replies") +
               " without a request";
    }
    return out;
}

}  // namespace tarnek::tool
