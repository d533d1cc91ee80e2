// Replaying a capture through the library: requests in capture order, replies compared field by field.
#include "tools/core/replay/replay.h"

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include "tools/core/capture/datagram_stream.h"
#include "tools/core/capture/pairing.h"
#include "tools/core/driver/capture_switch.h"
#include "tools/core/wire/datagram_layout.h"
#include "tools/core/driver/service_channel.h"
#include "tools/core/common/strprintf.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/wire/datagram_json.h"

namespace tarnek::tool {
namespace {

// The netlink port of every message the service sends is its process id, which differs between runs.
const std::vector<std::string> kAlwaysIgnored{"netlink.nlmsg_pid"};

std::string value_text(const json &v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

void flatten(const json &v, const std::string &record, const std::string &path, std::vector<ReplyField> &out)
{
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            flatten(it.value(), record, path.empty() ? it.key() : path + "." + it.key(), out);
        }
    } else if (v.is_array()) {
        for (size_t i = 0; i < v.size(); ++i) {
            flatten(v[i], record, path + "[" + std::to_string(i) + "]", out);
        }
    } else {
        out.push_back({record, path, value_text(v)});
    }
}

std::string base_name(const std::string &component) { return component.substr(0, component.find('[')); }

std::vector<std::string> split_path(const std::string &path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t dot; (dot = path.find('.', start)) != std::string::npos; start = dot + 1) {
        parts.push_back(path.substr(start, dot - start));
    }
    parts.push_back(path.substr(start));
    return parts;
}

// Whether two replies are the same byte for byte but for the netlink port, the service's process id: the
// common case, which needs no decoding.
bool same_but_port(const Bytes &a, const Bytes &b)
{
    constexpr size_t port = TARNEK_NLMSG_PID_OFFSET;
    constexpr size_t after = port + 4;
    if (a.size() != b.size()) {
        return false;
    }
    if (a.size() < after) {
        return a == b;
    }
    return std::memcmp(a.data(), b.data(), port) == 0 &&
           std::memcmp(a.data() + after, b.data() + after, a.size() - after) == 0;
}

std::string reply_status_text(uint16_t status) { return std::to_string(status) + " (" + status_name(status) + ")"; }

std::string cut_short_text(const CapturedDatagram &d, const char *what, const char *consequence)
{
    return strprintf("the captured %s is cut short by the snap length (%zu of %u bytes): %s", what, d.datagram.size(),
                     d.wire_length, consequence);
}

// The fields of every reply the service can send (an ok reply of each process, an error reply), by
// which --ignore names are checked.
const std::vector<std::pair<std::string, std::string>> &reply_field_names()
{
    static const std::vector<std::pair<std::string, std::string>> names = [] {
        std::set<std::pair<std::string, std::string>> seen;
        std::vector<std::pair<std::string, std::string>> out;
        const auto add = [&](const std::string &record, const std::string &field) {
            if (seen.insert({record, field}).second) {
                out.push_back({record, field});
            }
        };
        std::vector<Bytes> replies;
        for (const ProcessSpec &p : process_table()) {
            for (const uint32_t payload : {p.reply_payload, static_cast<uint32_t>(TARNEK_IPP_HEADER_ONLY_PAYLOAD)}) {
                Bytes reply(reply_length(payload), 0);
                store_scalar(Kind::U32, reply.data() + TARNEK_NLMSG_LEN_OFFSET, kNetlinkBufferSize);
                reply[TARNEK_IPP_PROCESS_NO_OFFSET] = p.number;
                store_scalar(Kind::U16, reply.data() + TARNEK_IPP_STATUS_OFFSET,
                             payload == p.reply_payload ? kStatusOk : kStatusBadPayload);
                store_scalar(Kind::U32, reply.data() + TARNEK_IPP_PAYLOAD_SIZE_OFFSET, payload);
                replies.push_back(std::move(reply));
            }
        }
        for (const Bytes &reply : replies) {
            for (const ReplyField &f : reply_fields(decode_datagram(reply, Direction::Reply))) {
                add(f.record, f.field);
            }
        }
        add("datagram", "bytes");  // replies too short to decode are compared byte for byte
        return out;
    }();
    return names;
}

// The replay's service: started at the beginning and again wherever the capture shows a new ping.
class Replayer {
public:
    Replayer(const DriverLibrary &lib, const ReplayOptions &o, ReplaySummary &s) : lib_(lib), o_(o), s_(s) {}

    void restart()
    {
        channel_.reset();
        channel_ = std::make_unique<ServiceChannel>(lib_);
    }

    const Bytes &ping() const { return channel_->ping(); }

    // The build's reply, or nothing when it finished with the request without answering; `hung` is set
    // when it did neither in time, and it is then started afresh for the requests after it.
    std::optional<Bytes> answer(const Bytes &request, bool *hung)
    {
        try {
            return channel_->answer_of(request);
        } catch (const ToolError &) {
            *hung = true;
            restart();
            return std::nullopt;
        }
    }

    // Takes differences up to the limit; the replay stops once it is reached.
    void add(std::vector<FieldDifference> differences)
    {
        for (FieldDifference &d : differences) {
            if (s_.stopped) {
                return;
            }
            s_.differences.push_back(std::move(d));
            s_.stopped = o_.max_differences != 0 && s_.differences.size() >= o_.max_differences;
        }
    }

private:
    const DriverLibrary &lib_;
    const ReplayOptions &o_;
    ReplaySummary &s_;
    std::unique_ptr<ServiceChannel> channel_;
};

const char *const kHungText = "the build sent no reply (it neither answered nor went on within 5 s, and was "
                              "started again)";

// A line about the exchange as a whole, placed at its frames.
FieldDifference exchange_line(const Exchange &e, const std::string &text)
{
    FieldDifference d;
    d.request_frame = e.request ? e.request->frame : 0;
    d.reply_frame = e.reply ? e.reply->frame : 0;
    d.process = std::to_string(process_no_of(e.request ? e.request->datagram : e.reply->datagram));
    d.pairing = e.request ? pairing_text(e) : "";  // a reply alone says it in its text
    d.text = text;
    return d;
}

// A request cut short by the snap length is not sent: the service would answer bytes it was never sent.
bool left_unsent(Replayer &replayer, const Exchange &e, ReplaySummary &s)
{
    if (!e.request->cut_short()) {
        return false;
    }
    ++s.requests_cut_short;
    replayer.add({exchange_line(e, cut_short_text(*e.request, "request", "not sent"))});
    return true;
}

void replay_answered(Replayer &replayer, const Exchange &e, const ReplayOptions &o, ReplaySummary &s)
{
    const CapturedDatagram &request = *e.request;
    const CapturedDatagram &reply = *e.reply;
    if (left_unsent(replayer, e, s)) {
        return;
    }
    bool hung = false;
    const std::optional<Bytes> answer = replayer.answer(request.datagram, &hung);
    if (reply.cut_short()) {
        ++s.replies_cut_short;
        replayer.add({exchange_line(e, cut_short_text(reply, "reply", "not compared"))});
        return;
    }
    std::vector<FieldDifference> differences;
    if (!answer) {
        differences.push_back(exchange_line(e, hung ? kHungText : "the build sent no reply"));
    } else if (!same_but_port(reply.datagram, *answer)) {
        differences = compare_replies(reply.datagram, *answer, o.ignore);
    }
    if (differences.empty() && e.pairing_broken()) {
        differences.push_back(exchange_line(e, "the replies agree, but the capture breaks their pairing"));
    }
    const FieldDifference where = exchange_line(e, "");
    for (FieldDifference &d : differences) {
        d.reply_frame = where.reply_frame;
        d.request_frame = where.request_frame;
        d.process = where.process;
        d.pairing = where.pairing;
    }
    ++(differences.empty() ? s.identical : s.differing);
    replayer.add(std::move(differences));
}

void replay_unanswered(Replayer &replayer, const Exchange &e, ReplaySummary &s)
{
    if (left_unsent(replayer, e, s)) {
        return;
    }
    bool hung = false;
    const std::optional<Bytes> answer = replayer.answer(e.request->datagram, &hung);
    if (hung) {
        ++s.differing;  // a build that stops is no build that answers nothing
        replayer.add({exchange_line(e, kHungText)});
        return;
    }
    const std::string answered =
        answer ? "the build answered with status " + reply_status_text(reply_status(*answer)) : "";
    if (e.note == Exchange::Note::ControlMessage) {
        // The service answers none: silence is the answer, and a reply is a difference.
        if (!answer) {
            ++s.identical;
            return;
        }
        ++s.differing;
        replayer.add({exchange_line(e, answered + "; the captured service sent no reply")});
        return;
    }
    ++s.unanswered;
    replayer.add({exchange_line(e, answer ? answered + "; the capture holds no reply to compare it with"
                                          : "neither the capture nor the build holds a reply")});
}

void replay_unpaired(Replayer &replayer, const Exchange &e, ReplaySummary &s)
{
    ++s.replies_without_request;
    replayer.add({exchange_line(e, pairing_text(e) + "; not compared")});
}

void replay_ping(Replayer &replayer, const Exchange &e, const ReplayOptions &o, ReplaySummary &s, bool first)
{
    ++s.pings;
    if (!first) {
        ++s.restarts;
        replayer.restart();
    }
    std::vector<FieldDifference> differences = compare_replies(e.reply->datagram, replayer.ping(), o.ignore);
    for (FieldDifference &d : differences) {
        d.reply_frame = e.reply->frame;
        d.process = "ping";
    }
    replayer.add(std::move(differences));
}

}  // namespace

std::vector<ReplyField> reply_fields(const json &d)
{
    std::vector<ReplyField> out;
    if (d.contains("length")) {
        out.push_back({"datagram", "length", value_text(d["length"])});
    }
    for (const char *record : {"netlink", "ipp_header"}) {
        if (d.contains(record)) {
            flatten(d[record], record, "", out);
        }
    }
    for (ReplyField &f : out) {
        if (f.record == "ipp_header" && f.field == "status") {
            f.value += " (" + status_name(static_cast<uint16_t>(std::stoul(f.value))) + ")";
        }
    }
    if (d.contains("slot_area")) {
        out.push_back({"slot_area", "bytes", value_text(d["slot_area"])});
    }
    if (d.contains("outputs")) {
        for (auto it = d["outputs"].begin(); it != d["outputs"].end(); ++it) {
            if (it.value().is_object()) {
                flatten(it.value(), it.key(), "", out);
            } else {
                out.push_back({it.key(), "value", value_text(it.value())});
            }
        }
    }
    if (d.contains("unnamed_bytes")) {
        for (const json &run : d["unnamed_bytes"]) {
            out.push_back({"unnamed_bytes", "at " + value_text(run["offset"]), value_text(run["hex"])});
        }
    }
    return out;
}

bool field_ignored(const std::vector<std::string> &ignore, const std::string &record, const std::string &field)
{
    const std::vector<std::string> parts = split_path(record + "." + field);
    for (const std::string &name : ignore) {
        for (size_t i = 0; i < parts.size(); ++i) {
            std::string joined;
            for (size_t j = i; j < parts.size(); ++j) {
                const std::string prefix = joined.empty() ? "" : joined + ".";
                if (name == prefix + parts[j] || name == prefix + base_name(parts[j])) {
                    return true;
                }
                joined = prefix + parts[j];
            }
        }
    }
    return false;
}

void check_ignored_names(const std::vector<std::string> &ignore)
{
    for (const std::string &name : ignore) {
        if (name.empty()) {
            throw UsageError("--ignore: an empty name leaves nothing out; name a field, record or dotted path");
        }
        bool selects = false;
        for (const auto &f : reply_field_names()) {
            if (field_ignored({name}, f.first, f.second)) {
                selects = true;
                break;
            }
        }
        if (!selects) {
            throw UsageError("--ignore: no reply has a field, record or path '" + name +
                             "' (such as peak_range_mm, entries[3], xtalk_monitor, results.ambient_dmax)");
        }
    }
}

std::vector<FieldDifference> compare_replies(const std::vector<uint8_t> &captured, const std::vector<uint8_t> &replayed,
                                             const std::vector<std::string> &ignore)
{
    std::vector<ReplyField> a;
    std::vector<ReplyField> b;
    try {
        a = reply_fields(decode_datagram(captured, Direction::Reply));
        b = reply_fields(decode_datagram(replayed, Direction::Reply));
    } catch (const ToolError &) {
        // A reply too short to decode is compared byte for byte.
        a = {{"datagram", "bytes", to_hex(captured.data(), captured.size())}};
        b = {{"datagram", "bytes", to_hex(replayed.data(), replayed.size())}};
    }
    // Replies of another status or process are not laid out alike: they differ in that, and in the
    // frame's own fields, not in every output one of them lacks or the size that follows from it.
    const auto header = [](const std::vector<ReplyField> &fields, const char *name) {
        for (const ReplyField &f : fields) {
            if (f.record == "ipp_header" && f.field == name) {
                return f.value;
            }
        }
        return std::string();
    };
    if (header(a, "status") != header(b, "status") || header(a, "process_no") != header(b, "process_no")) {
        const auto frame_only = [](std::vector<ReplyField> &fields) {
            std::vector<ReplyField> kept;
            for (ReplyField &f : fields) {
                if ((f.record == "netlink" || f.record == "ipp_header") && f.field != "payload_size") {
                    kept.push_back(std::move(f));
                }
            }
            fields = std::move(kept);
        };
        frame_only(a);
        frame_only(b);
    }
    std::map<std::pair<std::string, std::string>, std::string> theirs;
    for (const ReplyField &f : b) {
        theirs[{f.record, f.field}] = f.value;
    }
    std::vector<FieldDifference> out;
    auto note = [&](const std::string &record, const std::string &field, const std::string &x, const std::string &y) {
        if (!field_ignored(kAlwaysIgnored, record, field) && !field_ignored(ignore, record, field)) {
            FieldDifference d;
            d.record = record;
            d.field = field;
            d.captured = x;
            d.replayed = y;
            out.push_back(std::move(d));
        }
    };
    std::set<std::pair<std::string, std::string>> seen;
    for (const ReplyField &f : a) {
        seen.insert({f.record, f.field});
        const auto it = theirs.find({f.record, f.field});
        if (it == theirs.end()) {
            note(f.record, f.field, f.value, "(absent)");
        } else if (it->second != f.value) {
            note(f.record, f.field, f.value, it->second);
        }
    }
    for (const ReplyField &f : b) {
        if (!seen.count({f.record, f.field})) {
            note(f.record, f.field, "(absent)", f.value);
        }
    }
    return out;
}

ReplaySummary replay_capture(const DriverLibrary &lib, const ReplayOptions &o)
{
    check_ignored_names(o.ignore);
    DatagramStream source(o.input);
    ExchangeStream exchanges(source);
    ReplaySummary s;
    s.source_name = source.name();
    CaptureSwitch capture(o.capture);
    Replayer replayer(lib, o, s);
    // The first exchange is read before the service starts, so that a capture that fails at once
    // fails with its one error line, and one that holds nothing starts no service.
    Exchange e;
    bool more = exchanges.next(e);
    if (more) {
        replayer.restart();
    }
    bool first = true;
    for (; more && !s.stopped; more = exchanges.next(e)) {
        switch (e.kind) {
        case Exchange::Kind::Ping:
            s.starts_with_ping = s.starts_with_ping || first;
            replay_ping(replayer, e, o, s, first);
            break;
        case Exchange::Kind::ReplyWithoutRequest: replay_unpaired(replayer, e, s); break;
        case Exchange::Kind::Answered:
            ++s.requests;
            replay_answered(replayer, e, o, s);
            break;
        case Exchange::Kind::Unanswered:
            ++s.requests;
            replay_unanswered(replayer, e, s);
            break;
        }
        first = false;
    }
    const CaptureCounts c = source.counts();
    s.too_long = c.too_long;
    s.damaged_lines = source.damaged().count;
    s.cut = source.cut();
    s.source_notes = stream_notes(source, exchanges.counts());
    s.source_counts = describe_counts(c);
    capture.finish();
    return s;
}

namespace {

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// "a, b and c" of the non-zero counts, each with its words for one and for many.
std::string counted(const std::vector<std::tuple<uint64_t, const char *, const char *>> &counts)
{
    std::vector<std::string> parts;
    for (const auto &[n, one, many] : counts) {
        if (n != 0) {
            parts.push_back(std::to_string(n) + " " + (n == 1 ? one : many));
        }
    }
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        out += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    return out;
}

std::string left_out_text(const ReplaySummary &s)
{
    return counted({{s.requests_cut_short, "request cut short (not sent)", "requests cut short (not sent)"},
                    {s.replies_cut_short, "reply cut short (not compared)", "replies cut short (not compared)"},
                    {s.replies_without_request, "reply without a request", "replies without a request"},
                    {s.too_long, "frame longer than 4112 bytes (skipped)", "frames longer than 4112 bytes (skipped)"},
                    {s.damaged_lines, "damaged line", "damaged lines"}});
}

std::string where_text(const FieldDifference &d)
{
    if (d.process == "ping") {
        return strprintf("frame %llu (ping)", ull(d.reply_frame));
    }
    std::string where;
    if (d.reply_frame != 0 && d.request_frame != 0) {
        where = strprintf("frame %llu (reply to frame %llu", ull(d.reply_frame), ull(d.request_frame));
    } else if (d.request_frame != 0) {
        where = strprintf("frame %llu (request", ull(d.request_frame));
    } else {
        where = strprintf("frame %llu (reply", ull(d.reply_frame));
    }
    where += (d.pairing.empty() ? "" : "; " + d.pairing) + ")";
    return d.process.empty() ? where : where + ", process " + d.process;
}

}  // namespace

std::string replay_text(const ReplaySummary &s, const ReplayOptions &o, const std::string &library)
{
    std::string out = "replay of " + s.source_name + " through " + library + "\n";
    if (!s.source_notes.empty()) {
        out += s.source_notes + "\n";
    }
    out += strprintf("requests %llu: identical %llu, differing %llu, unanswered %llu", ull(s.requests), ull(s.identical),
                     ull(s.differing), ull(s.unanswered));
    if (s.left_out() != 0) {
        out += strprintf("; left out %llu: ", ull(s.left_out())) + left_out_text(s);
    }
    out += "\n";
    if (!s.cut.empty()) {
        out += "capture cut short: " + s.cut + "; every frame before it was replayed\n";
    }
    if (s.pings != 0) {
        out += strprintf("pings %llu, service restarts %llu\n", ull(s.pings), ull(s.restarts));
    }
    if (!s.starts_with_ping) {
        out += "note: the capture does not begin with the service's ping, so it may start in the middle of a session; "
               "each reply depends only on its own request, so this changes no comparison\n";
    }
    std::string ignored = "netlink.nlmsg_pid (the process id)";
    for (const std::string &name : o.ignore) {
        ignored += ", " + name;
    }
    out += "not compared: " + ignored + "\n";
    if (!s.differences.empty()) {
        out += "\ndifferences (captured, then replayed):\n";
    }
    for (const FieldDifference &d : s.differences) {
        out += where_text(d) + (d.text.empty() ? ", record " + d.record + ", field " + d.field + ": " + d.captured + ", " +
                                                     d.replayed
                                               : ": " + d.text) +
               "\n";
    }
    if (s.stopped) {
        out += strprintf("stopped after %zu differences\n", s.differences.size());
    }
    return out;
}

std::string nothing_compared(const ReplaySummary &s, const ReplayOptions &)
{
    std::string why;
    if (s.requests == 0) {
        why = "it holds no request of netlink protocol " + std::to_string(TARNEK_IPP_NETLINK_PROTO) + " (" +
              s.source_counts + ")";
    } else {
        why = std::to_string(s.requests) + (s.requests == 1 ? " request" : " requests") +
              ", none with a captured reply to compare the build's with";
        const std::string details =
            counted({{s.unanswered, "without a reply in the capture", "without a reply in the capture"},
                     {s.requests_cut_short, "cut short (not sent)", "cut short (not sent)"},
                     {s.replies_cut_short, "reply cut short", "replies cut short"},
                     {s.replies_without_request, "reply without a request", "replies without a request"}});
        why += details.empty() ? "" : " (" + details + ")";
    }
    return s.source_name + ": nothing was compared: " + why + (s.cut.empty() ? "" : "; " + s.cut);
}

}  // namespace tarnek::tool
