// decode, process and report over a stream of datagrams: a capture or a recording.
#include "tools/core/capture/stream_lines.h"

#include <cstdio>

#include "tools/core/process/process_runner.h"
#include "tools/core/common/strprintf.h"
#include "tools/core/process/result_text.h"
#include "tarnek/tarnek_protocol.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/wire/datagram_json.h"

namespace tarnek::tool {
namespace {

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
    return strprintf("%lld.%09u", static_cast<long long>(d.seconds), d.nanoseconds);
}

// Each datagram of the exchange in capture order.
std::vector<const CapturedDatagram *> datagrams_of(const Exchange &e)
{
    std::vector<const CapturedDatagram *> out;
    if (e.request) {
        out.push_back(&*e.request);
    }
    if (e.reply) {
        out.push_back(&*e.reply);
    }
    return out;
}

json cut_short_json(const CapturedDatagram &d) { return {{"captured", d.datagram.size()}, {"length", d.wire_length}}; }

// Every exchange of the stream; then the notes, and the error of a stream that could not be read whole
// (a capture cut inside a frame, a damaged line), after everything before it was handed on.
template <typename Fn>
void for_each_exchange(DatagramStream &source, Fn fn)
{
    ExchangeStream exchanges(source);
    Exchange e;
    while (exchanges.next(e)) {
        fn(e);
    }
    print_stream_notes(source, exchanges.counts());
    if (!source.unread().empty()) {
        throw ToolError(source.unread());
    }
}

}  // namespace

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
        line["cut_short"] = cut_short_json(d);
    }
    if (e.pairing_broken() || e.note == Exchange::Note::ControlMessage) {
        line["pairing"] = pairing_text(e);
    }
    try {
        line["datagram"] = decode_datagram(d.datagram, request ? Direction::Request : Direction::Reply);
    } catch (const ToolError &error) {
        line["decode_error"] = error.what();
    }
    line["bytes"] = to_hex(d.datagram.data(), d.datagram.size());
    return line;
}

void decode_stream(InputFile &file, const std::string &output)
{
    DatagramStream source(file);
    // Line by line, so that a long capture never sits in memory as text.
    OutputFile out(output);
    uint64_t seq = 0;
    for_each_exchange(source, [&](const Exchange &e) {
        for (const CapturedDatagram *d : datagrams_of(e)) {
            out.write(stream_line(*d, e, seq++).dump() + "\n");
        }
    });
    out.commit();
}

void process_stream(const DriverLibrary &lib, InputFile &file, bool tables)
{
    DatagramStream source(file);
    OutputFile out("-");
    uint64_t requests = 0;
    uint64_t failed = 0;
    std::string first_failure;
    for_each_exchange(source, [&](const Exchange &e) {
        if (!e.request) {
            return;
        }
        const CapturedDatagram &d = *e.request;
        ++requests;
        json line = {{"frame", d.frame}};
        std::string table;
        std::string failure;
        if (d.cut_short()) {
            // Reported, not processed: the capture lacks part of the request.
            line["cut_short"] = cut_short_json(d);
            line["error"] = "cut short by the snap length: not processed";
            table = "not processed: cut short by the snap length\n";
        } else {
            try {
                const ProcessResult result =
                    run_process(lib, request_from_json(lib, decode_datagram(d.datagram, Direction::Request)));
                const json r = result_to_json(result);
                for (auto it = r.begin(); it != r.end(); ++it) {
                    line[it.key()] = it.value();
                }
                table = result_table(result);
                if (result.status != 0) {
                    failure = std::string(result.process_info->function) + " returned " + status_text(result.status);
                }
            } catch (const ToolError &error) {
                line["error"] = error.what();
                table = std::string("error: ") + error.what() + "\n";
                failure = error.what();
            }
        }
        if (!failure.empty() && failed++ == 0) {
            first_failure = "frame " + std::to_string(d.frame) + ": " + failure;
        }
        out.write(tables ? "frame " + std::to_string(d.frame) + "\n" + table + "\n" : line.dump() + "\n");
    });
    out.commit();
    if (failed != 0) {
        throw ToolError(std::to_string(failed) + " of " + std::to_string(requests) + " requests failed, the first in " +
                        first_failure);
    }
}

CaptureFrameSource::CaptureFrameSource(InputFile &file) : datagrams_(file), exchanges_(datagrams_) {}

std::string CaptureFrameSource::unread() const { return datagrams_.unread(); }

void CaptureFrameSource::print_notes() const { print_stream_notes(datagrams_, exchanges_.counts()); }

bool CaptureFrameSource::next(FrameExchange &frame)
{
    const ProcessSpec &hist = *find_process(TARNEK_IPP_PROC_HIST_PROCESS);
    Exchange e;
    while (exchanges_.next(e)) {
        if (e.kind != Exchange::Kind::Answered) {
            continue;  // the ping, and what did not pair: counted by the exchange stream
        }
        if (e.request->cut_short() || e.reply->cut_short()) {
            ++cut_short_;
            continue;
        }
        const Bytes &request = e.request->datagram;
        if (request.size() >= kFrameBytes && process_no_of(request) == TARNEK_IPP_PROC_HIST_PROCESS) {
            try {
                request_arguments(hist, request);
            } catch (const ToolError &) {
                ++refused_;  // its records do not fit in it: nothing to run offline
                continue;
            }
        }
        frame = FrameExchange{};
        frame.request = std::move(e.request->datagram);
        frame.reply = std::move(e.reply->datagram);
        frame.capture_frame = e.request->frame;
        frame.origin = datagrams_.name() + " frame " + std::to_string(e.request->frame);
        return true;
    }
    return false;
}

std::string CaptureFrameSource::left_out() const
{
    const ExchangeCounts &e = exchanges_.counts();
    const CaptureCounts c = datagrams_.counts();
    std::string out;
    const auto add = [&out](uint64_t n, const std::string &one, const std::string &many) {
        if (n != 0) {
            out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + (n == 1 ? one : many);
        }
    };
    add(e.unanswered, "request without a reply", "requests without a reply");
    add(e.replies_without_request, "reply without a request", "replies without a request");
    add(cut_short_, "exchange cut short by the snap length", "exchanges cut short by the snap length");
    add(refused_, "histogram-processing request too short for its records",
        "histogram-processing requests too short for their records");
    add(e.paired_out_of_order, "reply paired out of order", "replies paired out of order");
    if (c.skipped() != 0) {
        out += (out.empty() ? "" : ", ") + std::string("skipped frames: ") + describe_skipped(c);
    }
    if (!e.named.empty()) {
        out += " (";
        for (size_t i = 0; i < e.named.size(); ++i) {
            out += (i == 0 ? "" : "; ") + e.named[i];
        }
        out += ")";
    }
    return out;
}

}  // namespace tarnek::tool
