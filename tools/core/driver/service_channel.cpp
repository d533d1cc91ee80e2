// Driving the library's service through the kernel double's service session.
#include "tools/core/driver/service_channel.h"

#include <string>

#include "tools/core/common/tool_error.h"

#ifdef TARNEK_HAVE_KERNEL_DOUBLE
#include "service_session.h"
#endif

namespace tarnek::tool {

#ifdef TARNEK_HAVE_KERNEL_DOUBLE

namespace {

constexpr int kReplyTimeoutMs = 5000;

// The host calls of the loaded library.
kernel_double::ServiceCalls service_calls(const DriverLibrary &lib)
{
    return {TARNEK_CALL(lib, tarnek_daemon_init), TARNEK_CALL(lib, tarnek_daemon_run),
            TARNEK_CALL(lib, tarnek_daemon_deinit)};
}

std::string no_answer_text(const Bytes &request)
{
    return "a process-" + std::to_string(process_no_of(request)) + " request within " +
           std::to_string(kReplyTimeoutMs / 1000) + " s";
}

}  // namespace

struct ServiceChannel::Session {
    explicit Session(const DriverLibrary &lib) : calls(service_calls(lib)), session(calls) {}
    kernel_double::ServiceCalls calls;
    kernel_double::ServiceSession session;  // installs the double; its end deinitialises and uninstalls
};

ServiceChannel::ServiceChannel(const DriverLibrary &lib) : session_(std::make_unique<Session>(lib))
{
    // The session's own init says only whether it worked; the steps are taken here to say which failed.
    const int rc = session_->calls.init();
    if (rc != 0) {
        throw ToolError("tarnek_daemon_init returned " + std::to_string(rc));
    }
    const auto ping = session_->session.next_reply(kReplyTimeoutMs);
    if (!ping) {
        throw ToolError("the service sent no ping after tarnek_daemon_init");
    }
    ping_ = ping->bytes();
    session_->session.run();
}

ServiceChannel::~ServiceChannel() = default;

Bytes ServiceChannel::exchange(const Bytes &request)
{
    if (!session_->session.send_only(request)) {
        throw ToolError("sending a " + std::to_string(request.size()) + "-byte request to the service failed");
    }
    const auto reply = session_->session.next_reply(kReplyTimeoutMs);
    if (!reply) {
        throw ToolError("the service did not answer " + no_answer_text(request));
    }
    return reply->bytes();
}

std::optional<Bytes> ServiceChannel::answer_of(const Bytes &request)
{
    kernel_double::ServiceSession &session = session_->session;
    if (!session.send_only(request)) {
        throw ToolError("sending a " + std::to_string(request.size()) + "-byte request to the service failed");
    }
    // In steps of a millisecond: a reply ends the wait at once, and a service that has gone on to its
    // next receive has sent all it will send for this request.
    for (int waited = 0; waited < kReplyTimeoutMs; ++waited) {
        if (auto reply = session.next_reply(1)) {
            return reply->bytes();
        }
        if (session.kernel().library_finished()) {
            if (auto reply = session.next_reply(0)) {
                return reply->bytes();
            }
            return std::nullopt;
        }
    }
    throw ToolError("the service neither answered nor finished " + no_answer_text(request));
}

#else

struct ServiceChannel::Session {};

ServiceChannel::ServiceChannel(const DriverLibrary &)
{
    throw ToolError("this tarnek was built without the kernel double (kernel_double/), so it cannot play the "
                    "kernel driver; `tarnek process` runs the same processing offline");
}

ServiceChannel::~ServiceChannel() = default;

Bytes ServiceChannel::exchange(const Bytes &) { return {}; }

std::optional<Bytes> ServiceChannel::answer_of(const Bytes &) { return std::nullopt; }

#endif

}  // namespace tarnek::tool
