// Replaying a capture through the library: requests in capture order, replies compared field by field.
#include "replay.h"

#include <map>
#include <memory>
#include <optional>

#include "capture_input.h"
#include "capture_switch.h"
#include "process_table.h"
#include "service_channel.h"
#include "strprintf.h"
#include "tool_error.h"
#include "wire.h"

namespace tarnek::tool {
namespace {

// The netlink port of every message the service sends is its process id, which differs between runs.
const std::vector<std::string> kAlwaysIgnored{"netlink.nlmsg_pid"};

// Strings are taken without their JSON quotes; other values keep their JSON spelling, so 7 becomes
// "7" and null becomes "null".
std::string value_text(const json &v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Walks the value depth first and adds one field per scalar. For example {"a": {"b": [5, 6]}}
// gives a.b[0] = 5 and a.b[1] = 6. An empty object or array adds nothing, so it leaves no trace in
// a comparison.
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

// Cuts the index off a component: "entries[3]" becomes "entries". Without a bracket, find gives
// npos and substr keeps the whole text.
std::string base_name(const std::string &component) { return component.substr(0, component.find('[')); }

// Splits at the dots and keeps the indexes, so "a.b[1]" gives "a" and "b[1]". The part after the
// last dot is added after the loop, so the result has at least one part.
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

// The replay's service: started at the beginning and again wherever the capture shows a new ping.
class Replayer {
public:
    // Starts no service. restart must be called once before ping or exchange, which use channel_
    // without testing it.
    Replayer(const DriverLibrary &lib, const ReplayOptions &o, ReplaySummary &s) : lib_(lib), o_(o), s_(s) {}

    void restart()
    {
        // The old channel is destroyed before the new one is built. With the assignment alone,
        // both services would exist for a moment.
        channel_.reset();
        channel_ = std::make_unique<ServiceChannel>(lib_);
    }

    // The reference belongs to the current channel, so do not keep it across a restart.
    const Bytes &ping() const { return channel_->ping(); }

    // The build's reply, or nothing when it sent none.
    std::optional<Bytes> exchange(const Bytes &request)
    {
        // Only a ToolError counts as the build giving no reply. Other exceptions, and an error
        // from the restart itself, end the replay.
        try {
            return channel_->exchange(request);
        } catch (const ToolError &) {
            restart();  // a service that stopped answering is started afresh for the requests after it
            return std::nullopt;
        }
    }

    // Stores differences up to the limit and returns whether the replay may go on. With a limit of
    // 3, two stored and two new ones, the first is stored and the second sets stopped and is
    // dropped.
    bool add(std::vector<FieldDifference> differences)
    {
        for (FieldDifference &d : differences) {
            if (o_.max_differences != 0 && s_.differences.size() >= o_.max_differences) {
                s_.stopped = true;
                return false;
            }
            s_.differences.push_back(std::move(d));
        }
        // The test inside the loop runs before each store, so it misses a limit reached exactly by
        // the last difference; this one catches it.
        if (o_.max_differences != 0 && s_.differences.size() >= o_.max_differences) {
            s_.stopped = true;
        }
        return !s_.stopped;
    }

private:
    const DriverLibrary &lib_;
    const ReplayOptions &o_;
    ReplaySummary &s_;
    std::unique_ptr<ServiceChannel> channel_;
};

// Sends one captured request and files the result under one count. Each request sent ends up as
// identical, differing, unanswered or, when its captured reply is incomplete, cut short.
void replay_request(Replayer &replayer, const Exchange &e, const ReplayOptions &o, ReplaySummary &s)
{
    const CapturedDatagram &request = *e.request;
    if (request.cut_short()) {
        ++s.cut_short;  // not sent: the capture lacks part of it
        return;
    }
    ++s.requests;
    // Sent even when the capture holds no reply to compare with. A build that fails on such a
    // request still has its service restarted, but no difference is recorded.
    const std::optional<Bytes> reply = replayer.exchange(request.datagram);
    if (e.kind == Exchange::Kind::Unanswered) {
        ++s.unanswered;
        return;
    }
    // e.reply may be read from here on, because the unanswered kind has already returned.
    if (e.reply->cut_short()) {
        ++s.cut_short;
        return;
    }
    std::vector<FieldDifference> differences;
    if (!reply) {
        // A missing reply is a difference in its own right: it does not pass through
        // compare_replies, so the ignore list cannot hide it.
        differences.push_back({e.reply->frame, request.frame, "", "datagram", "reply", "present", "no reply from the build"});
    } else {
        differences = compare_replies(e.reply->datagram, *reply, o.ignore);
    }
    // compare_replies sees only bytes and leaves the frame numbers and the process blank, so they
    // are filled in here.
    for (FieldDifference &d : differences) {
        d.reply_frame = e.reply->frame;
        d.request_frame = request.frame;
        d.process = std::to_string(process_no_of(request.datagram));
    }
    // Counted before the list is moved away, since its emptiness decides which counter grows. A
    // reply counts as differing even if the limit then keeps some of its differences out of the
    // summary.
    ++(differences.empty() ? s.identical : s.differing);
    replayer.add(std::move(differences));
}

// Here first means the first exchange of the capture, not the first ping. That one is compared
// with the service already started by replay_capture; a ping at a later place restarts the
// service, so that the comparison uses a fresh ping.
void replay_ping(Replayer &replayer, const Exchange &e, const ReplayOptions &o, ReplaySummary &s, bool first)
{
    ++s.pings;
    if (!first) {
        ++s.restarts;
        replayer.restart();
    }
    // Ping differences join the common list and count towards its limit, but not towards the
    // identical and differing replies.
    std::vector<FieldDifference> differences = compare_replies(e.reply->datagram, replayer.ping(), o.ignore);
    for (FieldDifference &d : differences) {
        d.reply_frame = e.reply->frame;
        d.process = "ping";
    }
    replayer.add(std::move(differences));
}

}  // namespace

// Turns a decoded reply into a flat list in a fixed order: length, headers, slot area, outputs,
// then unnamed bytes. Parts the reply lacks are skipped, and compare_replies later reports those
// as absent on one side.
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
    // flatten has written the status as a plain number, which is read back here to append its
    // name. Both replies go through this, so equal numbers still compare equal.
    for (ReplyField &f : out) {
        if (f.record == "ipp_header" && f.field == "status") {
            f.value += " (" + status_name(static_cast<uint16_t>(std::stoul(f.value))) + ")";
        }
    }
    if (d.contains("slot_area")) {
        out.push_back({"slot_area", "bytes", value_text(d["slot_area"])});
    }
    // An output that is an object is split into its fields. Any other output, an array included,
    // becomes a single field called "value", so one changed element shows the whole array in the
    // difference.
    if (d.contains("outputs")) {
        for (auto it = d["outputs"].begin(); it != d["outputs"].end(); ++it) {
            if (it.value().is_object()) {
                flatten(it.value(), it.key(), "", out);
            } else {
                out.push_back({it.key(), "value", value_text(it.value())});
            }
        }
    }
    // Each run is keyed by its offset. Runs that start at different offsets in the two replies
    // therefore show up as two absences and not as one changed value.
    if (d.contains("unnamed_bytes")) {
        for (const json &run : d["unnamed_bytes"]) {
            out.push_back({"unnamed_bytes", "at " + value_text(run["offset"]), value_text(run["hex"])});
        }
    }
    return out;
}

// Compares each name with every unbroken run of path components. For results.entries[2].sigma the
// names "sigma", "entries[2].sigma", "entries" and "results" all match. A name that matches a
// leading part thus leaves out everything below it.
bool field_ignored(const std::vector<std::string> &ignore, const std::string &record, const std::string &field)
{
    const std::vector<std::string> parts = split_path(record + "." + field);
    for (const std::string &name : ignore) {
        for (size_t i = 0; i < parts.size(); ++i) {
            std::string joined;
            for (size_t j = i; j < parts.size(); ++j) {
                const std::string prefix = joined.empty() ? "" : joined + ".";
                // The index may be left off only in the last component of a name, because the
                // prefix keeps its indexes: "entries" matches entries[2], while "entries.sigma"
                // does not match entries[2].sigma.
                if (name == prefix + parts[j] || name == prefix + base_name(parts[j])) {
                    return true;
                }
                joined = prefix + parts[j];
            }
        }
    }
    return false;
}

// Works in two passes: captured fields in their order, each changed or absent in the replay, then
// the fields that only the replay has.
std::vector<FieldDifference> compare_replies(const std::vector<uint8_t> &captured, const std::vector<uint8_t> &replayed,
                                             const std::vector<std::string> &ignore)
{
    std::vector<ReplyField> a;
    std::vector<ReplyField> b;
    // Both replies are decoded in one try block, so if either fails, both are replaced by their
    // hex text and like is compared with like.
    try {
        a = reply_fields(decode_datagram(captured, Direction::Reply));
        b = reply_fields(decode_datagram(replayed, Direction::Reply));
    } catch (const ToolError &) {
        // A reply too short to decode is compared byte for byte.
        a = {{"datagram", "bytes", to_hex(captured.data(), captured.size())}};
        b = {{"datagram", "bytes", to_hex(replayed.data(), replayed.size())}};
    }
    // Indexed by record and field, so the order of fields in the replayed reply does not matter.
    std::map<std::pair<std::string, std::string>, std::string> theirs;
    for (const ReplyField &f : b) {
        theirs[{f.record, f.field}] = f.value;
    }
    std::vector<FieldDifference> out;
    // Both ignore lists are applied here, so a difference that either covers never reaches the
    // result. The zeros and the empty process are left for the caller to fill in.
    auto note = [&](const std::string &record, const std::string &field, const std::string &x, const std::string &y) {
        if (!field_ignored(kAlwaysIgnored, record, field) && !field_ignored(ignore, record, field)) {
            out.push_back({0, 0, "", record, field, x, y});
        }
    };
    std::map<std::pair<std::string, std::string>, bool> seen;
    for (const ReplyField &f : a) {
        seen[{f.record, f.field}] = true;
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
    DatagramStream source(o.input);
    ExchangeStream exchanges(source);
    ReplaySummary s;
    CaptureSwitch capture(o.capture);
    Replayer replayer(lib, o, s);
    // The first exchange is read before the service starts, so that a capture that fails at once
    // fails with its one error line.
    Exchange e;
    bool more = exchanges.next(e);
    replayer.restart();
    bool first = true;
    for (; more && !s.stopped; more = exchanges.next(e)) {
        switch (e.kind) {
        case Exchange::Kind::Ping:
            s.starts_with_ping = s.starts_with_ping || first;
            replay_ping(replayer, e, o, s, first);
            break;
        case Exchange::Kind::ReplyWithoutRequest: ++s.replies_without_request; break;
        case Exchange::Kind::Answered:
        case Exchange::Kind::Unanswered: replay_request(replayer, e, o, s); break;
        }
        first = false;
    }
    s.source_notes = stream_notes(source, exchanges.counts());
    capture.finish();
    return s;
}

std::string replay_text(const ReplaySummary &s, const ReplayOptions &o, const std::string &library)
{
    std::string out = "replay of " + o.input + " through " + library + "\n";
    if (!s.source_notes.empty()) {
        out += s.source_notes + "\n";
    }
    out += strprintf("requests %llu: identical %llu, differing %llu, unanswered %llu", static_cast<unsigned long long>(s.requests),
                     static_cast<unsigned long long>(s.identical), static_cast<unsigned long long>(s.differing),
                     static_cast<unsigned long long>(s.unanswered));
    // Counts that are usually zero are printed only when there is something to tell.
    if (s.cut_short != 0) {
        out += strprintf(", cut short %llu", static_cast<unsigned long long>(s.cut_short));
    }
    if (s.replies_without_request != 0) {
        out += strprintf("; replies without a request %llu", static_cast<unsigned long long>(s.replies_without_request));
    }
    out += "\n";
    if (s.pings != 0) {
        out += strprintf("pings %llu, service restarts %llu\n", static_cast<unsigned long long>(s.pings),
                         static_cast<unsigned long long>(s.restarts));
    }
    if (!s.starts_with_ping) {
        out += "note: the capture does not begin with the service's ping, so it may start in the middle of a session; "
               "each reply depends only on its own request, so this changes no comparison\n";
    }
    // Names the field of kAlwaysIgnored by hand; a change to that list needs the same change here.
    std::string ignored = "netlink.nlmsg_pid (the process id)";
    for (const std::string &name : o.ignore) {
        ignored += ", " + name;
    }
    out += "not compared: " + ignored + "\n";
    if (!s.differences.empty()) {
        out += "\ndifferences (captured, then replayed):\n";
    }
    for (const FieldDifference &d : s.differences) {
        // A ping has no request, so its frame is named alone; other differences name both frames
        // and the process.
        const std::string where = d.process == "ping" ? strprintf("frame %llu (ping)", static_cast<unsigned long long>(d.reply_frame))
                                                      : strprintf("frame %llu (reply to frame %llu), process %s",
                                                                  static_cast<unsigned long long>(d.reply_frame),
                                                                  static_cast<unsigned long long>(d.request_frame), d.process.c_str());
        out += where + ", record " + d.record + ", field " + d.field + ": " + d.captured + ", " + d.replayed + "\n";
    }
    if (s.stopped) {
        out += strprintf("stopped after %zu differences\n", s.differences.size());
    }
    return out;
}

}  // namespace tarnek::tool
