// decode, process and report over a stream of datagrams: a capture or a recording.
#include "capture_commands.h"

#include <cstdio>
#include <fstream>
#include <iostream>

#include "commands.h"
#include "process_runner.h"
#include "strprintf.h"
#include "tables.h"
#include "tool_error.h"
#include "wire.h"

namespace tarnek::tool {
namespace {

// Every command opens a DatagramStream and gives for_each_exchange a callback; that helper pairs
// the datagrams through an ExchangeStream, calls back once per exchange and, after the last one,
// prints the stream's notes on standard error. stream_line builds the JSON line that decode and
// report share, while process decodes the requests again and runs them through the driver library.
// A ToolError from one datagram becomes a field of its line and the rest of the stream still
// follows; one from the stream itself ends the command before any notes.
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

// Nine digits keep the leading zeros that parse_time relies on: 5 s and 42 ns give "5.000000042".
std::string time_text(const CapturedDatagram &d)
{
    return strprintf("%lld.%09u", static_cast<long long>(d.seconds), d.nanoseconds);
}

// Each datagram of the exchange in capture order.
std::vector<const CapturedDatagram *> datagrams_of(const Exchange &e)
{
    // The pointers lead into the optionals of e, so they hold only until e changes or goes away.
    std::vector<const CapturedDatagram *> out;
    if (e.request) {
        out.push_back(&*e.request);
    }
    if (e.reply) {
        out.push_back(&*e.reply);
    }
    return out;
}

template <typename Fn>
void for_each_exchange(DatagramStream &source, Fn fn)
{
    ExchangeStream exchanges(source);
    Exchange e;
    while (exchanges.next(e)) {
        fn(e);
    }
    // The counts are final only once next() has returned false, as requests still waiting become
    // unanswered just then.
    print_stream_notes(source, exchanges.counts());
}

}  // namespace

bool is_datagram_stream(const std::string &path) { return classify_input(path) != InputKind::Other; }

void print_stream_notes(const DatagramStream &source, const ExchangeCounts &counts)
{
    const std::string notes = stream_notes(source, counts);
    if (!notes.empty()) {
        std::fprintf(stderr, "tarnek: warning: %s\n", notes.c_str());
    }
}

json stream_line(const CapturedDatagram &d, const Exchange &e, uint64_t seq)
{
    const bool request = direction_of(d) == CaptureDirection::FromKernel;
    json line = {{"seq", seq}};
    // Pings and replies without a request keep number 0 and get no "exchange".
    if (e.number != 0) {
        line["exchange"] = e.number;
    }
    line["kind"] = kind_name(e, request);
    line["direction"] = request ? "request" : "reply";
    line["frame"] = d.frame;
    if (d.seconds != 0 || d.nanoseconds != 0) {
        line["time"] = time_text(d);
    }
    if (!request && e.request) {
        line["request_frame"] = e.request->frame;
    }
    if (d.cut_short()) {
        line["cut_short"] = {{"captured", d.datagram.size()}, {"length", d.wire_length}};
    }
    try {
        // The right side is evaluated first, so a throw leaves no "datagram" key; report_recording
        // tests for exactly that.
        line["datagram"] = decode_datagram(d.datagram, request ? Direction::Request : Direction::Reply);
    } catch (const ToolError &error) {
        line["decode_error"] = error.what();
    }
    line["bytes"] = to_hex(d.datagram.data(), d.datagram.size());
    return line;
}

void decode_stream(const std::string &path, const std::string &output)
{
    DatagramStream source(path);
    // Line by line, so that a long capture never sits in memory as text.
    std::ofstream file;
    if (output != "-") {
        file.open(output, std::ios::binary);
        if (!file) {
            throw ToolError("cannot write " + output);
        }
    }
    std::ostream &out = output == "-" ? std::cout : file;
    uint64_t seq = 0;
    for_each_exchange(source, [&](const Exchange &e) {
        for (const CapturedDatagram *d : datagrams_of(e)) {
            // seq follows the output, not the capture: requests in frames 1 and 2 answered in
            // frames 3 and 4 come out as frames 1, 3, 2, 4.
            out << stream_line(*d, e, seq++).dump() << '\n';
        }
    });
    // Buffered text may fail to reach the file only here, so the state is tested after the flush.
    out.flush();
    if (!out) {
        throw ToolError("cannot write " + output);
    }
}

void process_stream(const DriverLibrary &lib, const std::string &path, bool tables)
{
    DatagramStream source(path);
    for_each_exchange(source, [&](const Exchange &e) {
        // Pings and replies without a request have nothing to process; unanswered requests are
        // processed like the others.
        if (!e.request) {
            return;
        }
        const CapturedDatagram &d = *e.request;
        json line = {{"frame", d.frame}};
        std::string table;
        try {
            const ProcessResult result =
                run_process(lib, request_from_json(lib, decode_datagram(d.datagram, Direction::Request)));
            const json r = result_to_json(result);
            for (auto it = r.begin(); it != r.end(); ++it) {
                line[it.key()] = it.value();
            }
            table = result_table(result);
        } catch (const ToolError &error) {
            line["error"] = error.what();
            table = std::string("error: ") + error.what() + "\n";
        }
        write_text_file("-", tables ? "frame " + std::to_string(d.frame) + "\n" + table + "\n" : line.dump() + "\n");
    });
}

std::string report_recording(const std::string &path)
{
    DatagramStream source(path);
    std::string text;
    uint64_t seq = 0;
    for_each_exchange(source, [&](const Exchange &e) {
        // Answered guarantees both optionals are set, and the size test must come before byte 17
        // is read.
        if (e.kind != Exchange::Kind::Answered || e.request->datagram.size() < 18 ||
            e.request->datagram[17] != TARNEK_IPP_PROC_HIST_PROCESS) {
            return;
        }
        const json request = stream_line(*e.request, e, seq++);
        const json reply = stream_line(*e.reply, e, seq++);
        // A pair is kept whole or dropped whole, so no request line stands without its reply.
        if (!request.contains("datagram") || !reply.contains("datagram")) {
            return;
        }
        // The report's frame lines: label, scene and frame name the exchange by its capture frame.
        for (json line : {request, reply}) {
            line["label"] = "frame";
            line["scene"] = "capture frame";
            // Both lines take the request's frame, so they share one number: a request in frame 5
            // and its reply in frame 6 both become 4.
            line["frame"] = e.request->frame - 1;
            line["generation"] = request["datagram"]["arguments"]["config"]["algo_generation"];
            text += line.dump() + "\n";
        }
    });
    return text;
}

}  // namespace tarnek::tool
