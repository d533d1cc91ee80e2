// Replaying a capture through the library: requests in capture order, replies compared field by field.
#include "tools/core/replay/replay.h"

#include <cstring>
#include <memory>
#include <optional>

#include "tools/core/capture/datagram_stream.h"
#include "tools/core/capture/pairing.h"
#include "tools/core/common/text.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/driver/capture_switch.h"
#include "tools/core/driver/service_channel.h"
#include "tools/core/wire/datagram_layout.h"

namespace tarnek::tool {
namespace {

// Whether two replies are the same byte for byte but for the netlink port, the service's process id: the
// common case, which needs no decoding. The port is the last field of the netlink header.
bool same_but_port(const Bytes &a, const Bytes &b)
{
    static_assert(TARNEK_NLMSG_PID_OFFSET + sizeof(uint32_t) == TARNEK_NLMSG_HEADER_SIZE, "the port ends the header");
    if (a.size() != b.size()) {
        return false;
    }
    if (a.size() < TARNEK_NLMSG_HEADER_SIZE) {
        return a == b;
    }
    return std::memcmp(a.data(), b.data(), TARNEK_NLMSG_PID_OFFSET) == 0 &&
           std::memcmp(a.data() + TARNEK_NLMSG_HEADER_SIZE, b.data() + TARNEK_NLMSG_HEADER_SIZE,
                       a.size() - TARNEK_NLMSG_HEADER_SIZE) == 0;
}

std::string reply_status_text(uint16_t status) { return std::to_string(status) + " (" + status_name(status) + ")"; }

std::string cut_short_text(const CapturedDatagram &d, const char *what, const char *consequence)
{
    return strprintf("the captured %s is cut short by the snap length (%zu of %u bytes): %s", what, d.datagram.size(),
                     d.wire_length, consequence);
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
    s.packed = source.is_packed();
    s.cut = source.cut();
    s.source_notes = stream_notes(source, exchanges.counts());
    s.source_counts = describe_counts(c);
    capture.finish();
    return s;
}

}  // namespace tarnek::tool
