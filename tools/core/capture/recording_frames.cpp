// Recording lines to frame exchanges: the context as the demo wrote it, the datagrams from their bytes.
#include "tools/core/capture/recording_frames.h"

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
int64_t frame_member(const JsonMember &m, const std::string &where)
{
    const int64_t v = integer_member(m, where);
    if (v < 0 || v >= static_cast<int64_t>(kMaxDemoFrames)) {
        throw ToolError(where + ": frame: " + std::to_string(v) + " is out of range (0 to " +
                        std::to_string(kMaxDemoFrames - 1) + ")");
    }
    return v;
}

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
    : owned_(std::make_unique<InputFile>(path, "recording")), file_(*owned_), lines_(file_, kMaxRecordingLine)
{
}

RecordingReader::RecordingReader(InputFile &file) : file_(file), lines_(file_, kMaxRecordingLine) {}

std::string RecordingReader::where() const { return file_.name() + " line " + std::to_string(lines_.line_number()); }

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
        if (pending_.size() == kMaxPending) {
            pending_.pop_front();
            ++unanswered_;
        }
        pending_.push_back({number, std::move(f)});
        return false;
    }
    if (dir != "reply") {
        throw ToolError(at + ": direction: expected \"request\" or \"reply\", got \"" + dir + "\"");
    }
    Bytes reply = datagram_member(members_, at);
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
        if (it->exchange == number) {
            done = std::move(it->frame);
            done.reply = std::move(reply);
            pending_.erase(std::next(it).base());
            return true;
        }
    }
    ++unasked_;
    return false;
}

bool RecordingReader::next(FrameExchange &frame)
{
    std::string_view line;
    while (lines_.next(line)) {
        try {
            if (read_line(line, frame)) {
                return true;
            }
        } catch (const ToolError &e) {
            // A damaged line costs that line alone: the frames of the other lines stand.
            damaged_.add(e.what());
        }
    }
    unanswered_ += pending_.size();
    pending_.clear();
    return false;
}

std::string RecordingReader::unread() const { return damaged_.describe(); }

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
