// The demo's exchanges with the service, recorded and timed.
#include "tools/core/demo/demo_session.h"

#include <chrono>
#include <string>

#include "tools/core/common/tool_error.h"

namespace tarnek::tool {

void Recorder::write(unsigned exchange, RecordedDirection direction, RecordedDatagram &context, const Bytes &datagram)
{
    if (out_ == nullptr) {
        return;
    }
    // The caller's context is stamped in place. DemoSession::exchange passes the same one for the
    // request and its reply, so label, scene and truth carry over while direction and datagram are
    // replaced.
    context.has_exchange = true;
    context.exchange = exchange;
    context.direction = direction;
    context.datagram = datagram;
    out_->add(context);
}

DemoSession::DemoSession(const DriverLibrary &lib, RecordingOutput *record) : recorder_(record), channel_(lib)
{
    RecordedDatagram ping;
    ping.label = "ping";
    // The ping is recorded as a reply with no request before it, under number 0, which the first
    // request shares because `count_` starts there.
    recorder_.write(0, RecordedDirection::Reply, ping, channel_.ping());
}

Bytes DemoSession::exchange(const Bytes &request, RecordedDatagram context, double *seconds)
{
    // Recorded before it is sent, so the recording has been given the request even if the exchange
    // throws.
    recorder_.write(count_, RecordedDirection::Request, context, request);
    // The clock spans the channel's exchange alone; writing the recording stays outside it.
    const auto t0 = std::chrono::steady_clock::now();
    Bytes reply = channel_.exchange(request);
    const auto t1 = std::chrono::steady_clock::now();
    *seconds += std::chrono::duration<double>(t1 - t0).count();
    recorder_.write(count_, RecordedDirection::Reply, context, reply);
    // Raised only after both writes, so a request and its reply carry one number.
    ++count_;
    return reply;
}

void check_ok(const Bytes &reply, const char *what)
{
    if (reply_status(reply) != protocol::IPP_STATUS_OK) {
        throw ToolError(std::string(what) + ": the service answered " + status_name(reply_status(reply)));
    }
}

}  // namespace tarnek::tool
