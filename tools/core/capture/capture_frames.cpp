// The histogram-processing exchanges of a capture, as the report reads them.
#include "tools/core/capture/capture_frames.h"

#include "tools/core/common/tool_error.h"
#include "tools/core/wire/datagram_layout.h"
#include "tools/core/wire/request_arguments.h"

namespace tarnek::tool {

// Filters a datagram stream down to exchanges whose request and reply are both whole, one per call
// to next(). Datagrams flow from the input through the pairing stream, and each pair that passes
// is moved into the caller's frame with its request's number and time. Pairs dropped here are
// tallied in this object, while unpaired and skipped datagrams are tallied by the two streams
// beneath. left_out() joins both sets of counts, so its text covers only what next() has read so
// far.
CaptureFrameSource::CaptureFrameSource(InputFile &file) : datagrams_(file), exchanges_(datagrams_) {}

std::string CaptureFrameSource::unread() const { return datagrams_.unread(); }

std::string CaptureFrameSource::notes() const { return stream_notes(datagrams_, exchanges_.counts()); }

bool CaptureFrameSource::next(FrameExchange &frame)
{
    const ProcessSpec &hist = *find_process(protocol::IPP_PROC_HIST_PROCESS);
    Exchange e;
    while (exchanges_.next(e)) {
        if (e.kind != Exchange::Kind::Answered) {
            continue;  // the ping, and what did not pair: counted by the exchange stream
        }
        // Tested before the arguments are parsed, so a request truncated by the capture counts as
        // cut short and not as refused.
        if (e.request->cut_short() || e.reply->cut_short()) {
            ++cut_short_;
            continue;
        }
        const Bytes &request = e.request->datagram;
        // Only histogram requests are parsed, and only for the exception; exchanges of other
        // processes are passed on unchecked.
        if (is_histogram_request(request)) {
            try {
                request_arguments(hist, request);
            } catch (const ToolError &) {
                ++refused_;  // its records do not fit in it: nothing to run offline
                continue;
            }
        }
        // Clears what a reused frame held, so truth and scene stay at their unknown defaults. The
        // moves below empty the buffer that `request` refers to.
        frame = FrameExchange{};
        frame.request = std::move(e.request->datagram);
        frame.reply = std::move(e.reply->datagram);
        frame.capture_frame = e.request->frame;
        frame.has_time = true;
        frame.seconds = e.request->seconds;
        frame.nanoseconds = e.request->nanoseconds;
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
    // Zero counts add nothing, and the separator depends on earlier text: 2 unanswered and 1
    // refused give "2 requests without a reply, 1 histogram-processing request too short for its
    // records".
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
