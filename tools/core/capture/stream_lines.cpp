// Captures and recordings as JSON lines of datagrams, exchange by exchange.
#include "tools/core/capture/stream_lines.h"

#include "tools/core/common/text.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/files/output_file.h"
#include "tools/core/wire/datagram_json.h"

namespace tarnek::tool {
namespace {

// Turns the datagrams of a capture into JSON lines. decode_stream opens the input and the output,
// for_each_exchange pairs the datagrams and hands over one exchange at a time, and stream_line
// renders a datagram with its exchange as context. The output is committed last, so an error
// thrown on the way leaves it uncommitted.
const char *kind_name(const Exchange &e, bool request)
{
    switch (e.kind) {
    case Exchange::Kind::Answered: return request ? "request" : "reply";
    case Exchange::Kind::Unanswered: return "request without reply";
    case Exchange::Kind::Ping: return "ping";
    case Exchange::Kind::ReplyWithoutRequest: return "reply without request";
    }
    return "";
}

std::string time_text(const CapturedDatagram &d)
{
    // The nanoseconds are padded to nine digits because they are a decimal fraction: 5 s and 1200
    // ns give "5.000001200", where "5.1200" would read as another time.
    return strprintf("%lld.%09u", static_cast<long long>(d.seconds), d.nanoseconds);
}

// Each datagram of the exchange in capture order.
std::vector<const CapturedDatagram *> datagrams_of(const Exchange &e)
{
    // The pointers lead into the exchange itself, so they hold only while it lives unchanged.
    std::vector<const CapturedDatagram *> out;
    if (e.request) {
        out.push_back(&*e.request);
    }
    if (e.reply) {
        out.push_back(&*e.reply);
    }
    return out;
}

}  // namespace

json cut_short_json(const CapturedDatagram &d) { return {{"captured", d.datagram.size()}, {"length", d.wire_length}}; }

void for_each_exchange(DatagramStream &source, const std::function<void(const Exchange &)> &take,
                       const Warnings &warnings)
{
    ExchangeStream exchanges(source);
    Exchange e;
    // One Exchange object is filled again on each turn, so `take` must copy what it wants to keep
    // beyond its call.
    while (exchanges.next(e)) {
        take(e);
    }
    // The counts are complete only once the loop has drained the stream.
    const std::string notes = stream_notes(source, exchanges.counts());
    if (!notes.empty()) {
        warnings(notes);
    }
    // Checked last, so that a damaged input still yields its readable exchanges and its notes
    // before the throw.
    if (!source.unread().empty()) {
        throw ToolError(source.unread());
    }
}

json stream_line(const CapturedDatagram &d, const Exchange &e, uint64_t seq)
{
    // The direction comes from the datagram, not from the exchange, so the two datagrams of an
    // answered exchange get different names from kind_name.
    const bool request = direction_of(d) == CaptureDirection::FromKernel;
    json line = {{"seq", seq}};
    if (e.number != 0) {
        line["exchange"] = e.number;
    }
    line["kind"] = kind_name(e, request);
    line["direction"] = request ? "request" : "reply";
    line["frame"] = d.frame;
    // A time of zero in both parts is taken as no time and is left out.
    if (d.seconds != 0 || d.nanoseconds != 0) {
        line["time"] = time_text(d);
    }
    if (!request && e.request) {
        line["request_frame"] = e.request->frame;
    }
    if (d.cut_short()) {
        line["cut_short"] = cut_short_json(d);
    }
    if (e.pairing_broken() || e.note == Exchange::Note::ControlMessage) {
        line["pairing"] = pairing_text(e);
    }
    // A datagram that does not decode loses just its "datagram" member: the error's text takes its
    // place, and the line still carries the bytes.
    try {
        line["datagram"] = decode_datagram(d.datagram, request ? Direction::Request : Direction::Reply);
    } catch (const ToolError &error) {
        line["decode_error"] = error.what();
    }
    line["bytes"] = to_hex(d.datagram.data(), d.datagram.size());
    return line;
}

void decode_stream(InputFile &file, const std::string &output, const Warnings &warnings)
{
    DatagramStream source(file);
    // Line by line, so that a long capture never sits in memory as text.
    OutputFile out(output);
    uint64_t seq = 0;
    const auto write_lines = [&](const Exchange &e) {
        // The sequence number runs on across exchanges, so a request and its reply get
        // neighbouring numbers.
        for (const CapturedDatagram *d : datagrams_of(e)) {
            out.write(stream_line(*d, e, seq++).dump() + "\n");
        }
    };
    for_each_exchange(source, write_lines, warnings);
    out.commit();
}

}  // namespace tarnek::tool
