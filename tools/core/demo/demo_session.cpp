// The demo's exchanges with the service, recorded and timed.
#include "tools/core/demo/demo_session.h"

#include <chrono>
#include <string>

#include "tools/core/common/tool_error.h"

namespace tarnek::tool {

void Recorder::write(unsigned exchange, Direction direction, const json &context, const Bytes &datagram)
{
    if (out_ == nullptr) {
        return;
    }
    json line = {{"seq", seq_++}, {"exchange", exchange}};
    line["direction"] = direction == Direction::Request ? "request" : "reply";
    for (auto it = context.begin(); it != context.end(); ++it) {
        line[it.key()] = it.value();
    }
    line["datagram"] = decode_datagram(datagram, direction);
    line["bytes"] = to_hex(datagram.data(), datagram.size());
    out_->write(line.dump() + "\n");
}

DemoSession::DemoSession(const DriverLibrary &lib, OutputFile *record) : recorder_(record), channel_(lib)
{
    recorder_.write(0, Direction::Reply, {{"label", "ping"}}, channel_.ping());
}

Bytes DemoSession::exchange(const Bytes &request, const json &context, double *seconds)
{
    recorder_.write(count_, Direction::Request, context, request);
    const auto t0 = std::chrono::steady_clock::now();
    Bytes reply = channel_.exchange(request);
    const auto t1 = std::chrono::steady_clock::now();
    *seconds += std::chrono::duration<double>(t1 - t0).count();
    recorder_.write(count_, Direction::Reply, context, reply);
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
